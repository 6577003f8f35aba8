/*
 * Checks requested names and turns them into paths and status text. Control bytes are detected or
 * escaped, and '\' is folded into '/'. Any '..' component makes a name unusable, so
 * BuildTransferPath yields an empty path, which callers take as a refusal.
 */
#include "TftpNames.h"

#include <cstdio>

bool HasControlBytes(std::string_view strText) {
    for (const char c : strText) {
        const auto n = static_cast<unsigned char>(c);
        if (n < 0x20 || n == 0x7F)
            return true;
    }
    return false;
}

std::string EscapeControlBytes(std::string_view strText) {
    std::string strOut;
    strOut.reserve(strText.size());
    for (const char c : strText) {
        const auto n = static_cast<unsigned char>(c);
        if (n < 0x20 || n == 0x7F) {
            char escaped[5];
            // Each escape is four characters plus the terminating zero, so 0x1B becomes \x1b and
            // exactly fills the 5-byte buffer.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", n);
            strOut += escaped;
        } else {
            strOut += c;
        }
    }
    return strOut;
}

bool IsBlankDirectory(std::string_view strDir) {
    // Only ASCII whitespace counts as blank, and an empty text has nothing to find, so it is blank
    // too.
    return strDir.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

std::optional<std::string> TransferRelativeName(std::string_view strName) {
    std::string strFile(strName);
    for (char& c : strFile) {
        if (c == '\\')
            c = '/';
    }
    // Walks the '/'-separated components, with the last one running to the end, so "a/.." and
    // "..\b" are both caught while "a..b" passes.
    for (size_t nStart = 0;;) {
        const size_t nEnd = strFile.find('/', nStart);
        const std::string_view component = std::string_view(strFile).substr(
            nStart, nEnd == std::string::npos ? nEnd : nEnd - nStart);
        if (component == "..")
            return std::nullopt;
        if (nEnd == std::string::npos)
            break;
        nStart = nEnd + 1;
    }
    return strFile;
}

std::string BuildTransferPath(const std::string& strDir, std::string_view strName) {
    const std::optional<std::string> strFile = TransferRelativeName(strName);
    if (!strFile)
        return {};
    return strDir + '/' + *strFile;
}

std::string FormatPeer(const TftpPeer& peer) {
    const std::string strAddress = AddressText(peer.address, peer.nInterface);
    if (peer.address.IsIPv4())
        return strAddress + ':' + std::to_string(peer.nPort);
    return '[' + strAddress + "]:" + std::to_string(peer.nPort);
}
