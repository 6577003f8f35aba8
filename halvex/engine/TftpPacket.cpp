#include "TftpPacket.h"

#include <algorithm>
#include <cstring>

namespace {

void PutU16(uint8_t* p, uint16_t nValue) {
    p[0] = static_cast<uint8_t>(nValue >> 8);
    p[1] = static_cast<uint8_t>(nValue & 0xFF);
}

uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// A text runs up to its zero byte; one without a zero byte inside the datagram ends with it.
std::string_view TextAt(std::span<const uint8_t> buffer, size_t nOffset, size_t nLength) {
    if (nOffset >= nLength)
        return {};
    const auto* pBegin = reinterpret_cast<const char*>(buffer.data() + nOffset);
    const size_t nMax = nLength - nOffset;
    const void* pZero = std::memchr(pBegin, 0, nMax);
    const size_t nSize =
        pZero ? static_cast<size_t>(static_cast<const char*>(pZero) - pBegin) : nMax;
    return {pBegin, nSize};
}

} // namespace

size_t BuildAckPacket(std::span<uint8_t> out, uint16_t nBlock) {
    PutU16(out.data(), TFTP_ACK);
    PutU16(out.data() + 2, nBlock);
    return TFTP_HEADER_SIZE;
}

size_t BuildErrorPacket(std::span<uint8_t> out, uint16_t nCode, std::string_view strText) {
    const size_t nText = std::min(strText.size(), TFTP_MAX_ERROR_TEXT);
    std::fill_n(out.data(), TFTP_ERROR_PACKET_SIZE, uint8_t{0});
    PutU16(out.data(), TFTP_ERROR);
    PutU16(out.data() + 2, nCode);
    std::memcpy(out.data() + TFTP_HEADER_SIZE, strText.data(), nText);
    return TFTP_ERROR_PACKET_SIZE;
}

size_t BuildErrorTextPacket(std::span<uint8_t> out, uint16_t nCode, std::string_view strText) {
    const size_t nText = std::min({strText.size(), TFTP_MAX_LONG_ERROR_TEXT,
                                   out.size() - TFTP_HEADER_SIZE - 1});
    PutU16(out.data(), TFTP_ERROR);
    PutU16(out.data() + 2, nCode);
    std::memcpy(out.data() + TFTP_HEADER_SIZE, strText.data(), nText);
    out[TFTP_HEADER_SIZE + nText] = 0;
    return TFTP_HEADER_SIZE + nText + 1;
}

DecodedDatagram DecodeDatagram(TftpReceiveBuffer& buffer, size_t nLength) {
    return DecodeDatagram(std::span<uint8_t>(buffer), nLength);
}

DecodedDatagram DecodeDatagram(std::span<uint8_t> buffer, size_t nLength) {
    nLength = std::clamp<size_t>(nLength, 1, buffer.size() - TFTP_FILL_SIZE);
    // The fill goes in first, so a one-byte datagram reads 0xAA as its opcode's low byte.
    std::fill_n(buffer.data() + nLength, TFTP_FILL_SIZE, TFTP_FILL_BYTE);

    DecodedDatagram datagram;
    datagram.nOpcode = GetU16(buffer.data());
    datagram.nBlock = GetU16(buffer.data() + 2);
    datagram.nErrorCode = datagram.nBlock;
    datagram.strFileName = TextAt(buffer, 2, nLength);
    datagram.strErrorText = TextAt(buffer, TFTP_HEADER_SIZE, nLength);
    if (nLength > TFTP_HEADER_SIZE)
        datagram.data = {buffer.data() + TFTP_HEADER_SIZE, nLength - TFTP_HEADER_SIZE};
    return datagram;
}
