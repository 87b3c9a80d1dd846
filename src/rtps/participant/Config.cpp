#include "rtps/participant/Config.h"

#include <arpa/inet.h>

#include <cstring>

#include "common/conf/ConfigurationSource.h"
#include "common/res/ResourceManager.h"
#include "common/res/RtpsMessages.h"
#include "rtps/participant/PortMapping.h"

namespace RTPS {

namespace {

using Manager = vexaconf::ConfigurationManager;

// Results from 2 on mean the value could not be had; 0 (from the file) and 1 (the row
// default) are both usable.
bool usable(unsigned status) {
    return status < 2;
}

bool isIpv4Address(const char* text) {
    in_addr address;
    return inet_pton(AF_INET, text, &address) == 1;
}

}  // namespace

Config::Config(uint32_t domainId)
    : vexaconf::ConfigurationManager(SET_RTPS),
      m_domainId(domainId),
      m_hostWideIndex(HostWideIndexClaim::claim(domainId)) {
    m_userMulticastPort = RTPS::userMulticastPort(domainId);
    const unsigned status = read();
    // The participant loads the engine's texts only after its members are made, this one among
    // them: without them the first participant's lines about rtps.cfg were dropped unlogged.
    vexares::ResourceManager::getInstance().initialise("rtps_strings_ru.res");
    vexaconf::logConfigurationSource(*this, "Config::Config", vexares::RTPS_MSG_CONFIG_SOURCE,
                                     vexares::RTPS_MSG_CONFIG_SHADOWS_INSTALLED);
    // A value the file gets wrong keeps that parameter's default (refused and logged by the
    // manager); only a file that is missing or cannot be read gives the whole fallback set.
    if (status != CONF_OK) {
        applyFallback();
    } else {
        readParameters();
    }
}

uint16_t Config::metatrafficUnicastPort() const {
    return RTPS::metatrafficUnicastPort(m_domainId, hostWideIndex());
}

uint16_t Config::userUnicastPort() const {
    return RTPS::userUnicastPort(m_domainId, hostWideIndex());
}

void Config::readParameters() {
    // Each parameter on its own: one that cannot be had takes its fallback, the others stay.
    applyFallback();
    char ip[IP_TEXT_SIZE];
    if (usable(getStringParameter(BUSINESS_DEFAULT_UNICAST_IP, IP_TEXT_SIZE, ip)) &&
        isIpv4Address(ip)) {
        std::memcpy(m_unicastIp, ip, sizeof ip);
    }
    if (usable(getStringParameter(BUSINESS_DEFAULT_MULTICAST_IP, IP_TEXT_SIZE, ip)) &&
        isIpv4Address(ip)) {
        std::memcpy(m_multicastIp, ip, sizeof ip);
    }
    int mode = MULTICASTING_PER_TOPIC;
    const auto readInt = [this](CONFIGURATION_PARAMETERS code, int32_t& out) {
        int value = 0;
        if (usable(getIntParameter(code, &value))) {
            out = value;
        }
    };
    readInt(BUSINESS_USER_MULTICASTING_MODE, mode);
    readInt(BUSINESS_SPDP_ANNOUNCE_PERIOD, m_spdpAnnouncePeriod);
    readInt(BUSINESS_PARTICIPANT_LEASE_DURATION, m_participantLeaseDuration);
    readInt(BUSINESS_HEARTBEAT_PERIOD, m_heartbeatPeriod);
    readInt(BUSINESS_HEARTBEAT_RESPONSE_DELAY, m_heartbeatResponseDelay);
    readInt(BUSINESS_NACK_RESPONSE_DELAY, m_nackResponseDelay);
    readInt(BUSINESS_NACK_SUPPRESSION_DURATION, m_nackSuppressionDuration);
    readInt(BUSINESS_RESEND_PERIOD, m_resendPeriod);
    readInt(BUSINESS_CHECK_INCOMING_PERIOD, m_checkIncomingPeriod);
    bool push = true;
    if (usable(getBoolParameter(BUSINESS_PUSH_MODE, &push))) {
        m_pushMode = push;
    }

    switch (mode) {
        case MULTICASTING_OFF:
            m_userMulticastingMode = MULTICASTING_OFF;
            break;
        case MULTICASTING_PER_WRITER:
            m_userMulticastingMode = MULTICASTING_PER_WRITER;
            break;
        default:
            m_userMulticastingMode = MULTICASTING_PER_TOPIC;
            break;
    }
}

void Config::applyFallback() {
    std::memcpy(m_unicastIp, FALLBACK_UNICAST_IP, sizeof FALLBACK_UNICAST_IP);
    std::memcpy(m_multicastIp, FALLBACK_MULTICAST_IP, sizeof FALLBACK_MULTICAST_IP);
    m_heartbeatPeriod = 10000;
    m_heartbeatResponseDelay = 500;
    m_nackResponseDelay = 200;
    m_nackSuppressionDuration = 0;
    m_pushMode = true;
    m_resendPeriod = 30000;
    m_checkIncomingPeriod = 10000;
    m_spdpAnnouncePeriod = 30000;
    m_participantLeaseDuration = 45000;
    m_userMulticastingMode = MULTICASTING_PER_TOPIC;
}

}  // namespace RTPS
