// Parsing a received datagram into changes: N DATA submessages of one writer, as a stream's
// batch arrives (64-byte payloads, a key hash each, numbered in order), handed one by one to a
// participant that keeps none of them. The time per sample is the receiver's own: decoding,
// making the change, and giving it up; it should not grow with the number of samples a datagram
// carries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "rtps/io/MessageReceiver.h"
#include "rtps/participant/Participant.h"
#include "rtps/wire/RTPSMessage.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t const kOwn[12] = {0xAA, 0xAA, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
uint8_t const kRemote[12] = {0xAA, 0xAA, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};

void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v));
    put16(b, static_cast<uint16_t>(v >> 16));
}

// The header and `samples` DATA of writer 0x000022 02 to no reader in particular (E, Q, D).
Bytes datagram(uint32_t samples) {
    Bytes b = {'R', 'T', 'P', 'S', 2, 2, 0xAA, 0xAA};
    b.insert(b.end(), kRemote, kRemote + 12);
    for (uint32_t sn = 1; sn <= samples; ++sn) {
        Bytes body;
        put16(body, 0);   // extra flags
        put16(body, 16);  // octets to the inline QoS
        put32(body, 0);   // reader: unknown
        body.insert(body.end(), {0x00, 0x00, 0x22, 0x02});
        put32(body, 0);
        put32(body, sn);
        put16(body, 0x70);  // key hash
        put16(body, 16);
        body.insert(body.end(), 16, static_cast<uint8_t>(sn));
        body.insert(body.end(), {1, 0, 0, 0});              // sentinel
        body.insert(body.end(), {0x00, 0x01, 0x00, 0x00});  // CDR, little endian
        body.insert(body.end(), 64, 0x5A);
        b.insert(b.end(), {0x15, 0x07});
        put16(b, static_cast<uint16_t>(body.size()));
        b.insert(b.end(), body.begin(), body.end());
    }
    return b;
}

// Keeps nothing: the receiver deletes each change once handed over.
class DroppingParticipant : public RTPS::Participant {
public:
    void dataRecipient(void*, unsigned short) override {}
};

void BM_ParseDatagram(benchmark::State& state) {
    uint32_t const samples = static_cast<uint32_t>(state.range(0));
    Bytes const bytes = datagram(samples);
    DroppingParticipant participant;
    RTPS::MessageReceiver receiver(&participant, nullptr, kOwn);
    for (auto _ : state) {
        receiver.parseMessage(
            new RTPS::RTPSMessage(bytes.data(), static_cast<uint16_t>(bytes.size())));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * samples);
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * samples,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseDatagram)->Arg(1)->Arg(16)->Arg(64)->Arg(128)->Arg(160);

}  // namespace

BENCHMARK_MAIN();
