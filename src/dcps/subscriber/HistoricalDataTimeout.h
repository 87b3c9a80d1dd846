#pragma once

#include <string>

#include "vexa/dds/BasicTypes.h"

namespace vexa::dcps {

// Why wait_for_historical_data ran out of time, in words for the application: the topic, the
// wait, the durability services asked (DSVC.SERVER_IP and the port for the domain from
// trellis.cfg) and what to do. Reads trellis.cfg: only for a wait that failed.
std::string historicalDataTimeout(std::string const& topic, unsigned domainId,
                                  vexa::dds::Duration_t const& limit);

}  // namespace vexa::dcps
