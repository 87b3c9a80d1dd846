// A reliable reader that nothing can reach: a made-up participant announced from the writer's
// process, with a subscription of the case's topic whose only locator is UDPv6, which the UDPv4
// transport refuses. The writer matches it and has no way to send it anything, so it must not
// call a sample delivered while that reader is matched: its acknowledgement wait returns only
// once the reader's participant is lost, a lease after its last announcement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace delivery {

class UnreachedReader {
public:
    // The lease the made-up participant announces.
    static constexpr int LEASE_MS = 3000;

    UnreachedReader(uint32_t domain, std::string const& topic, std::string const& type);
    ~UnreachedReader();
    UnreachedReader(UnreachedReader const&) = delete;
    UnreachedReader& operator=(UnreachedReader const&) = delete;

    // Sends the participant's announcement and its subscription to every participant of the
    // domain on this host; false when there is none or no socket.
    bool announce();

private:
    uint32_t m_domain;
    int m_fd = -1;
    std::vector<uint8_t> m_announcement;
    std::vector<uint8_t> m_subscription;
};

}  // namespace delivery
