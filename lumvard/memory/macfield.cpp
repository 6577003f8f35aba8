/*
 * ParseMacField trims blanks and reads six hex pairs at fixed offsets, with the separator set by
 * the third character. FormatMacField writes lower case with ':', so a MAC that is read and then
 * written comes back in that one form.
 */
#include "macfield.h"

#include <cstdio>

namespace lumvard {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string FormatMacField(const MacAddress& mac) {
    // Holds 17 characters plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::optional<MacAddress> ParseMacField(std::string_view text) {
    text = Trimmed(text);
    if (text.size() != 17)
        return std::nullopt;
    const char separator = text[2];
    if (separator != ':' && separator != '-')
        return std::nullopt;
    MacAddress mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const int nHigh = HexDigit(text[i * 3]);
        const int nLow = HexDigit(text[i * 3 + 1]);
        // Every separator must match the first one: "AA-bb-CC-dd-EE-ff" reads, but
        // "aa:bb-cc:dd:ee:ff" does not.
        if (nHigh < 0 || nLow < 0 || (i < 5 && text[i * 3 + 2] != separator))
            return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(nHigh << 4 | nLow);
    }
    return mac;
}

} // namespace lumvard
