/*
 * Turns a MAC written with colons or hyphens into lower case with colons, and rejects any other
 * length, mixed separators or a character that is not a hex digit.
 */
#include "MacText.h"

#include <cctype>

std::optional<std::string> NormalMacText(std::string_view strText) {
    if (strText.size() != 17)
        return std::nullopt;
    const char cSeparator = strText[2];
    if (cSeparator != ':' && cSeparator != '-')
        return std::nullopt;
    std::string strMac;
    for (size_t i = 0; i < strText.size(); ++i) {
        const char c = strText[i];
        // Every third place from index 2 must repeat the first separator: "52-54-00-12-34-56"
        // becomes "52:54:00:12:34:56".
        if (i % 3 == 2) {
            if (c != cSeparator)
                return std::nullopt;
            strMac += ':';
        } else {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            strMac += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return strMac;
}
