/*
 * Encodes the ACK and ERROR packets the server sends and decodes every received datagram into a
 * DecodedDatagram. Decoding reads only the bytes present, and the opcode picks which fields are
 * filled. Every text is found by a bounded search for its zero byte, so a missing terminator gives
 * a fault or a truncated view rather than a read past the end.
 */
#include "TftpPacket.h"

#include <algorithm>
#include <cstring>

namespace {

void PutU16(uint8_t* p, uint16_t nValue) {
    p[0] = static_cast<uint8_t>(nValue >> 8);
    p[1] = static_cast<uint8_t>(nValue & 0xFF);
}

uint16_t GetU16(const uint8_t* p) {
    // Big-endian: the bytes 0x00 0x04 read as 4.
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// The text at nOffset up to its zero byte; bTerminated tells whether one came before the end.
std::string_view TextAt(std::span<const uint8_t> datagram, size_t nOffset, bool& bTerminated) {
    bTerminated = false;
    if (nOffset >= datagram.size())
        return {};
    const auto* pBegin = reinterpret_cast<const char*>(datagram.data() + nOffset);
    const size_t nMax = datagram.size() - nOffset;
    const void* pZero = std::memchr(pBegin, 0, nMax);
    bTerminated = pZero != nullptr;
    const size_t nSize =
        pZero ? static_cast<size_t>(static_cast<const char*>(pZero) - pBegin) : nMax;
    return {pBegin, nSize};
}

void DecodeRequest(std::span<const uint8_t> datagram, DecodedDatagram& decoded) {
    bool bNameEnds = false;
    bool bModeEnds = false;
    decoded.strFileName = TextAt(datagram, TFTP_OPCODE_SIZE, bNameEnds);
    if (bNameEnds)
        decoded.strMode =
            TextAt(datagram, TFTP_OPCODE_SIZE + decoded.strFileName.size() + 1, bModeEnds);
    if (!bNameEnds || !bModeEnds)
        decoded.fault = DatagramFault::Unterminated;
}

} // namespace

size_t BuildAckPacket(std::span<uint8_t> out, uint16_t nBlock) {
    PutU16(out.data(), TFTP_ACK);
    PutU16(out.data() + 2, nBlock);
    return TFTP_HEADER_SIZE;
}

size_t BuildErrorPacket(std::span<uint8_t> out, uint16_t nCode, std::string_view strText) {
    const size_t nText = std::min(strText.size(), TFTP_MAX_ERROR_TEXT);
    // Zero fill leaves at least one zero after a text of at most 19 bytes, so the text is always
    // terminated.
    std::fill_n(out.data(), TFTP_ERROR_PACKET_SIZE, uint8_t{0});
    PutU16(out.data(), TFTP_ERROR);
    PutU16(out.data() + 2, nCode);
    std::memcpy(out.data() + TFTP_HEADER_SIZE, strText.data(), nText);
    return TFTP_ERROR_PACKET_SIZE;
}

size_t BuildErrorTextPacket(std::span<uint8_t> out, uint16_t nCode, std::string_view strText) {
    const size_t nText =
        std::min({strText.size(), TFTP_MAX_LONG_ERROR_TEXT, out.size() - TFTP_HEADER_SIZE - 1});
    PutU16(out.data(), TFTP_ERROR);
    PutU16(out.data() + 2, nCode);
    std::memcpy(out.data() + TFTP_HEADER_SIZE, strText.data(), nText);
    // The closing zero is written explicitly, because the buffer is not cleared first.
    out[TFTP_HEADER_SIZE + nText] = 0;
    return TFTP_HEADER_SIZE + nText + 1;
}

DecodedDatagram DecodeDatagram(std::span<const uint8_t> datagram) {
    DecodedDatagram decoded;
    if (datagram.size() < TFTP_OPCODE_SIZE) {
        decoded.fault = DatagramFault::NoOpcode;
        return decoded;
    }
    decoded.nOpcode = GetU16(datagram.data());
    switch (decoded.nOpcode) {
    case TFTP_RRQ:
    case TFTP_WRQ:
        DecodeRequest(datagram, decoded);
        break;
    case TFTP_DATA:
    case TFTP_ACK:
    case TFTP_ERROR: {
        if (datagram.size() < TFTP_HEADER_SIZE) {
            decoded.fault = DatagramFault::Short;
            break;
        }
        decoded.nBlock = GetU16(datagram.data() + 2);
        // The same two bytes hold a block number for ACK and DATA and an error code for ERROR, so
        // both fields get the value and callers pick one by opcode.
        decoded.nErrorCode = decoded.nBlock;
        decoded.data = datagram.subspan(TFTP_HEADER_SIZE);
        bool bTerminated = false;
        if (decoded.nOpcode == TFTP_ERROR)
            decoded.strErrorText = TextAt(datagram, TFTP_HEADER_SIZE, bTerminated);
        break;
    }
    default:
        break;
    }
    return decoded;
}
