/*
 * Encodes and decodes the discovery datagrams as byte vectors and spans, keeping no state between
 * calls. Each datagram starts with a four-byte magic and a packet type byte, HEADER_SIZE in all.
 * The decoders and IsQuery recognise a datagram by its magic, not its type byte, and the Build
 * functions lay out the fields the decoders read. MakeMacTail and IsAddressConfirmed together give
 * the follow-up entries.
 */
#include "discoverycodec.h"

#include <algorithm>

namespace lumvard {

namespace {

bool HasMagic(std::span<const std::uint8_t> datagram, const std::array<std::uint8_t, 4>& magic) {
    // A short datagram is rejected before std::equal reads its four bytes.
    return datagram.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), datagram.begin());
}

// The text from `begin` up to its zero byte, or up to the end of the datagram; at most `maxChars`
// characters are kept. Gives the offset of the zero byte, or the datagram's size when there is
// none.
std::size_t ReadText(std::span<const std::uint8_t> datagram, std::size_t begin,
                     std::size_t maxChars, std::string& text) {
    // `begin` must not lie past the datagram's end; DecodeReply ensures this with its size checks.
    const auto first = datagram.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto zero = std::find(first, datagram.end(), std::uint8_t{0});
    const auto length = static_cast<std::size_t>(zero - first);
    // The returned offset counts the whole text even when only maxChars were kept, so the next
    // field starts after the true zero byte.
    text.assign(first, first + static_cast<std::ptrdiff_t>(std::min(length, maxChars)));
    return begin + length;
}

} // namespace

std::optional<UnitReply> DecodeReply(std::span<const std::uint8_t> datagram,
                                     std::uint32_t senderAddrNetworkOrder) {
    if (!HasMagic(datagram, REPLY_MAGIC) || datagram.size() < REPLY_MIN_SIZE)
        return std::nullopt;

    UnitReply reply;
    reply.senderAddress = senderAddrNetworkOrder;
    // The record is the UNIT_RECORD_SIZE bytes after the header; the size check above guarantees
    // they are all present.
    reply.record = UnitRecord(datagram.subspan(HEADER_SIZE, UNIT_RECORD_SIZE));
    if (datagram.size() > REPLY_MIN_SIZE) {
        const std::size_t z = ReadText(datagram, REPLY_MIN_SIZE, NAME_MAX_CHARS, reply.name);
        // The description is read only when at least two bytes follow the name's zero byte.
        // Example: in a 160-byte datagram, a zero at 157 lets the description start at 158, while
        // a zero at 158 leaves one byte and no description.
        if (z + 2 < datagram.size())
            ReadText(datagram, z + 1, DESCRIPTION_MAX_CHARS, reply.description);
    }
    if (reply.description == "Unknown")
        reply.description.clear();
    return reply;
}

MacAddress GetGroupMac(const UnitRecord& record) {
    if (record.extMarker() == EXT_MARKER_VALID) {
        const MacAddress unitMac = record.unitMac();
        // An all-zero unit MAC counts as absent.
        if (std::any_of(unitMac.begin(), unitMac.end(), [](std::uint8_t b) { return b != 0; }))
            return unitMac;
    }
    return record.mac();
}

bool IsAddressConfirmed(const UnitRecord& record, std::uint32_t addrNetworkOrder) {
    // A record without a valid extension marker names no addresses to check against, so every
    // address counts as confirmed.
    if (record.extMarker() != EXT_MARKER_VALID)
        return true;
    return record.secondAddress() == addrNetworkOrder || record.ipAddress() == addrNetworkOrder;
}

MacTail MakeMacTail(const UnitRecord& record, bool addressConfirmed) {
    const MacAddress mac = record.mac();
    // Example: an unconfirmed interface with mac[4] 0x12 gives 0x92; a confirmed one keeps 0x12.
    return {static_cast<std::uint8_t>(addressConfirmed ? mac[4] : mac[4] ^ 0x80), mac[5]};
}

std::vector<std::uint8_t> BuildQuery() {
    // The buffer is zero-filled first, so only the magic and the type byte at offset 4 need
    // writing.
    std::vector<std::uint8_t> datagram(QUERY_SIZE, 0);
    std::copy(QUERY_MAGIC.begin(), QUERY_MAGIC.end(), datagram.begin());
    datagram[4] = QUERY_PACKET_TYPE;
    return datagram;
}

std::vector<std::uint8_t> BuildFollowUp(std::span<const MacTail> entries) {
    // Example: three entries give 5 + 6 + 5 = 16 bytes; the cap of 745 gives exactly 1500.
    const std::size_t count = std::min(entries.size(), FOLLOW_UP_MAX_ENTRIES);
    std::vector<std::uint8_t> datagram;
    datagram.reserve(HEADER_SIZE + 2 * count + FOLLOW_UP_TERMINATOR_SIZE);
    datagram.insert(datagram.end(), FOLLOW_UP_MAGIC.begin(), FOLLOW_UP_MAGIC.end());
    datagram.push_back(FOLLOW_UP_PACKET_TYPE);
    for (std::size_t i = 0; i < count; ++i)
        datagram.insert(datagram.end(), entries[i].begin(), entries[i].end());
    datagram.insert(datagram.end(), FOLLOW_UP_TERMINATOR_SIZE, 0);
    return datagram;
}

std::vector<std::uint8_t> BuildRelayCopy(std::span<const std::uint8_t> datagram,
                                         std::uint32_t senderAddrNetworkOrder) {
    std::vector<std::uint8_t> copy(datagram.begin(), datagram.end());
    // The sender's address is appended as its four bytes in network order.
    const auto octets = Ipv4Octets(senderAddrNetworkOrder);
    copy.insert(copy.end(), octets.begin(), octets.end());
    return copy;
}

std::vector<std::uint8_t> BuildReply(const UnitRecord& record, const std::string& name,
                                     const std::string& description, std::uint8_t packetType) {
    std::vector<std::uint8_t> datagram(REPLY_MAGIC.begin(), REPLY_MAGIC.end());
    datagram.push_back(packetType);
    // The record is written whole, and each string ends with one zero byte, the layout DecodeReply
    // reads back.
    datagram.insert(datagram.end(), record.Bytes().begin(), record.Bytes().end());
    datagram.insert(datagram.end(), name.begin(), name.end());
    datagram.push_back(0);
    datagram.insert(datagram.end(), description.begin(), description.end());
    datagram.push_back(0);
    return datagram;
}

bool IsQuery(std::span<const std::uint8_t> datagram) {
    return HasMagic(datagram, QUERY_MAGIC);
}

std::optional<std::vector<MacTail>> DecodeFollowUp(std::span<const std::uint8_t> datagram) {
    const std::size_t minSize = HEADER_SIZE + FOLLOW_UP_TERMINATOR_SIZE;
    // After the header and the five terminator bytes, only whole two-byte entries may remain.
    // Example: 16 bytes give (16 − 10) / 2 = 3 entries, while 15 bytes are rejected.
    if (!HasMagic(datagram, FOLLOW_UP_MAGIC) || datagram.size() < minSize ||
        (datagram.size() - minSize) % 2 != 0)
        return std::nullopt;
    std::vector<MacTail> entries((datagram.size() - minSize) / 2);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = {datagram[HEADER_SIZE + 2 * i], datagram[HEADER_SIZE + 2 * i + 1]};
    return entries;
}

} // namespace lumvard
