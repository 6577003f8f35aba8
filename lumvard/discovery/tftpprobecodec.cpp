/*
 * Encodes the two TFTP packets the boot-file check sends, a read request and an error, and decodes
 * the three replies it expects. Numbers are big-endian 16-bit values, and texts end with a zero
 * byte. ParseReply reads the opcode and returns nothing for any other opcode or for fewer than
 * four bytes. A DATA reply keeps its block number and payload length, an ERROR keeps a bounded
 * message, and an OACK keeps only a tsize value written as a plain decimal number.
 */
#include "tftpprobecodec.h"

#include <algorithm>
#include <cctype>

namespace lumvard::tftpprobe {

namespace {

// Longest error message kept from an ERROR packet; any text beyond it is cut.
constexpr std::size_t MAX_ERROR_TEXT = 200;

void PutU16(Datagram& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void PutText(Datagram& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

std::uint16_t GetU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Callers check the range first: ParseReply reads only offsets 0 and 2, after requiring four
    // bytes.
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

bool SameLetters(const std::string& a, const char* b) {
    // Compares without regard to case, so "TSIZE" matches "tsize"; different lengths never match.
    const std::string other(b);
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::uint64_t> ParseSize(const std::string& text) {
    // At most nineteen digits keeps the value below 10^19, which fits in 64 bits, so the loop
    // cannot overflow; "" and "12a" give nothing.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

} // namespace

Datagram BuildReadRequest(const std::string& file, bool askSize) {
    Datagram out;
    PutU16(out, OP_RRQ);
    PutText(out, file);
    PutText(out, "octet");
    // With askSize the request reads: opcode 1, file, 0, "octet", 0, "tsize", 0, "0", 0.
    if (askSize) {
        PutText(out, "tsize");
        PutText(out, "0");
    }
    return out;
}

Datagram BuildError(std::uint16_t code, const std::string& message) {
    Datagram out;
    PutU16(out, OP_ERROR);
    PutU16(out, code);
    PutText(out, message);
    return out;
}

std::optional<Reply> ParseReply(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4)
        return std::nullopt;
    Reply reply;
    switch (GetU16(bytes, 0)) {
    case OP_DATA:
        reply.kind = Reply::Kind::Data;
        reply.block = GetU16(bytes, 2);
        // Everything after the four-byte header is payload, so a 4-byte DATA reply has payload 0.
        reply.payloadSize = bytes.size() - 4;
        return reply;
    case OP_ERROR: {
        reply.kind = Reply::Kind::Error;
        reply.errorCode = GetU16(bytes, 2);
        const auto text = bytes.subspan(4);
        // With no zero byte, the message runs to the end of the datagram.
        const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
        const std::size_t length =
            std::min<std::size_t>(static_cast<std::size_t>(end - text.begin()), MAX_ERROR_TEXT);
        reply.errorMessage.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
        return reply;
    }
    case OP_OACK: {
        reply.kind = Reply::Kind::OptionAck;
        // Pairs of zero-ended texts; an unended last text is dropped.
        std::vector<std::string> texts;
        std::string current;
        // Option texts start right after the two-byte opcode.
        for (std::size_t i = 2; i < bytes.size(); ++i) {
            if (bytes[i] == 0) {
                texts.push_back(current);
                current.clear();
            } else {
                current += static_cast<char>(bytes[i]);
            }
        }
        // A later tsize pair overrides an earlier one, and an invalid value resets tsize to
        // nothing.
        for (std::size_t i = 0; i + 1 < texts.size(); i += 2)
            if (SameLetters(texts[i], "tsize"))
                reply.tsize = ParseSize(texts[i + 1]);
        return reply;
    }
    default:
        return std::nullopt;
    }
}

} // namespace lumvard::tftpprobe
