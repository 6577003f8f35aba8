#pragma once

// The datagrams of the TFTP subset: building the packets that the server sends and decoding
// every packet that it receives. Knows only bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr uint16_t TFTP_PORT = 69;

inline constexpr uint16_t TFTP_RRQ = 1;
inline constexpr uint16_t TFTP_WRQ = 2;
inline constexpr uint16_t TFTP_DATA = 3;
inline constexpr uint16_t TFTP_ACK = 4;
inline constexpr uint16_t TFTP_ERROR = 5;

inline constexpr size_t TFTP_BLOCK_SIZE = 512;
inline constexpr size_t TFTP_HEADER_SIZE = 4;
inline constexpr size_t TFTP_MAX_DATA_PACKET = TFTP_HEADER_SIZE + TFTP_BLOCK_SIZE;
inline constexpr size_t TFTP_MAX_DATAGRAM = 1024;
inline constexpr size_t TFTP_OPCODE_SIZE = 2;
inline constexpr size_t TFTP_RECEIVE_BUFFER = TFTP_MAX_DATAGRAM;
inline constexpr size_t TFTP_ERROR_PACKET_SIZE = 24;
inline constexpr size_t TFTP_MAX_ERROR_TEXT = TFTP_ERROR_PACKET_SIZE - TFTP_HEADER_SIZE - 1;

inline constexpr uint16_t TFTP_ERR_UNDEFINED = 0;
inline constexpr uint16_t TFTP_ERR_NOT_FOUND = 1;
inline constexpr uint16_t TFTP_ERR_WRITE_DENIED = 2;
inline constexpr uint16_t TFTP_ERR_OPEN_FAILED = 3;
inline constexpr uint16_t TFTP_ERR_DISK_FULL = 3;
inline constexpr uint16_t TFTP_ERR_ILLEGAL = 4;
inline constexpr uint16_t TFTP_ERR_ACCESS = 2;
inline constexpr uint16_t TFTP_ERR_FILE_EXISTS = 6;
// Longest text of an ERROR packet built with BuildErrorTextPacket.
inline constexpr size_t TFTP_MAX_LONG_ERROR_TEXT = 200;

using TftpReceiveBuffer = std::array<uint8_t, TFTP_RECEIVE_BUFFER>;
// Only a DATA packet of a transfer that negotiated a larger block size may be longer than 1024
// bytes: up to 4 + 65464.
inline constexpr size_t TFTP_MAX_LONG_DATAGRAM = TFTP_HEADER_SIZE + 65464;
using TftpLongReceiveBuffer = std::array<uint8_t, TFTP_MAX_LONG_DATAGRAM>;

// What keeps a datagram from being read whole.
enum class DatagramFault : uint8_t {
    None,
    NoOpcode,     // shorter than an opcode: nothing is known of it
    Short,        // a DATA, ACK or ERROR without its block number or error code
    Unterminated, // a request whose file name or mode has no zero byte after it
};

// The fields of one datagram, each read only from the bytes received and only for the opcodes
// that have it. Views point into the datagram.
struct DecodedDatagram {
    DatagramFault fault = DatagramFault::None;
    uint16_t nOpcode = 0;
    // A request's name, also of an unterminated one (as far as it goes), for the refusal.
    std::string_view strFileName;
    std::string_view strMode;
    uint16_t nBlock = 0;
    uint16_t nErrorCode = 0;
    // Up to its zero byte, or to the datagram's end.
    std::string_view strErrorText;
    std::span<const uint8_t> data;
};

// Writes the 4-byte ACK; returns 4.
size_t BuildAckPacket(std::span<uint8_t> out, uint16_t nBlock);
// Writes the 24-byte ERROR packet with zero fill (text cut at 19 characters); returns 24.
size_t BuildErrorPacket(std::span<uint8_t> out, uint16_t nCode, std::string_view strText);

// Writes an ERROR packet as long as its text needs (text cut at 200 characters), for the refusals
// whose reason does not fit the fixed 24 bytes; returns its length.
size_t BuildErrorTextPacket(std::span<uint8_t> out, uint16_t nCode, std::string_view strText);

// Reads the datagram's bytes and nothing after them; any length, none included.
DecodedDatagram DecodeDatagram(std::span<const uint8_t> datagram);
