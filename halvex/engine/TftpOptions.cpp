/*
 * Parses the option pairs that follow a request's name and mode, picks the values the server
 * grants, and writes them back as an OACK. ReadRequestOptions yields views into the datagram, and
 * NegotiateOptions turns them into owned name and value strings. BuildOackPacket then serialises
 * those strings. The views stay valid only while the datagram does.
 */
#include "TftpOptions.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// The text at nAt up to its zero byte; nothing when the datagram ends before one.
std::optional<std::string_view> TextAt(std::span<const uint8_t> bytes, size_t& nAt) {
    if (nAt >= bytes.size())
        return std::nullopt;
    const auto* pBegin = reinterpret_cast<const char*>(bytes.data() + nAt);
    const void* pZero = std::memchr(pBegin, 0, bytes.size() - nAt);
    if (!pZero)
        return std::nullopt;
    const size_t nSize = static_cast<size_t>(static_cast<const char*>(pZero) - pBegin);
    // Moves the cursor past the zero byte, so the next call starts at the following text.
    nAt += nSize + 1;
    return std::string_view(pBegin, nSize);
}

bool IsPadding(std::span<const uint8_t> rest) {
    return std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; });
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Setting bit 0x20 folds ASCII capitals onto lower case, so "BLKSIZE" matches
               // "blksize".
               return (x | 0x20) == (y | 0x20);
           });
}

// Decimal digits only; nothing for a sign, a blank, an empty text or a value past 64 bits.
std::optional<uint64_t> NumberOf(std::string_view strValue) {
    // Nineteen digits at most: the largest, 9999999999999999999, is below 2^64 (about 1.8e19), so
    // the loop cannot overflow.
    if (strValue.empty() || strValue.size() > 19)
        return std::nullopt;
    uint64_t nValue = 0;
    for (char c : strValue) {
        if (c < '0' || c > '9')
            return std::nullopt;
        nValue = nValue * 10 + static_cast<uint64_t>(c - '0');
    }
    return nValue;
}

void PutU16(uint8_t* p, uint16_t nValue) {
    p[0] = static_cast<uint8_t>(nValue >> 8);
    p[1] = static_cast<uint8_t>(nValue & 0xFF);
}

} // namespace

RequestOptions ReadRequestOptions(std::span<const uint8_t> request) {
    RequestOptions result;
    // Offset 2 skips the opcode, and the two reads step past the file name and the mode.
    size_t nAt = 2;
    // A request whose name or mode runs to the datagram's end has no options.
    if (!TextAt(request, nAt) || !TextAt(request, nAt))
        return result;
    // Trailing zero bytes end the list. A zero byte followed by more text is instead read as an
    // empty name and refused below.
    while (nAt < request.size() && !IsPadding(request.subspan(nAt))) {
        const std::optional<std::string_view> strName = TextAt(request, nAt);
        const std::optional<std::string_view> strValue =
            strName ? TextAt(request, nAt) : std::nullopt;
        if (!strName || strName->empty() || !strValue) {
            result.bMalformed = true;
            // A malformed list yields no options, so nothing partial is negotiated.
            result.options.clear();
            return result;
        }
        result.options.push_back({*strName, *strValue});
    }
    return result;
}

bool SameOptionName(std::string_view strName, std::string_view strOption) {
    return SameName(strName, strOption);
}

std::optional<uint64_t> RequestedTransferSize(const RequestOptions& requested) {
    for (const RequestOption& option : requested.options) {
        if (SameName(option.strName, "tsize"))
            return NumberOf(option.strValue);
    }
    return std::nullopt;
}

NegotiatedOptions NegotiateOptions(const RequestOptions& requested, bool bWrite, uint64_t nFileSize,
                                   uint32_t nMaxBlockSize, uint32_t nMaxWindow) {
    NegotiatedOptions result;
    bool bBlockSize = false, bTsize = false, bTimeout = false, bWindow = false;
    // Clamping first keeps a path limit below 8 from undercutting the minimum: a limit of 4 still
    // allows blocks of 8, and a limit above 65464 is held at 65464.
    const uint32_t nBlockCeiling =
        std::clamp(nMaxBlockSize, TFTP_MIN_BLOCK_OPTION, TFTP_MAX_BLOCK_OPTION);
    for (const RequestOption& option : requested.options) {
        // A non-numeric value drops the option without marking it seen, so a later valid repeat of
        // the same name can still be taken.
        const std::optional<uint64_t> nValue = NumberOf(option.strValue);
        if (!nValue)
            continue;
        std::string strAnswer;
        // A repeated option counts once, as first asked.
        if (SameName(option.strName, "blksize") && !bBlockSize) {
            if (*nValue < TFTP_MIN_BLOCK_OPTION)
                continue;
            // A request for 1468 on a path limited to 1432 is granted as 1432, and the answer
            // carries the reduced value.
            result.nBlockSize = static_cast<uint32_t>(std::min<uint64_t>(*nValue, nBlockCeiling));
            strAnswer = std::to_string(result.nBlockSize);
            bBlockSize = true;
        } else if (SameName(option.strName, "tsize") && !bTsize) {
            // curl takes a tsize of 0 for a broken answer and fails the download: an empty
            // file's size is left out, and its client learns it from the one empty block.
            if (!bWrite && nFileSize == 0)
                continue;
            // A write echoes the size the client announced, while a read reports the file's own
            // size.
            strAnswer = std::to_string(bWrite ? *nValue : nFileSize);
            bTsize = true;
        } else if (SameName(option.strName, "timeout") && !bTimeout) {
            if (*nValue < TFTP_MIN_TIMEOUT_OPTION || *nValue > TFTP_MAX_TIMEOUT_OPTION)
                continue;
            result.nTimeoutSeconds = static_cast<uint32_t>(*nValue);
            strAnswer = std::to_string(result.nTimeoutSeconds);
            bTimeout = true;
        } else if (SameName(option.strName, "windowsize") && !bWindow) {
            if (*nValue < 1 || *nValue > 65535 || nMaxWindow <= 1)
                continue;
            // A window of 128 asked with nMaxWindow 64 is granted as 64.
            result.nWindowSize =
                static_cast<uint32_t>(std::min<uint64_t>(*nValue, nMaxWindow));
            strAnswer = std::to_string(result.nWindowSize);
            bWindow = true;
        } else {
            continue;
        }
        // The name is copied as the client spelt it, so the OACK echoes its case.
        result.acknowledged.emplace_back(std::string(option.strName), std::move(strAnswer));
    }
    return result;
}

std::vector<uint8_t> BuildOackPacket(const NegotiatedOptions& negotiated) {
    // Two bytes for the opcode come first, then each name and value followed by its zero byte.
    std::vector<uint8_t> packet(2);
    PutU16(packet.data(), TFTP_OACK);
    for (const auto& [strName, strValue] : negotiated.acknowledged) {
        packet.insert(packet.end(), strName.begin(), strName.end());
        packet.push_back(0);
        packet.insert(packet.end(), strValue.begin(), strValue.end());
        packet.push_back(0);
    }
    return packet;
}

void PutDataHeader(uint8_t* pOut, uint16_t nBlock) {
    // 3 is the DATA opcode; like every field, the block number is written big-endian.
    PutU16(pOut, 3);
    PutU16(pOut + 2, nBlock);
}
