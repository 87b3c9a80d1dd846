# Sourced by the benchmarks across hosts. host_config K DIR: the shipped rtps.cfg and
# trellis.cfg with host K's address lines set, as a user sets them on a LAN (README "Across
# hosts"), into DIR.
host_config() {
    mkdir -p "$2"
    sed -e "s/^BUSINESS\.DEFAULT_UNICAST_IP *=.*/BUSINESS.DEFAULT_UNICAST_IP = 10.9.0.$1/" \
        "$VEXA_HOME/conf/rtps.cfg" > "$2/rtps.cfg"
    sed -e "s/^TRANSPORT\.MULTICAST_INTERFACE *=.*/TRANSPORT.MULTICAST_INTERFACE = 10.9.0.$1/" \
        -e "s/^DSVC\.SERVER_IP *=.*/DSVC.SERVER_IP =/" \
        "$VEXA_HOME/conf/trellis.cfg" > "$2/trellis.cfg"
}
