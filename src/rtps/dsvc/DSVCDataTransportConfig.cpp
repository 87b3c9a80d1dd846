/*
 * Turns the configuration file's port and server text into values that stay fixed once
 * constructed. The reading constructor takes the port first, then the server text, and passes that
 * text to splitServerList(), which checks each piece. Anything unusable falls back to a default or
 * is skipped, so construction reports no error and an empty server list is what makes the link
 * count as unconfigured.
 */
#include "rtps/dsvc/DSVCDataTransportConfig.h"

#include <arpa/inet.h>

#include <utility>

#include "common/conf/ConfigurationManager.h"
#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"

namespace RTPS {

namespace {

using vexaconf::ConfigurationManager;

constexpr char TRANSPORT_CONFIG_MODULE[] = "DSVCDataTransportConfig::DSVCDataTransportConfig";

}  // namespace

DSVCDataTransportConfig::DSVCDataTransportConfig() {
    ConfigurationManager manager(ConfigurationManager::SET_TRELLIS);
    if (manager.read() != ConfigurationManager::CONF_OK) {
        return;
    }
    int port = DEFAULT_PORT;
    // The range is tested before the cast to 16 bits, which would otherwise turn 70000 into 4464.
    // A value out of range leaves the default port in place.
    if (manager.getIntParameter(ConfigurationManager::DSVC_SERVER_PORT, &port) <=
            ConfigurationManager::CONF_DEFAULT &&
        port > 0 && port <= 0xFFFF) {
        m_port = static_cast<uint16_t>(port);
    }
    char text[SERVER_TEXT_SIZE] = {};
    if (manager.getStringParameter(ConfigurationManager::DSVC_SERVER_IP, sizeof text, text) >
        ConfigurationManager::CONF_DEFAULT) {
        // A text too long for the buffer: no servers, and the base port falls back as well.
        m_port = DEFAULT_PORT;
        return;
    }
    // Logged whole before splitting, so the log also shows the pieces refused below.
    vexalog::Logger::getLogger().logMessage(TRANSPORT_CONFIG_MODULE, vexalog::Logger::SEV_CONFIG,
                                            vexares::RTPS_MSG_DSVC_SERVERS, text);
    m_servers = splitServerList(text);
}

DSVCDataTransportConfig::DSVCDataTransportConfig(uint16_t port, std::vector<std::string> servers)
    : m_port(port), m_servers(std::move(servers)) {}

std::vector<std::string> DSVCDataTransportConfig::splitServerList(std::string const& text) {
    std::vector<std::string> out;
    // Without this return, an empty text would count as one empty piece and log a warning.
    if (text.empty()) {
        return out;
    }
    size_t start = 0;
    for (;;) {
        size_t const comma = text.find(',', start);
        // For "A,,B" the pieces start at 0, 2 and 3: "A", an empty one and "B". After a trailing
        // comma, start equals the text's length, which substr accepts, giving one last empty
        // piece.
        std::string const piece =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        in_addr address{};
        if (piece.empty()) {
            vexalog::Logger::getLogger().logMessage(
                TRANSPORT_CONFIG_MODULE, vexalog::Logger::SEV_WARNING,
                vexares::RTPS_MSG_DSVC_SERVER_REFUSED, "", "пустой элемент списка");
        } else if (inet_aton(piece.c_str(), &address) == 0) {
            vexalog::Logger::getLogger().logMessage(
                TRANSPORT_CONFIG_MODULE, vexalog::Logger::SEV_WARNING,
                vexares::RTPS_MSG_DSVC_SERVER_REFUSED, piece.c_str(), "не IP-адрес");
        } else {
            out.push_back(piece);
        }
        if (comma == std::string::npos) {
            return out;
        }
        start = comma + 1;
    }
}

}  // namespace RTPS
