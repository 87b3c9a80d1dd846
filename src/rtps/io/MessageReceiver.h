#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "common/log/RepeatedLog.h"
#include "rtps/wire/Guid.h"
#include "rtps/wire/Locator.h"
#include "rtps/io/DatagramRing.h"
#include "rtps/io/RTPSDataTransport.h"
#include "rtps/io/RTPSInSocket.h"
#include "rtps/participant/Config.h"
#include "rtps/wire/RTPSMessage.h"
#include "rtps/wire/SequenceNumber.h"
#include "rtps/wire/SubmessageSpan.h"
#include "vexa/dds/BasicTypes.h"

namespace RTPS {

struct DataFields;

class CacheChange;
class Participant;

// Takes every datagram the transport delivers to a participant, copies it and parses it:
// header checks, the submessage walk, HEARTBEAT and GAP to
// readers, ACKNACK and NACK_FRAG to writers, DATA and DATA_FRAG made into changes that are
// delivered through the participant once the datagram is parsed. Every field is read through a
// bounded cursor; a malformed submessage is dropped (with the change it would have made), and
// the walk goes on only while the length framing is sound.
//
// Two lanes, so that discovery work never holds up the user's data nor the transport's read
// threads. A datagram with a submessage from or to a built-in endpoint (discovery) is only
// copied into the discovery lane's queue and parsed on the discovery thread, however long its
// matching takes. Any other datagram (user data) is parsed on the thread that hands it over
// when nothing of its lane is queued or being parsed, else queued for the parser thread.
// Within a lane datagrams are parsed one at a time and in the order they came; the two lanes
// run beside each other. Each lane's queue holds at most its own bound of datagram bytes:
// beyond it a datagram is dropped at once (counted, and logged once a period with the count of
// the others), so the transport's read thread never waits and memory never follows a flood. The
// discovery lane copies into a ring of its own and its thread makes the message when it takes
// one, so a flood of discovery leaves nothing in the heaps of the threads that handed it over.
// A datagram's changes are delivered inside one ReceiveBatch, which ends when its parse does
// unless the participant opened one around the datagrams of a read (then that one settles).
// Also keeps the participant's receive sockets, shared by the endpoints that listen on the
// same locator.
//
// Its work lives in rooms, a file each; each says at its top what it owns and what guards it:
//   MessageReceiver.cpp         its life and the lanes: threads, queues, receiveMessage
//   MessageReceiverParse.cpp    one datagram's parse: the submessages, the changes handed over
//   MessageReceiverSockets.cpp  the receive sockets, shared by locator
//
// Locks: the queue mutex (both lanes) and the sockets mutex are never held together, and a
// parse runs with neither held. Nothing is called under the queue mutex but the lanes' own
// queues; the transport's addReceiver is called under the sockets mutex.
class MessageReceiver {
public:
    static constexpr uint16_t MIN_DATAGRAM_SIZE = 24;
    static constexpr size_t DEFAULT_MAX_QUEUED_BYTES = size_t{16} << 20;
    static constexpr size_t DEFAULT_MAX_DISCOVERY_BYTES = size_t{4} << 20;

    // `participant` and `transport` stay the caller's and must outlive the receiver.
    // `idleWaitMs`: longest sleep of the parser with nothing queued. `maxSampleSize`: DATA_FRAG
    // of larger samples are dropped (Config::maxSampleSize). `maxQueuedBytes`: the user lane's
    // bound; `maxDiscoveryBytes`: the discovery lane's.
    MessageReceiver(Participant* participant, RTPSDataTransport* transport,
                    uint8_t const* guidPrefix, uint32_t idleWaitMs = 10000,
                    uint32_t maxSampleSize = Config::DEFAULT_MAX_SAMPLE_SIZE,
                    size_t maxQueuedBytes = DEFAULT_MAX_QUEUED_BYTES,
                    size_t maxDiscoveryBytes = DEFAULT_MAX_DISCOVERY_BYTES);
    // Stops the parser and deletes what is still queued and the receive sockets.
    ~MessageReceiver();

    MessageReceiver(MessageReceiver const&) = delete;
    MessageReceiver& operator=(MessageReceiver const&) = delete;

    // Starts the parser and discovery threads; false when they cannot start (or run already).
    bool start();
    // Ends both threads after the datagrams they are parsing and waits for a datagram being
    // parsed on another thread; returns at once when they never started. Datagrams still
    // queued stay queued, and none is parsed afterwards.
    void stop();

    // Copies one datagram; false for null data or fewer than 24 bytes, and for one dropped
    // because its lane's queue is full. Once started (and until stopped) a user datagram is
    // parsed at once on the calling thread when its lane has nothing queued and no parse runs;
    // every other datagram is queued. Called by the participant's dataRecipient on a transport
    // thread; never waits for a parse.
    bool receiveMessage(void const* data, uint16_t length);

    // Parses one datagram on the calling thread and delivers its changes as one receive batch;
    // takes the message. It counts as arrived now. The lanes' threads do this for every queued
    // datagram. Nothing escapes: a failure is logged and the datagram dropped.
    void parseMessage(RTPSMessage* message);

    // Whether the datagram belongs to the discovery lane: a submessage of it names a built-in
    // endpoint as its reader or writer. Reads only within `length`.
    static bool carriesDiscovery(uint8_t const* data, size_t length);

    // The receive socket of this locator, shared when one with the same locator exists (any
    // port of the same 239.x.x.x group). GENERAL_DDSI_ERROR when the transport refuses the
    // locator, UNICAST_PORT_IN_USE (one of them) when another socket holds the unicast port;
    // null when it gives no receiver.
    RTPSInSocket* addReceiver(Locator_t& locator);
    // One user less; the last one removes the socket (the transport keeps its receiver open).
    void removeReceiver(Locator_t& locator);

    // Both lanes together.
    size_t queuedMessages() const;
    size_t queuedBytes() const;
    // Datagrams dropped because their lane's queue was full, since construction; the second
    // counts those of the discovery lane alone.
    uint64_t droppedMessages() const { return m_user.dropped.load() + m_discovery.dropped.load(); }
    uint64_t droppedDiscoveryMessages() const { return m_discovery.dropped.load(); }
    size_t inSocketCount() const;

private:
    // One road of datagrams: its queue and bound, whether a parse of it runs, its thread.
    // Everything but the counter and the parse's own fields is the queue mutex's.
    struct Lane {
        // With `withRing` the lane queues copies in a DatagramRing instead of messages.
        Lane(char const* name, size_t maxQueuedBytes, bool withRing);
        // Queues the datagram with the time it arrived: `message` when there is no ring (it is
        // the queue's then), else a copy of `data`; false when the lane's bound leaves no room.
        bool push(RTPSMessage* message, void const* data, uint16_t length, uint64_t arrivedMks);
        // The oldest datagram, now the caller's, and when it arrived; only while not empty.
        RTPSMessage* take(uint64_t& arrivedMks);
        bool empty() const { return ring ? ring->empty() : queue.empty(); }
        size_t count() const { return ring ? ring->size() : queue.size(); }

        char const* const name;
        size_t const maxQueuedBytes;
        std::condition_variable wake;
        struct Queued {
            RTPSMessage* message;
            uint64_t arrivedMks;
        };
        std::deque<Queued> queue;
        std::unique_ptr<DatagramRing> ring;
        size_t queuedBytes = 0;
        std::atomic<uint64_t> dropped{0};
        // Drops come by the thousand in a flood: logged once a period, with their count.
        vexalog::RepeatedLog full;
        bool parsing = false;  // some thread parses a datagram of this lane
        pthread_t thread = 0;
        // Touched only while parsing (one parse of a lane at a time): the changes list a parse
        // lends, and the last change declared lost for its size.
        std::vector<CacheChange*> changes;
        GUID_t lastLostWriter{};
        SequenceNumber_t lastLostSN = SEQUENCENUMBER_UNKNOWN;
    };

    // What one datagram has told so far.
    struct Context {
        Lane* lane = nullptr;
        RTPSMessage* message = nullptr;
        // When the datagram arrived (monotonic microseconds): what it proves of its sender
        // dates from then, however long it waited to be parsed.
        uint64_t arrivedMks = 0;
        uint8_t sourcePrefix[GUID_PREFIX_SIZE] = {};
        bool hasTimestamp = false;
        vexa::dds::Time_t timestamp = vexa::dds::TIME_INVALID;
        unsigned int ordinal = 0;
        std::vector<CacheChange*> changes;
        // The highest sequence number among `changes` (whatever their writer), while there are
        // any: a DATA numbered above it has no other half among them.
        SequenceNumber_t highestSn{};
        // The parser's own reference to the message, taken when changes were handed over
        // before the walk ended: their readers may release them while the walk still reads the
        // datagram. Released once the datagram is done with.
        RTPSMessage* held = nullptr;
    };

    static void parserEntry(void* self);
    static void discoveryEntry(void* self);
    void laneWorker(Lane& lane);
    bool startLane(Lane& lane, void (*entry)(void*));
    void parseOn(Lane& lane, RTPSMessage* message, uint64_t arrivedMks);
    void parse(Context& ctx);
    void deliver(Context& ctx);
    // Hands the changes collected so far to their readers, in order, and forgets them.
    void handOver(Context& ctx);
    // Before a HEARTBEAT or GAP is judged: the datagram's earlier changes reach their readers
    // first, or a HEARTBEAT behind its data would find that data missing and ask for it again.
    void handOverBefore(Context& ctx);
    static void releaseHeld(Context& ctx);
    void dropped(SubmessageSpan const& s, Context const& ctx, char const* reason) const;

    void parseAckNack(SubmessageSpan const& s, Context& ctx);
    void parseHeartbeat(SubmessageSpan const& s, Context& ctx);
    void parseGap(SubmessageSpan const& s, Context& ctx);
    void parseTimestamp(SubmessageSpan const& s, Context& ctx);
    void parseNackFrag(SubmessageSpan const& s, Context& ctx);
    void parseData(SubmessageSpan const& s, Context& ctx);
    // A DATA_FRAG of a sample over the size cap: no reader will ever take that change, so it is
    // declared lost to them (as a GAP of its one number) and their stream goes on; logged once
    // per change.
    void declareOversizedLost(DataFields const& f, Context const& ctx);

    static bool sharedLocator(Locator_t const& a, Locator_t const& b);

    Participant* const m_participant;
    RTPSDataTransport* const m_transport;
    uint8_t m_guidPrefix[GUID_PREFIX_SIZE] = {};
    uint32_t const m_idleWaitMs;
    uint32_t const m_maxSampleSize;

    // Guards both lanes' queues and parsing flags; their threads wait on their lane's wake
    // under it, stop on m_parsed.
    mutable std::mutex m_queueMutex;
    std::condition_variable m_parsed;
    Lane m_user;
    Lane m_discovery;
    std::atomic<bool> m_running{false};
    bool m_started = false;  // touched only by start, stop and the destructor

    mutable std::mutex m_socketsMutex;
    std::vector<RTPSInSocket*> m_inSockets;
};

}  // namespace RTPS
