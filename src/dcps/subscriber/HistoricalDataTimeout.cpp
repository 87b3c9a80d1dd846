#include "dcps/subscriber/HistoricalDataTimeout.h"

#include <cstdio>

#include "common/conf/ConfigurationManager.h"

namespace vexa::dcps {

std::string historicalDataTimeout(std::string const& topic, unsigned domainId,
                                  vexa::dds::Duration_t const& limit) {
    using vexaconf::ConfigurationManager;
    ConfigurationManager trellis(ConfigurationManager::SET_TRELLIS);
    trellis.read();
    char servers[ConfigurationManager::PATH_SIZE] = {};
    trellis.getStringParameter(ConfigurationManager::DSVC_SERVER_IP, sizeof servers, servers);
    int port = 0;
    trellis.getIntParameter(ConfigurationManager::DSVC_SERVER_PORT, &port);
    char wait[32];
    std::snprintf(wait, sizeof wait, "%.3f", limit.sec + limit.nanosec / 1e9);
    std::string text = "история темы " + topic + " не получена за " + wait + " с: ";
    if (servers[0] == '\0') {
        return text +
               "в trellis.cfg не задан DSVC.SERVER_IP, история берётся только у живых писателей; "
               "укажите в DSVC.SERVER_IP адрес службы vexads или ждите дольше";
    }
    return text + "служба vexads (DSVC.SERVER_IP = " + servers + ", порт " +
           std::to_string(port + static_cast<int>(domainId)) + " для домена " +
           std::to_string(domainId) +
           ") или писатели темы не передали её целиком; запустите vexads для домена " +
           std::to_string(domainId) + " (vexads " + std::to_string(domainId) +
           "), проверьте DSVC.SERVER_IP или ждите дольше";
}

}  // namespace vexa::dcps
