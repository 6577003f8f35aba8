#pragma once

// Option negotiation (RFC 2347) for blksize (RFC 2348), tsize and timeout (RFC 2349) and
// windowsize (RFC 7440): reading the options of a request, choosing what the server accepts, and
// the OACK that tells the client. Knows only bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint16_t TFTP_OACK = 6;
inline constexpr uint16_t TFTP_ERR_OPTION = 8;

inline constexpr uint32_t TFTP_MIN_BLOCK_OPTION = 8;
inline constexpr uint32_t TFTP_MAX_BLOCK_OPTION = 65464;
inline constexpr uint32_t TFTP_MIN_TIMEOUT_OPTION = 1;
inline constexpr uint32_t TFTP_MAX_TIMEOUT_OPTION = 255;
// A larger window is answered with this one: a burst of more blocks than this only overruns the
// receive buffers of the client or of this server, and the window is sent again when it does.
inline constexpr uint32_t TFTP_MAX_WINDOW_OPTION = 64;

struct RequestOption {
    std::string_view strName;
    std::string_view strValue;
};

// The options after a request's file name and mode, as the client sent them; the views point
// into the datagram.
struct RequestOptions {
    // A name without its value, or a text without its closing zero byte.
    bool bMalformed = false;
    std::vector<RequestOption> options;
};

// request is a whole RRQ or WRQ datagram. Zero bytes after the last option are padding, which
// some boot ROMs add.
RequestOptions ReadRequestOptions(std::span<const uint8_t> request);

// What the server agreed to; a transfer without any acknowledged option runs the plain protocol.
struct NegotiatedOptions {
    uint32_t nBlockSize = 512;
    uint32_t nWindowSize = 1;
    uint32_t nTimeoutSeconds = 0; // 0: the server's own resend timer
    // The options acknowledged, in the order asked and spelt as asked, with the values chosen.
    std::vector<std::pair<std::string, std::string>> acknowledged;

    bool Any() const { return !acknowledged.empty(); }
};

// Unknown options and values out of range are left out of the answer. nMaxBlockSize is what the
// path to the client allows (at most 65464); nFileSize answers tsize in a read request (except for
// an empty file), while a write request's tsize is acknowledged as sent.
// nMaxWindow of 1 leaves windowsize out of the answer.
NegotiatedOptions NegotiateOptions(const RequestOptions& requested, bool bWrite, uint64_t nFileSize,
                                   uint32_t nMaxBlockSize,
                                   uint32_t nMaxWindow = TFTP_MAX_WINDOW_OPTION);

// Option names compare without regard to case.
bool SameOptionName(std::string_view strName, std::string_view strOption);

// The tsize a request announced (a write request's size of the file to come), if any.
std::optional<uint64_t> RequestedTransferSize(const RequestOptions& requested);

// The OACK datagram of the acknowledged options.
std::vector<uint8_t> BuildOackPacket(const NegotiatedOptions& negotiated);

// The four header bytes of a DATA packet, for blocks that are read straight into a buffer.
void PutDataHeader(uint8_t* pOut, uint16_t nBlock);
