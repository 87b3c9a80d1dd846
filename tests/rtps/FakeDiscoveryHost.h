/*
 * Plays both parts that discovery talks to: the host asked for sockets and matches, and the
 * communication object told of samples, liveliness and losses. The recording methods append to
 * public vectors in the order of arrival, under one mutex, so calls may come from several threads.
 * The test reads those vectors without that mutex, so it should look once the calls have ended;
 * waitLost is the way to wait for a loss while they still come. socketAnswer and beforeFirstMatch
 * are set ahead of the calls they steer.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "rtps/discovery/DiscoveryHost.h"
#include "rtps/discovery/DiscoveryRecords.h"
#include "rtps/participant/CommunicationObject.h"

// A participant as participant discovery sees it, recording every call; it has no endpoints of
// its own. Sockets are opaque tokens that nothing dereferences.
class FakeDiscoveryHost : public RTPS::DiscoveryHost, public RTPS::CommunicationObject {
public:
    enum class SocketAnswer { Token, Null, Throw };

    // One match in either direction. matchRemoteWriter stores false in expectsInlineQos, so that
    // field tells something only in readerMatches.
    struct Match {
        RTPS::EntityId_t local;
        RTPS::GUID_t remote;
        RTPS::Locator_t locator;
        bool expectsInlineQos;
    };

    // DiscoveryHost
    RTPS::CommunicationObject* communicationObject() override { return this; }
    RTPS::RTPSOutSocket* getSocket(RTPS::Locator_t& locator) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Noted before the answer is chosen, so a request answered with null or an exception is
        // counted too.
        socketsAsked.push_back(locator);
        switch (socketAnswer) {
            case SocketAnswer::Null:
                return nullptr;
            case SocketAnswer::Throw:
                throw std::runtime_error("refused");
            case SocketAnswer::Token:
                break;
        }
        return token();
    }
    void manualResend() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++resends;
    }
    bool matchRemoteWriter(RTPS::EntityId_t const& localReader,
                           RTPS::WriterProxyInfo const& remote) override {
        // The hook is swapped out before it runs, so one that leads back into matchRemoteWriter
        // finds it empty and does not recurse. m_mutex is taken only afterwards: it is not
        // recursive, and a hook calling removeMatchedEndpoints would otherwise block on it.
        if (beforeFirstMatch) {
            std::function<void()> once;
            once.swap(beforeFirstMatch);
            once();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Takes the first unicast locator, so the proxy must carry at least one.
        writerMatches.push_back(
            {localReader, remote.remoteWriterGuid, remote.unicastLocatorList.at(0), false});
        return true;
    }
    bool matchRemoteReader(RTPS::EntityId_t const& localWriter,
                           RTPS::ReaderProxyInfo const& remote) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        readerMatches.push_back({localWriter, remote.remoteReaderGuid,
                                 remote.unicastLocatorList.at(0), remote.expectsInlineQos});
        return true;
    }
    void removeMatchedEndpoints(RTPS::GUID_t const& remote) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first removal takes the count: after two writers and one reader were matched it
        // is 3, and later matches leave it so. The initial maximum means that no removal came,
        // which 0 could not say.
        if (removed.empty()) {
            matchesAtFirstRemoval = writerMatches.size() + readerMatches.size();
        }
        removed.push_back(remote);
    }
    // This participant has no endpoints of its own.
    void getMatchedReaders(vexa::dds::PublicationBuiltinTopicData const*,
                           std::vector<RTPS::EndpointHandle<RTPS::LocalReader>>& out) override {
        out.clear();
    }
    void getMatchedWriters(vexa::dds::SubscriptionBuiltinTopicData const*,
                           std::vector<RTPS::EndpointHandle<RTPS::LocalWriter>>& out) override {
        out.clear();
    }
    void checkMatchedWriter(RTPS::DiscoveredWriterData const&) override {}
    void checkMatchedReader(RTPS::DiscoveredReaderData const&) override {}
    bool addReceiver(RTPS::Locator_t const&) override { return true; }
    void reannounceReader(RTPS::LocalReader*) override {}
    void discoveredForDSVC(RTPS::GUID_t const&,
                           vexa::dds::SubscriptionBuiltinTopicData const&) override {}

    // CommunicationObject
    bool changeAvailable(RTPS::Reader*, void*, RTPS::SampleInfo* sample) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the pointer is kept; looking into the sample later needs it to be still alive.
        reported.push_back(sample);
        return true;
    }
    void assertLiveliness(RTPS::Reader*, void*, unsigned int* guidPrefix,
                          unsigned int value) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        RTPS::GUID_t g{};
        // Only the prefix is given here, so the entity id of the recorded GUID stays zero.
        std::memcpy(g.guidPrefix, guidPrefix, RTPS::GUID_PREFIX_SIZE);
        asserted.push_back({g, value});
    }
    void participantLost(unsigned int* guid) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        RTPS::GUID_t g{};
        // Unlike in assertLiveliness, the pointer must lead to a whole GUID, entity id included.
        std::memcpy(&g, guid, sizeof g);
        lost.push_back(g);
        m_lostCv.notify_all();
    }

    // Waits (up to the time-out) until `n` participants were reported lost.
    bool waitLost(size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested before waiting, so losses reported earlier count. `n` is the
        // total since construction, not the number since the last wait.
        return m_lostCv.wait_for(lock, timeout, [&] { return lost.size() >= n; });
    }

    // The address of one static byte: not null, and the same for every locator. Which locator was
    // asked for shows only in socketsAsked.
    static RTPS::RTPSOutSocket* token() {
        static char t;
        return reinterpret_cast<RTPS::RTPSOutSocket*>(&t);
    }

    SocketAnswer socketAnswer = SocketAnswer::Token;
    // Run once, on the caller's thread and without the fake's lock, as the first remote writer
    // is about to be matched: what happens in the middle of a newcomer's wiring.
    std::function<void()> beforeFirstMatch;
    // Matches made when the first removal came.
    size_t matchesAtFirstRemoval = std::numeric_limits<size_t>::max();
    std::vector<RTPS::Locator_t> socketsAsked;
    int resends = 0;
    std::vector<Match> writerMatches;
    std::vector<Match> readerMatches;
    std::vector<RTPS::GUID_t> removed;
    std::vector<RTPS::SampleInfo*> reported;
    std::vector<std::pair<RTPS::GUID_t, unsigned>> asserted;
    std::vector<RTPS::GUID_t> lost;

private:
    std::mutex m_mutex;
    std::condition_variable m_lostCv;
};
