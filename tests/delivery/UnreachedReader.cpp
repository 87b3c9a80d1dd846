/*
 * Builds two ready-made RTPS datagrams, a participant announcement and a subscription, and sends
 * them over loopback to the domain's participants on this host. The constructor binds a socket,
 * derives an identity from the process id and the domain, and packs both datagrams once.
 * announce() looks up the ports bound at that moment and resends the same bytes to them. If the
 * socket cannot be set up, the datagrams stay empty and announce() returns false.
 */
#include "UnreachedReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "rtps/discovery/RecordEncoders.h"
#include "rtps/participant/PortMapping.h"
#include "rtps/wire/EntityId.h"
#include "rtps/wire/KeyOnlyPayload.h"
#include "rtps/wire/MessageHeader.h"
#include "rtps/wire/SequenceNumber.h"
#include "rtps/wire/SubMessage.h"

namespace delivery {

namespace {

using namespace RTPS;

Locator_t loopback(uint16_t port) {
    Locator_t l{LOCATOR_KIND_UDPv4, port, {}};
    strToLoc(&l, "127.0.0.1");
    return l;
}

// ::1: a place the reader could be reached at, but not by a UDPv4 transport.
Locator_t udp6Loopback(uint16_t port) {
    Locator_t l{LOCATOR_KIND_UDPv6, port, {}};
    l.address[15] = 1;
    return l;
}

// Takes as many leading bytes of the GUID as the key holds. Participant and reader keys both come
// from here, so the subscription's participant_key equals the key in the announcement.
vexa::dds::BuiltinTopicKey_t keyOf(GUID_t const& guid) {
    vexa::dds::BuiltinTopicKey_t k{};
    std::memcpy(k.value, &guid, sizeof k.value);
    return k;
}

// One datagram of the made-up participant: the message header and one change of a built-in
// writer (its key-only DATA and its DATA), then a HEARTBEAT of that writer.
std::vector<uint8_t> changeOf(uint8_t const* prefix, EntityId_t reader, EntityId_t writer,
                              std::vector<uint8_t> const& payload) {
    // The message header has a fixed size and is written in place first; the submessages are then
    // appended behind it in the order they are added.
    std::vector<uint8_t> bytes(MESSAGE_HEADER_SIZE);
    writeMessageHeader(bytes.data(), prefix);
    auto add = [&](SubMessage& s) {
        s.finalize();
        bytes.insert(bytes.end(), s.getData(), s.getData() + s.getLength());
    };
    // Both DATA submessages carry number 1, and the HEARTBEAT gives 1 as first and last, so a
    // reader has no earlier change to wait for.
    SequenceNumber_t const one{0, 1};
    SubMessage key;
    key.init(DATA, TRANSPORT_PRIORITY_LOW);
    key.setFlags(FLAG_ENDIANNESS | DATA_FLAG_KEY);
    uint8_t keyPayload[KEY_ONLY_PAYLOAD_SIZE];
    writeKeyOnlyPayload(keyPayload, 1);
    key.addElement(ELEMENT_ENTITY_ID, &reader, 4);
    key.addElement(ELEMENT_ENTITY_ID, &writer, 4);
    key.addElement(ELEMENT_SEQUENCE_NUMBER, &one, 8);
    key.addElement(ELEMENT_SERIALIZED_DATA, keyPayload, sizeof keyPayload);
    add(key);
    SubMessage data;
    data.init(DATA, TRANSPORT_PRIORITY_LOW);
    data.setFlags(FLAG_ENDIANNESS | DATA_FLAG_DATA);
    data.addElement(ELEMENT_ENTITY_ID, &reader, 4);
    data.addElement(ELEMENT_ENTITY_ID, &writer, 4);
    data.addElement(ELEMENT_SEQUENCE_NUMBER, &one, 8);
    // The length is passed as 16 bits, so a payload must stay below 65536 bytes.
    data.addElement(ELEMENT_SERIALIZED_DATA, payload.data(), static_cast<uint16_t>(payload.size()));
    add(data);
    EntityId_t const anyReader = _ENTITYID_UNKNOWN;
    uint32_t const count = 1;
    SubMessage hb;
    hb.init(HEARTBEAT, TRANSPORT_PRIORITY_LOW);
    // Without the final flag the HEARTBEAT asks a reliable reader for an answer.
    hb.setFlags(FLAG_ENDIANNESS);
    hb.addElement(ELEMENT_ENTITY_ID, &anyReader, 4);
    hb.addElement(ELEMENT_ENTITY_ID, &writer, 4);
    hb.addElement(ELEMENT_SEQUENCE_NUMBER, &one, 8);
    hb.addElement(ELEMENT_SEQUENCE_NUMBER, &one, 8);
    hb.addElement(ELEMENT_COUNT, &count, 4);
    add(hb);
    return bytes;
}

// The metatraffic unicast ports of the domain's participants on this host: the bound ports at
// an even distance of 10 or more from the domain's base.
std::vector<uint16_t> participantPorts(uint32_t domain) {
    // With the RTPS default port numbers, domain 1 has base 7650: 7660 and 7662 are taken, 7661 is
    // a user traffic port and is left out, and 7900 already belongs to domain 2.
    uint32_t const base = PORT_BASE + DOMAIN_ID_GAIN * domain;
    std::vector<uint16_t> ports;
    std::ifstream in("/proc/net/udp");
    std::string line;
    while (std::getline(in, line)) {
        unsigned address = 0;
        unsigned port = 0;
        // Ports in this table are hexadecimal. Its heading line does not parse and is skipped. The
        // range tests come before the remainder, so the unsigned subtraction cannot wrap.
        if (std::sscanf(line.c_str(), " %*d: %x:%x", &address, &port) == 2 &&
            port >= base + OFFSET_METATRAFFIC_UNICAST && port < base + DOMAIN_ID_GAIN &&
            (port - base - OFFSET_METATRAFFIC_UNICAST) % PARTICIPANT_ID_GAIN == 0) {
            ports.push_back(static_cast<uint16_t>(port));
        }
    }
    return ports;
}

}  // namespace

UnreachedReader::UnreachedReader(uint32_t domain, std::string const& topic, std::string const& type)
    : m_domain(domain) {
    // Its discovery traffic comes to this socket and is never read.
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    // The port stays zero, so the kernel picks a free one, which getsockname then reads back for
    // the locators.
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof own;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr const*>(&own), sizeof own) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&own), &length) != 0) {
        return;
    }
    uint16_t const port = ntohs(own.sin_port);

    uint8_t prefix[GUID_PREFIX_SIZE] = {0x01, 0x0F, 'U', 'R'};
    auto const pid = static_cast<uint32_t>(::getpid());
    // Most significant byte first: process id 0x1234 gives 00 00 12 34. Two objects for one domain
    // in the same process would share this prefix.
    for (int i = 0; i < 4; ++i) {
        prefix[4 + i] = static_cast<uint8_t>(pid >> (8 * (3 - i)));
        prefix[8 + i] = static_cast<uint8_t>(domain >> (8 * (3 - i)));
    }
    GUID_t participant{};
    std::memcpy(participant.guidPrefix, prefix, GUID_PREFIX_SIZE);
    participant.entityId = _ENTITYID_PARTICIPANT;

    SPDPdiscoveredParticipantData p;
    std::memcpy(p.guidPrefix, prefix, GUID_PREFIX_SIZE);
    p.availableBuiltinEndpoints = BUILTIN_ENDPOINT_SUBSCRIPTION_ANNOUNCER;
    // Discovery traffic gets a real address, this socket, while the default locator for user data
    // is UDPv6.
    p.metatrafficUnicastLocator = loopback(port);
    p.defaultUnicastLocator = udp6Loopback(port);
    // Whole seconds and the rest in nanoseconds: 3000 ms gives 3 and 0, 3500 ms would give 3 and
    // 500000000.
    p.leaseDuration = {LEASE_MS / 1000, static_cast<uint32_t>(LEASE_MS % 1000) * 1000000u};
    p.participant.key = keyOf(participant);
    std::vector<uint8_t> packed;
    packPart(p, packed);
    m_announcement =
        changeOf(prefix, _ENTITYID_UNKNOWN, _ENTITYID_SPDP_BUILTIN_PARTICIPANT_WRITER, packed);

    GUID_t reader = participant;
    // Kind 0x07 is a user-defined reader with a key.
    reader.entityId = EntityId_t{{0x00, 0x00, 0x01}, 0x07};
    DiscoveredReaderData r;
    auto& sub = r.subscriptionData;
    sub.key = keyOf(reader);
    sub.participant_key = keyOf(participant);
    sub.topic_name = topic;
    sub.type_name = type;
    sub.reliability.kind = vexa::dds::RELIABLE_RELIABILITY_QOS;
    // As the dds:: API's readers ask it.
    sub.presentation.access_scope = vexa::dds::TOPIC_PRESENTATION_QOS;
    r.readerProxy.remoteReaderGuid = reader;
    r.readerProxy.unicastLocatorList = {udp6Loopback(port)};
    packSub(r, packed);
    m_subscription = changeOf(prefix, _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_READER,
                              _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_WRITER, packed);
}

// Closing sends no farewell, so the other participants drop this one only when its lease runs out.
UnreachedReader::~UnreachedReader() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Must be repeated within LEASE_MS for as long as the reader is to stay matched. The ports are
// read anew on each call, so participants started later are found too.
bool UnreachedReader::announce() {
    std::vector<uint16_t> const ports = participantPorts(m_domain);
    if (m_fd < 0 || m_subscription.empty() || ports.empty()) {
        return false;
    }
    // The announcement goes ahead of the subscription, since a subscription means something only
    // from a known participant. Send results are ignored: true says that ports were found and
    // tried, not that anything arrived.
    for (uint16_t port : ports) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (std::vector<uint8_t> const* d : {&m_announcement, &m_subscription}) {
            (void)::sendto(m_fd, d->data(), d->size(), 0, reinterpret_cast<sockaddr const*>(&to),
                           sizeof to);
        }
    }
    return true;
}

}  // namespace delivery
