#pragma once

// The few TFTP packets a boot-file check sends and reads: a read request (with or without the
// tsize option), an error that stops the transfer, and the server's DATA, OACK and ERROR.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumvard::tftpprobe {

inline constexpr std::uint16_t OP_RRQ = 1;
inline constexpr std::uint16_t OP_DATA = 3;
inline constexpr std::uint16_t OP_ERROR = 5;
inline constexpr std::uint16_t OP_OACK = 6;
inline constexpr std::uint16_t ERROR_NOT_DEFINED = 0;
inline constexpr std::uint16_t ERROR_FILE_NOT_FOUND = 1;
inline constexpr std::uint16_t ERROR_OPTIONS_REFUSED = 8;
inline constexpr std::size_t BLOCK_SIZE = 512;

using Datagram = std::vector<std::uint8_t>;

// RRQ "file" octet, with "tsize" "0" when `askSize`. The file name goes byte for byte.
Datagram BuildReadRequest(const std::string& file, bool askSize);
Datagram BuildError(std::uint16_t code, const std::string& message);

struct Reply {
    enum class Kind { Data, OptionAck, Error } kind = Kind::Data;
    std::uint16_t block = 0;            // DATA
    std::size_t payloadSize = 0;        // DATA
    std::optional<std::uint64_t> tsize; // OACK, when it names a valid tsize
    std::uint16_t errorCode = 0;        // ERROR
    std::string errorMessage;           // ERROR, up to its zero byte or the end, at most 200 bytes
};

// Nothing for anything a server does not send a reader: a short datagram, another opcode.
std::optional<Reply> ParseReply(std::span<const std::uint8_t> bytes);

} // namespace lumvard::tftpprobe
