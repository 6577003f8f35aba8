#pragma once

// The datagrams of the discovery protocol: query, follow-up, reply and the relay copy.
// Stateless; knows only bytes.

#include "adapter.h"
#include "unitrecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumvard {

inline constexpr std::uint16_t DISCOVERY_PORT = 20034;
inline constexpr std::uint16_t RELAY_PORT = 20035;

inline constexpr std::size_t HEADER_SIZE = 5;
inline constexpr std::size_t QUERY_SIZE = HEADER_SIZE + UNIT_RECORD_SIZE; // 153
inline constexpr std::size_t REPLY_MIN_SIZE = HEADER_SIZE + UNIT_RECORD_SIZE;
inline constexpr std::size_t FOLLOW_UP_TERMINATOR_SIZE = 5;
inline constexpr std::size_t FOLLOW_UP_MAX_SIZE = 1500;
inline constexpr std::size_t FOLLOW_UP_MAX_ENTRIES =
    (FOLLOW_UP_MAX_SIZE - HEADER_SIZE - FOLLOW_UP_TERMINATOR_SIZE) / 2; // 745
inline constexpr std::size_t MAX_DATAGRAM_SIZE = 1024;
inline constexpr std::size_t RELAY_ADDRESS_SIZE = 4;
inline constexpr std::size_t NAME_MAX_CHARS = 79;
inline constexpr std::size_t DESCRIPTION_MAX_CHARS = 199;

inline constexpr std::uint8_t QUERY_PACKET_TYPE = 0x52;
inline constexpr std::uint8_t FOLLOW_UP_PACKET_TYPE = 0x56;

inline constexpr std::array<std::uint8_t, 4> QUERY_MAGIC = {'V', 'L', 'M', 'Q'};
inline constexpr std::array<std::uint8_t, 4> FOLLOW_UP_MAGIC = {'V', 'L', 'M', '2'};
inline constexpr std::array<std::uint8_t, 4> REPLY_MAGIC = {'V', 'L', 'M', 'R'};

static_assert(FOLLOW_UP_MAX_ENTRIES == 745);

// One follow-up entry: the last two bytes of an interface's `mac`, the first with bit 7 inverted
// when the interface's address is not confirmed.
using MacTail = std::array<std::uint8_t, 2>;

struct UnitReply {
    std::string name;                // at most 79 characters
    std::string description;         // at most 199 characters; empty for "Unknown"
    std::uint32_t senderAddress = 0; // network order
    UnitRecord record;
    Adapter adapter; // the adapter the reply came in on, filled in by the receiver
};

// A reply decoded from one received datagram, or nothing when the datagram is not a reply.
// A "VLMR" datagram shorter than 153 bytes holds no whole record and is not a reply either.
std::optional<UnitReply> DecodeReply(std::span<const std::uint8_t> datagram,
                                     std::uint32_t senderAddrNetworkOrder);

// `unitMac` when `extMarker` is 0xAA and `unitMac` is not all zero, else `mac`.
MacAddress GetGroupMac(const UnitRecord& record);

// Whether `addrNetworkOrder` is an address the record says the interface answers from.
bool IsAddressConfirmed(const UnitRecord& record, std::uint32_t addrNetworkOrder);

MacTail MakeMacTail(const UnitRecord& record, bool addressConfirmed);

// "VLMQ", 0x52, 148 zero bytes.
std::vector<std::uint8_t> BuildQuery();
// "VLM2", 0x56, the entries, five zero bytes. Entries beyond the 745th are left out so that the
// datagram stays within 1500 bytes.
std::vector<std::uint8_t> BuildFollowUp(std::span<const MacTail> entries);
// The received datagram followed by the 4 bytes of its sender's address.
std::vector<std::uint8_t> BuildRelayCopy(std::span<const std::uint8_t> datagram,
                                         std::uint32_t senderAddrNetworkOrder);
// "VLMR", packetType, the record, the name and the description, each ended by a zero byte.
// Used by the simulated unit and the tests; the finder never sends one.
std::vector<std::uint8_t> BuildReply(const UnitRecord& record, const std::string& name,
                                     const std::string& description, std::uint8_t packetType = 0);

bool IsQuery(std::span<const std::uint8_t> datagram);
// The entries of a follow-up, or nothing when the datagram is not a whole follow-up.
std::optional<std::vector<MacTail>> DecodeFollowUp(std::span<const std::uint8_t> datagram);

} // namespace lumvard
