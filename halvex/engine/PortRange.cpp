/*
 * Parses and prints the port range transfers answer from: ParsePortRange trims spaces, splits at
 * the first dash and checks each side with ReadPort, returning the reason through pError.
 */
#include "PortRange.h"

#include <charconv>

namespace {

std::optional<uint16_t> ReadPort(std::string_view strText) {
    unsigned nValue = 0;
    const auto [pEnd, error] =
        std::from_chars(strText.data(), strText.data() + strText.size(), nValue);
    // The whole text must be digits for a value from 1 to 65535: "", "0", "80x" and "70000" all
    // fail.
    if (strText.empty() || error != std::errc() || pEnd != strText.data() + strText.size() ||
        nValue == 0 || nValue > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(nValue);
}

} // namespace

std::optional<PortRange> ParsePortRange(std::string_view strText, std::string* pError) {
    while (!strText.empty() && strText.front() == ' ')
        strText.remove_prefix(1);
    while (!strText.empty() && strText.back() == ' ')
        strText.remove_suffix(1);
    // Blank text gives the default range, first 0, which means any port.
    if (strText.empty())
        return PortRange{};
    const size_t nDash = strText.find('-');
    const std::optional<uint16_t> nFirst = ReadPort(strText.substr(0, nDash));
    const std::optional<uint16_t> nLast =
        nDash == std::string_view::npos ? nFirst : ReadPort(strText.substr(nDash + 1));
    std::string strError;
    if (!nFirst || !nLast)
        strError = "'" + std::string(strText) +
                   "' is not a range of ports like 50000-50099 (ports 1 to 65535)";
    else if (*nFirst > *nLast)
        strError = "the range " + std::string(strText) + " ends before it begins";
    if (!strError.empty()) {
        if (pError)
            *pError = strError;
        return std::nullopt;
    }
    return PortRange{*nFirst, *nLast};
}

std::string PortRangeText(const PortRange& range) {
    return std::to_string(range.nFirst) + "-" + std::to_string(range.nLast);
}
