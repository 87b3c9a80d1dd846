/*
 * Lets a test build a participant without real endpoints or a network and then look at what it
 * did. The test sets the knobs of a FakeFactory, the participant asks that factory for its parts,
 * and the factory keeps plain pointers to what it handed out. Calls from the participant land in
 * the public lists and counters of those fakes, while callbacks let a test step in at chosen
 * moments. Knobs have to be set before the part they affect is made. The helpers at the end build
 * matching records and GUIDs and give each test a working directory with its own configuration.
 */
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DiscoveryRecordSamples.h"
#include "FakeTransport.h"
#include "rtps/discovery/DiscoveryRecords.h"
#include "rtps/history/CacheChange.h"
#include "rtps/participant/CommunicationObject.h"
#include "rtps/participant/ComponentFactory.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/DiscoveryDirectory.h"
#include "rtps/participant/DsvcLink.h"
#include "rtps/participant/LocalReader.h"
#include "rtps/participant/LocalWriter.h"
#include "rtps/participant/ParticipantImpl.h"
#include "rtps/wire/HeartbeatData.h"

// Fakes of the parts a participant gets from its ComponentFactory: writers and readers that
// record what the participant asks of them, a discovery directory the test fills, a DSVC link
// with knobs. Every fake endpoint counts itself in `live`, so a test sees that none is left.

namespace participant_test {

// The two prefixes agree in their first two bytes and differ from the third on, so a comparison
// has to go past the second byte to tell own from remote.
inline uint8_t const OWN_PREFIX[12] = {0xAA, 0xAA, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
inline uint8_t const REMOTE_PREFIX[12] = {0xAA, 0xAA, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};

// The static inside an inline function is one object for the whole program, so every source file
// that includes this header sees the same count.
inline std::atomic<int>& liveEndpoints() {
    static std::atomic<int> live{0};
    return live;
}

// What a writer's announcement carried, copied during the call.
struct Announcement {
    int32_t instanceHandle;
    vexa::dds::Time_t timestamp;
    // Filled only for the two SEDP writers; for a change of another writer it stays empty.
    std::string topic;
    uint64_t length;
};

// The mutex guards the recorded lists on the writing side, but the lists are public. While
// participant threads may still add to them, read the count of announcements through addedCount;
// read the lists directly once those threads are quiet.
class FakeWriter : public RTPS::LocalWriter {
public:
    // In the initialiser list `config` names the parameter, so the base gets the address of the
    // caller's object while the member of the same name gets a copy.
    FakeWriter(RTPS::ParticipantImpl* p, RTPS::EndpointConfig const& config,
               vexa::dds::PublicationBuiltinTopicData const& description, bool builtin)
        : LocalWriter(p, &config), config(config), m_description(description), m_builtin(builtin) {
        ++liveEndpoints();
    }
    ~FakeWriter() override { --liveEndpoints(); }

    // The address of m_tag serves as an identity that differs from one living fake to the next. No
    // Writer stands behind it, so the pointer may be compared and passed on but not dereferenced.
    RTPS::Writer* asWriter() override { return reinterpret_cast<RTPS::Writer*>(&m_tag); }
    void start() override { ++starts; }
    void stop() override { stopped = true; }

    // The returned handle is the number of changes so far in the upper 32 bits: 4294967296 for the
    // first and 8589934592 for the second. It is therefore never 0, and a test can work out the
    // handle of the n-th change as n << 32.
    int64_t addChange(RTPS::SampleInfo* sample) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Announcement a{sample->instanceHandle, sample->sourceTimestamp, {}, sample->length};
        RTPS::EntityId_t const id = getGuid().entityId;
        // The type behind sample->data follows from which built-in writer this is, so the entity
        // id must be checked before the cast; a cast to the other record type would read the wrong
        // layout.
        if (id == RTPS::_ENTITYID_SEDP_BUILTIN_PUBLICATIONS_WRITER) {
            a.topic =
                static_cast<vexa::dds::PublicationBuiltinTopicData*>(sample->data)->topic_name;
        } else if (id == RTPS::_ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_WRITER) {
            a.topic =
                static_cast<vexa::dds::SubscriptionBuiltinTopicData*>(sample->data)->topic_name;
        }
        added.push_back(a);
        return static_cast<int64_t>(added.size()) << 32;
    }
    // Only notes the handle. The entry stays in `added`, so the count that handles are made from
    // doesn't go back and no handle is given twice.
    bool deleteChange(long handle) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        deleted.push_back(handle);
        return true;
    }
    void checkMatchedReaders(std::vector<RTPS::ReaderProxyInfo*> readers) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each call replaces the previous answer, so `matched` shows the latest set and not a
        // history. The records are copied, which keeps them readable after the caller's pointers
        // are gone.
        matched.clear();
        for (auto* r : readers) {
            matched.push_back(*r);
        }
    }
    // The mutex is released before the callback runs, since a test may block in it for long or
    // throw from it. Held across the callback, it would stall addedCount and the other recording
    // calls. The GUID is recorded first, so it is there even when the callback throws.
    void removeMatchedReaders(RTPS::GUID_t remote) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            removed.push_back(remote);
        }
        if (onRemoveMatchedReaders) {
            onRemoveMatchedReaders();
        }
    }
    // A non-null result is returned with the description still locked, and the caller has to
    // release it when done. After stop() the answer is null and no lock has been taken, so there
    // is nothing to release.
    vexa::dds::PublicationBuiltinTopicData* takeDCPSConfig() override {
        if (stopped) {
            return nullptr;
        }
        lockDescription();
        return &m_description;
    }
    // The callback, when set, decides alone and `delivered` is ignored. It can answer differently
    // from call to call, for example false twice and then true, to play a writer whose readers are
    // slow to acknowledge.
    bool allDelivered() override {
        if (onAllDelivered) {
            return onAllDelivered();
        }
        return delivered.load();
    }
    void setTimestamp(vexa::dds::Time_t const& t) override { timestamp = t; }
    vexa::dds::Time_t getTimestamp() override { return timestamp; }
    vexa::dds::LivelinessQosPolicy getLivelinessQosPolicy() override {
        return m_description.liveliness;
    }
    bool livelinessShown() override { return shown; }
    void clearLivelinessShown() override { shown = false; }
    // The locator is recorded even when acceptLocators makes the answer false, so a test can see
    // what was offered. Only the multicast flag of the last call is kept.
    bool reader_locator_add(RTPS::Locator_t const& locator, bool multicast) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        readerLocators.push_back(locator);
        readerLocatorMulticast = multicast;
        return acceptLocators;
    }
    void checkMatchedReader(RTPS::DiscoveredReaderData const* data) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        checked.push_back(*data);
    }
    bool matchedReaderAdd(RTPS::ReaderProxyInfo const& reader) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        builtinMatches.push_back(reader);
        return true;
    }
    void matchedAddMulticastLocator(RTPS::GUID_t const& reader, RTPS::Locator_t& group) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The group is copied although it comes by non-const reference; this fake leaves the
        // caller's locator as it was.
        proxyGroups.emplace_back(reader, group);
    }
    void manualResend() override { ++resends; }

    size_t addedCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return added.size();
    }

    RTPS::EndpointConfig config;
    std::atomic<int> starts{0};
    std::atomic<bool> stopped{false};
    // True from the start, so a participant that asks before shutting down isn't kept waiting
    // unless the test wants it.
    std::atomic<bool> delivered{true};
    std::function<bool()> onAllDelivered;
    // Called (outside the fake's mutex) by each removeMatchedReaders: a test holds the calling
    // thread there, or throws to end the participant's walk.
    std::function<void()> onRemoveMatchedReaders;
    vexa::dds::Time_t timestamp{};
    std::atomic<bool> shown{false};
    bool acceptLocators = true;
    bool readerLocatorMulticast = false;
    std::vector<RTPS::Locator_t> readerLocators;
    std::vector<Announcement> added;
    std::vector<int64_t> deleted;
    std::vector<RTPS::ReaderProxyInfo> matched;
    std::vector<RTPS::GUID_t> removed;
    std::vector<RTPS::DiscoveredReaderData> checked;
    std::vector<RTPS::ReaderProxyInfo> builtinMatches;
    std::vector<std::pair<RTPS::GUID_t, RTPS::Locator_t>> proxyGroups;
    std::atomic<int> resends{0};

private:
    std::mutex m_mutex;
    vexa::dds::PublicationBuiltinTopicData m_description;
    bool m_builtin;
    char m_tag = 0;
};

// The reading counterpart of FakeWriter, with the same rules for its lists, its identity tag and
// its callbacks. In addition it takes ownership of the changes it keeps.
class FakeReader : public RTPS::LocalReader {
public:
    FakeReader(RTPS::ParticipantImpl* p, RTPS::EndpointConfig const& config,
               vexa::dds::SubscriptionBuiltinTopicData const& description, void* userData)
        : LocalReader(p, &config), config(config), userData(userData), m_description(description) {
        ++liveEndpoints();
    }
    ~FakeReader() override { --liveEndpoints(); }

    RTPS::Reader* asReader() override { return reinterpret_cast<RTPS::Reader*>(&m_tag); }
    void stop() override { stopped = true; }

    // Keeps the change it is given (as a history would) or takes nothing.
    RTPS::CacheChange* addChange(RTPS::CacheChange* change) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counts refused changes as well, so `offered` minus the size of `kept` is the number that
        // was turned away.
        ++offered;
        if (!keep) {
            // Null means the change was not taken, and it stays the caller's to delete.
            return nullptr;
        }
        // From here the change belongs to `kept` and is deleted with this reader. The pointer
        // returned below is the same object, so the caller must not delete it.
        kept.emplace_back(change);
        return change;
    }
    void heatrbeat(RTPS::HeartbeatData* heartbeat) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The count is copied before the callback, and the lock is dropped in between, so
            // onHeartbeat can call heartbeatCount and find this HEARTBEAT included. With the lock
            // held, that call would try to take the same non-recursive mutex again.
            heartbeats.push_back(heartbeat->count);
        }
        if (onHeartbeat) {
            onHeartbeat();
        }
    }
    void checkMatchedWriters(std::vector<RTPS::WriterProxyInfo*> writers) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        matched.clear();
        for (auto* w : writers) {
            matched.push_back(*w);
        }
    }
    void removeMatchedWriters(RTPS::GUID_t remote) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            removed.push_back(remote);
        }
        if (onRemoveMatchedWriters) {
            onRemoveMatchedWriters();
        }
    }
    void checkMatchedWriter(RTPS::DiscoveredWriterData const* data) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        checked.push_back(*data);
    }
    bool matchedWriterAdd(RTPS::WriterProxyInfo const& writer) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        builtinMatches.push_back(writer);
        return true;
    }
    vexa::dds::SubscriptionBuiltinTopicData* takeDCPSConfig() override {
        if (stopped) {
            return nullptr;
        }
        lockDescription();
        return &m_description;
    }
    void setTimestamp(vexa::dds::Time_t const& t) override { timestamp = t; }
    vexa::dds::Time_t getTimestamp() override { return timestamp; }
    // A QoS change as the engine's reader makes it: the description first, then the participant.
    void setDescription(vexa::dds::SubscriptionBuiltinTopicData const& d) {
        // The new description is written between lockDescription and freeDCPSConfig, so a thread
        // that holds it through takeDCPSConfig doesn't see it change halfway.
        lockDescription();
        m_description = d;
        freeDCPSConfig();
    }
    size_t heartbeatCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return heartbeats.size();
    }

    // Takes the mutex, so a test can poll it while a receiving thread is still delivering.
    size_t keptCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return kept.size();
    }

    RTPS::EndpointConfig config;
    void* userData;
    std::atomic<bool> stopped{false};
    std::atomic<bool> keep{true};
    std::atomic<int> offered{0};
    // As FakeWriter::onRemoveMatchedReaders, for removeMatchedWriters.
    std::function<void()> onRemoveMatchedWriters;
    // Called after a HEARTBEAT is counted, on the receiving thread.
    std::function<void()> onHeartbeat;
    vexa::dds::Time_t timestamp{};
    std::vector<std::unique_ptr<RTPS::CacheChange>> kept;
    std::vector<uint32_t> heartbeats;
    std::vector<RTPS::WriterProxyInfo> matched;
    std::vector<RTPS::GUID_t> removed;
    std::vector<RTPS::DiscoveredWriterData> checked;
    std::vector<RTPS::WriterProxyInfo> builtinMatches;

private:
    std::mutex m_mutex;
    vexa::dds::SubscriptionBuiltinTopicData m_description;
    char m_tag = 0;
};

// Remote writers and readers the test declares; endpoints match when their topic names do.
class FakeDirectory : public RTPS::DiscoveryDirectory {
public:
    void alive(uint8_t const* prefix, uint64_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copies the 12 prefix bytes, because the pointer is only known to be good during the
        // call. Repeats are kept, which is what lets aliveCount tell how often a participant was
        // heard.
        aliveFrom.emplace_back(prefix, prefix + 12);
    }
    void removeParticipant(uint8_t const* prefix) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        lostParticipants.emplace_back(prefix, prefix + 12);
    }
    // Finds the writer by its full GUID. When it is unknown the answer is false and `out` keeps
    // what it held before.
    bool getWriterDCPSConfig(RTPS::GUID_t const& writer,
                             vexa::dds::PublicationBuiltinTopicData& out) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& w : remoteWriters) {
            if (w.writerProxy.remoteWriterGuid == writer) {
                out = w.publicationData;
                return true;
            }
        }
        return false;
    }
    void getMatchedReaders(vexa::dds::PublicationBuiltinTopicData const& publication,
                           std::vector<RTPS::ReaderProxyInfo>& out) override {
        out.clear();
        for (auto& r : remoteReaders) {
            if (endpointsMatch(publication, r.subscriptionData)) {
                out.push_back(r.readerProxy);
            }
        }
        // Once: what happens between this answer and its use.
        if (std::function<void()> after = std::exchange(afterMatchedReaders, nullptr)) {
            after();
        }
    }
    void removeRemoteRecords(RTPS::GUID_t const& remote) override {
        // A GUID with the participant's entity id stands for everything under its prefix, so all
        // writers and readers with the same 12 bytes go. With another entity id only a record with
        // exactly that GUID goes, and its neighbours from the same participant stay.
        bool const participant = remote.entityId == RTPS::_ENTITYID_PARTICIPANT;
        auto isOf = [&](RTPS::GUID_t const& g) {
            return participant ? std::memcmp(g.guidPrefix, remote.guidPrefix, 12) == 0
                               : g == remote;
        };
        std::lock_guard<std::mutex> lock(m_mutex);
        remoteWriters.erase(std::remove_if(remoteWriters.begin(), remoteWriters.end(),
                                           [&](RTPS::DiscoveredWriterData const& w) {
                                               return isOf(w.writerProxy.remoteWriterGuid);
                                           }),
                            remoteWriters.end());
        remoteReaders.erase(std::remove_if(remoteReaders.begin(), remoteReaders.end(),
                                           [&](RTPS::DiscoveredReaderData const& r) {
                                               return isOf(r.readerProxy.remoteReaderGuid);
                                           }),
                            remoteReaders.end());
    }
    void getMatchedWriters(vexa::dds::SubscriptionBuiltinTopicData const& subscription,
                           std::vector<RTPS::WriterProxyInfo>& out) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared first, so `out` holds only this answer and is empty when nothing matches.
        out.clear();
        for (auto& w : remoteWriters) {
            if (endpointsMatch(w.publicationData, subscription)) {
                out.push_back(w.writerProxy);
            }
        }
    }
    bool endpointsMatch(vexa::dds::PublicationBuiltinTopicData const& p,
                        vexa::dds::SubscriptionBuiltinTopicData const& s) override {
        // Only the topic name counts. Type names and QoS are ignored, so a reliable reader matches
        // a best-effort writer here.
        return p.topic_name == s.topic_name;
    }
    // Declines every payload. Remote endpoints come from the lists the test fills, not from
    // decoded discovery data.
    bool decodeBuiltinData(RTPS::EntityId_t const&, uint8_t const*, uint32_t,
                           RTPS::CacheChange*) override {
        return false;
    }

    size_t aliveCount(uint8_t const* prefix) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (auto& a : aliveFrom) {
            n += std::memcmp(a.data(), prefix, 12) == 0 ? 1 : 0;
        }
        return n;
    }

    // Filled before the participant is built; read on its threads.
    std::vector<RTPS::DiscoveredWriterData> remoteWriters;
    std::vector<RTPS::DiscoveredReaderData> remoteReaders;
    // Run once at the end of the next getMatchedReaders, on its thread.
    std::function<void()> afterMatchedReaders;
    std::vector<std::vector<uint8_t>> aliveFrom;
    std::vector<std::vector<uint8_t>> lostParticipants;

private:
    std::mutex m_mutex;
};

// Sends nothing and only counts or notes what it is asked. The factory copies its own knobs into
// `configured` and `serverOpens` before handing the link over, so a test sets them on the factory.
class FakeDsvcLink : public RTPS::DsvcLink {
public:
    bool isConfigured() override { return configured; }
    bool addDSVCServer() override { return serverOpens; }
    void sendPending(std::atomic<bool> const&) override { ++passes; }
    bool dataRecipient(int, unsigned long, void*) override { return true; }
    bool historicalData(unsigned int const*, unsigned int,
                        std::vector<std::shared_ptr<RTPS::HistoricalSampleInfo>>&) override {
        return true;
    }
    void discoveredForDSVC(RTPS::GUID_t const& reader,
                           vexa::dds::SubscriptionBuiltinTopicData const&) override {
        discovered.push_back(reader);
    }

    bool configured = false;
    bool serverOpens = true;
    std::atomic<int> passes{0};
    std::vector<RTPS::GUID_t> discovered;
};

// Accepts each notification and does nothing with it, for tests that need a communication object
// but don't look at what reaches it.
class NullCommunicationObject : public RTPS::CommunicationObject {
public:
    bool changeAvailable(RTPS::Reader*, void*, RTPS::SampleInfo*) override { return false; }
    void assertLiveliness(RTPS::Reader*, void*, unsigned int*, unsigned int) override {}
    void participantLost(unsigned int*) override {}
};

// Makes fakes for every built-in endpoint and user endpoint, over a FakeTransport; each knob
// makes one step of the construction fail.
class FakeFactory : public RTPS::ComponentFactory {
public:
    RTPS::RTPSDataTransport* makeTransport(RTPS::Participant*) override {
        // With this knob the participant gets null and `transport` stays null too, so a test must
        // not reach for it afterwards.
        if (noTransport) {
            return nullptr;
        }
        // The factory keeps a plain pointer to the object it returns and never deletes it, so
        // `transport` is usable only while the receiver keeps the object alive.
        auto* t = new InitFakeTransport(transportInits);
        transport = t;
        return t;
    }
    std::shared_ptr<RTPS::SchedulerClock> makeSchedulerClock() override { return clock; }

    RTPS::LocalWriter* makeBuiltinWriter(
        RTPS::BuiltinTopic topic, RTPS::ParticipantImpl* p, RTPS::EndpointConfig const& config,
        vexa::dds::PublicationBuiltinTopicData const& description) override {
        // Fails for the one named topic. Built-in endpoints made before it already exist at that
        // point, so after the exception liveEndpoints tells whether the participant released them.
        if (failBuiltinWriter && topic == *failBuiltinWriter) {
            throw RTPS::GENERAL_DDSI_ERROR("Отказ фабрики");
        }
        auto* w = new FakeWriter(p, config, description, true);
        // Applied to each built-in writer, not just the SPDP one, since the factory doesn't look
        // at the topic here.
        w->acceptLocators = spdpAcceptsLocator;
        // The slot follows the topic and not the order of creation. Slots of topics that weren't
        // asked for stay null.
        builtinWriters[RTPS::positionOf(topic)] = w;
        return w;
    }
    RTPS::LocalReader* makeBuiltinReader(RTPS::BuiltinTopic topic, RTPS::ParticipantImpl* p,
                                         RTPS::EndpointConfig const& config,
                                         vexa::dds::SubscriptionBuiltinTopicData const& description,
                                         RTPS::CommunicationObject*,
                                         RTPS::COMMUNICATION_MODE) override {
        auto* r = new FakeReader(p, config, description, nullptr);
        builtinReaders[RTPS::positionOf(topic)] = r;
        return r;
    }
    // The same fake serves both kinds of writer. What a test can check is which counter went up,
    // since that shows the reliability the participant asked for.
    RTPS::LocalWriter* makeWriter(bool reliable, RTPS::ParticipantImpl* p,
                                  RTPS::EndpointConfig const& config,
                                  vexa::dds::PublicationBuiltinTopicData const& description,
                                  int32_t) override {
        auto* w = new FakeWriter(p, config, description, false);
        (reliable ? statefulWriters : statelessWriters)++;
        userWriters.push_back(w);
        return w;
    }
    RTPS::LocalReader* makeReader(bool reliable, RTPS::ParticipantImpl* p,
                                  RTPS::EndpointConfig const& config,
                                  vexa::dds::SubscriptionBuiltinTopicData const& description,
                                  void* userData, RTPS::CommunicationObject*,
                                  RTPS::COMMUNICATION_MODE) override {
        // Unlike a built-in reader, which gets null, a user reader carries the userData it was
        // created with, so a test can compare the two ends.
        auto* r = new FakeReader(p, config, description, userData);
        (reliable ? statefulReaders : statelessReaders)++;
        userReaders.push_back(r);
        return r;
    }
    std::unique_ptr<RTPS::DiscoveryDirectory> makeDirectory(RTPS::ParticipantImpl* p) override {
        // With the engine's directory in use, `directory` stays null and the factory's
        // remoteWriters and remoteReaders are not used.
        if (realDirectory) {
            return ComponentFactory::makeDirectory(p);
        }
        auto d = std::make_unique<FakeDirectory>();
        // The lists are copied at this moment. Records added to the factory later don't reach the
        // directory; change the lists through `directory` instead.
        d->remoteWriters = remoteWriters;
        d->remoteReaders = remoteReaders;
        // Taken before ownership moves out with the return, and valid only as long as the returned
        // directory lives.
        directory = d.get();
        return d;
    }
    std::unique_ptr<RTPS::DsvcLink> makeDsvcLink(RTPS::ParticipantImpl*, int role) override {
        // Noted before the check of `dsvc`, so the role is known even when no link is made. A
        // value of -1 means the participant never asked.
        dsvcRoleAsked = role;
        if (!dsvc) {
            return nullptr;
        }
        auto link = std::make_unique<FakeDsvcLink>();
        link->configured = dsvcConfigured;
        link->serverOpens = dsvcServerOpens;
        dsvcLink = link.get();
        return link;
    }

    // A FakeTransport whose init answers as told.
    class InitFakeTransport : public FakeTransport {
    public:
        explicit InitFakeTransport(bool ok) : m_ok(ok) {}
        bool init() override { return m_ok; }

    private:
        bool m_ok;
    };

    // The engine's own discovery directory in place of FakeDirectory.
    bool realDirectory = false;
    bool noTransport = false;
    bool transportInits = true;
    bool spdpAcceptsLocator = true;
    // Null means that no built-in writer fails; a topic set here makes the construction of that
    // one writer throw.
    std::unique_ptr<RTPS::BuiltinTopic> failBuiltinWriter;
    bool dsvc = true;
    bool dsvcConfigured = false;
    bool dsvcServerOpens = true;
    int dsvcRoleAsked = -1;
    std::shared_ptr<RTPS::SchedulerClock> clock;
    std::vector<RTPS::DiscoveredWriterData> remoteWriters;
    std::vector<RTPS::DiscoveredReaderData> remoteReaders;

    FakeTransport* transport = nullptr;
    FakeDirectory* directory = nullptr;
    FakeDsvcLink* dsvcLink = nullptr;
    FakeWriter* builtinWriters[RTPS::BUILTIN_TOPIC_COUNT] = {};
    FakeReader* builtinReaders[RTPS::BUILTIN_TOPIC_COUNT] = {};
    std::vector<FakeWriter*> userWriters;
    std::vector<FakeReader*> userReaders;
    int statefulWriters = 0, statelessWriters = 0, statefulReaders = 0, statelessReaders = 0;
};

// The participant's own record: its key is the GUID prefix.
inline vexa::dds::ParticipantBuiltinTopicData ownData() {
    vexa::dds::ParticipantBuiltinTopicData data;
    std::memcpy(data.key.value, OWN_PREFIX, 12);
    data.user_data.value = {'u', 's', 'e', 'r'};
    return data;
}

using discovery_samples::keyOf;

// A user endpoint's key: its entity key bytes first.
inline vexa::dds::BuiltinTopicKey_t endpointKey(uint8_t a, uint8_t b, uint8_t c) {
    vexa::dds::BuiltinTopicKey_t key;
    // Copying the bytes, instead of shifting them into the word, fixes their order in memory on
    // any machine: endpointKey(0, 0, 0x21) is stored as 00 00 21 00. The fourth byte is left at 0.
    uint8_t bytes[4] = {a, b, c, 0};
    std::memcpy(&key.value[0], bytes, 4);
    return key;
}

// The default entity, 0x21, differs from the 0x31 of subscription(), so one of each can live in a
// participant without sharing a key. A second publication in the same test needs an entity of its
// own.
inline vexa::dds::PublicationBuiltinTopicData publication(
    std::string const& topic, uint8_t entity = 0x21,
    vexa::dds::ReliabilityQosPolicyKind reliability = vexa::dds::RELIABLE_RELIABILITY_QOS) {
    vexa::dds::PublicationBuiltinTopicData p;
    p.key = endpointKey(0, 0, entity);
    p.participant_key = keyOf(OWN_PREFIX);
    p.topic_name = topic;
    p.type_name = "T";
    p.reliability.kind = reliability;
    return p;
}

// Give it the same topic as a publication and FakeDirectory matches the two.
inline vexa::dds::SubscriptionBuiltinTopicData subscription(
    std::string const& topic, uint8_t entity = 0x31,
    vexa::dds::ReliabilityQosPolicyKind reliability = vexa::dds::RELIABLE_RELIABILITY_QOS) {
    vexa::dds::SubscriptionBuiltinTopicData s;
    s.key = endpointKey(0, 0, entity);
    s.participant_key = keyOf(OWN_PREFIX);
    s.topic_name = topic;
    s.type_name = "T";
    s.reliability.kind = reliability;
    return s;
}

// The key goes into the last of the three key bytes: remoteGuid(5, 2) has the entity id 00 00 05
// 02. GUIDs made here share REMOTE_PREFIX, so removing that participant removes the records of
// them all.
inline RTPS::GUID_t remoteGuid(uint8_t key, uint8_t kind) {
    RTPS::GUID_t g{};
    std::memcpy(g.guidPrefix, REMOTE_PREFIX, 12);
    g.entityId = RTPS::EntityId_t{{0, 0, key}, kind};
    return g;
}

// Runs each test in a directory of its own with configuration files that make shutdown quick:
// no pause for the last answers, receive threads that look at their stop flag every second.
class ScratchDir {
public:
    // Changes the working directory of the whole process, so build it before whatever reads the
    // configuration, and keep only one alive at a time. rtpsExtra holds further "NAME = value"
    // lines for rtps.cfg.
    explicit ScratchDir(std::string const& rtpsExtra = "") {
        char const* home = std::getenv("VEXA_HOME");
        // With a null buffer glibc allocates the path itself, which is why the destructor frees
        // it.
        m_old = getcwd(nullptr, 0);
        char dir[] = "/tmp/vexa-participant.XXXXXX";
        // mkdtemp writes the final name over the X characters, so `dir` has to be a writable
        // array. m_dir is set only when both steps worked, and the destructor removes nothing
        // while it is empty.
        if (mkdtemp(dir) != nullptr && chdir(dir) == 0) {
            m_dir = dir;
        }
        // Without VEXA_HOME the source is a bare file name looked up in the new, empty directory.
        // Nothing is read then, and each file holds just the extra lines.
        std::string shipped = home != nullptr ? std::string(home) + "/conf/" : "";
        copyWith(shipped + "rtps.cfg", "rtps.cfg",
                 "BUSINESS.HEARTBEAT_RESPONSE_DELAY = 0\n" + rtpsExtra);
        copyWith(shipped + "trellis.cfg", "trellis.cfg", "TRANSPORT.SELECT_TIMEOUT = 1\n");
    }
    ~ScratchDir() {
        if (!m_dir.empty()) {
            std::string const cmd = "rm -rf '" + m_dir + "'";
            // Goes back before deleting, so the process isn't left in a directory that no longer
            // exists. If the way back fails, the removal is not tried.
            if (chdir(m_old) != 0 || std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "scratch directory %s left behind\n", m_dir.c_str());
            }
        }
        std::free(m_old);
    }

private:
    // The shipped file with the parameters of `extra` ("NAME = value" lines) replaced.
    static void copyWith(std::string const& from, char const* to, std::string const& extra) {
        std::ifstream in(from);
        std::ofstream out(to);
        std::string line;
        while (std::getline(in, line)) {
            // The name is what stands before the first space. A shipped line
            // "TRANSPORT.SELECT_TIMEOUT = 5" gives a name that `extra` also holds, so it is
            // dropped and the new value is appended at the end. Blank or indented lines give an
            // empty name and are copied.
            std::string const name = line.substr(0, line.find(' '));
            // The added space ties the search to the end of a name, so a shipped
            // "TRANSPORT.SELECT" would not be dropped because of TRANSPORT.SELECT_TIMEOUT.
            if (name.empty() || extra.find(name + " ") == std::string::npos) {
                out << line << "\n";
            }
        }
        out << extra;
    }

    char* m_old = nullptr;
    std::string m_dir;
};

}  // namespace participant_test
