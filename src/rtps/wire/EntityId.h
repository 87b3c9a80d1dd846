/*
 * Defines the 4-byte id of an endpoint or participant, its comparison, its conversion to and from
 * a 32-bit number, and the kind bytes and fixed ids of built-in entities. Comparison and
 * conversion work on the raw bytes, which is possible because the struct is four single bytes
 * without padding. The two conversions therefore undo each other exactly.
 */
#pragma once

#include <cstdint>
#include <cstring>

namespace RTPS {

struct EntityId_t {
    uint8_t entityKey[3];
    uint8_t entityKind;
};

inline bool operator==(EntityId_t const& a, EntityId_t const& b) {
    return std::memcmp(&a, &b, sizeof(EntityId_t)) == 0;
}
inline bool operator!=(EntityId_t const& a, EntityId_t const& b) {
    return !(a == b);
}

// Where an entity id crosses an interface as one number, it is its four bytes read in host
// (little-endian) order.
inline uint32_t entityIdToU32(EntityId_t const& id) {
    // On a little-endian host the kind, last in memory, becomes the top byte:
    // _ENTITYID_PARTICIPANT (00 00 01 C1) gives 0xC1010000.
    uint32_t v;
    std::memcpy(&v, &id, sizeof v);
    return v;
}
inline EntityId_t u32ToEntityId(uint32_t v) {
    EntityId_t id;
    std::memcpy(&id, &v, sizeof id);
    return id;
}

// Kind byte of the engine's built-in endpoints and of participants.
inline constexpr uint8_t ENTITYKIND_BUILTIN_FIRST = 0x40;

// Kind bytes of user and built-in endpoints.
inline constexpr uint8_t KIND_WRITER_NO_KEY = 0x03;
inline constexpr uint8_t KIND_WRITER_WITH_KEY = 0x02;
inline constexpr uint8_t KIND_READER_NO_KEY = 0x04;
inline constexpr uint8_t KIND_READER_WITH_KEY = 0x07;
// The built-in kinds are the with-key kinds plus 0xC0: 0x02 becomes 0xC2 and 0x07 becomes 0xC7.
inline constexpr uint8_t KIND_BUILTIN_WRITER = 0xC2;
inline constexpr uint8_t KIND_BUILTIN_READER = 0xC7;

inline constexpr EntityId_t _ENTITYID_UNKNOWN{{0x00, 0x00, 0x00}, 0x00};
inline constexpr EntityId_t _ENTITYID_PARTICIPANT{{0x00, 0x00, 0x01}, 0xC1};
// From here on, each writer shares its key with the reader below it and differs only in the kind
// byte, so a lookup by key alone cannot tell the two apart.
inline constexpr EntityId_t _ENTITYID_SEDP_BUILTIN_TOPIC_WRITER{{0x00, 0x00, 0x02}, 0xC2};
inline constexpr EntityId_t _ENTITYID_SEDP_BUILTIN_TOPIC_READER{{0x00, 0x00, 0x02}, 0xC7};
inline constexpr EntityId_t _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_WRITER{{0x00, 0x00, 0x03}, 0xC2};
inline constexpr EntityId_t _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_READER{{0x00, 0x00, 0x03}, 0xC7};
inline constexpr EntityId_t _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_WRITER{{0x00, 0x00, 0x04}, 0xC2};
inline constexpr EntityId_t _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_READER{{0x00, 0x00, 0x04}, 0xC7};
inline constexpr EntityId_t _ENTITYID_SPDP_BUILTIN_PARTICIPANT_WRITER{{0x00, 0x01, 0x00}, 0xC2};
inline constexpr EntityId_t _ENTITYID_SPDP_BUILTIN_PARTICIPANT_READER{{0x00, 0x01, 0x00}, 0xC7};
inline constexpr EntityId_t _ENTITYID_P2P_BUILTIN_PARTICIPANT_MESSAGE_WRITER{{0x00, 0x02, 0x00},
                                                                             0xC2};
inline constexpr EntityId_t _ENTITYID_P2P_BUILTIN_PARTICIPANT_MESSAGE_READER{{0x00, 0x02, 0x00},
                                                                             0xC7};

}  // namespace RTPS
