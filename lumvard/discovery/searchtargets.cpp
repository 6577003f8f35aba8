/*
 * Parses and checks the search targets typed by the user. SplitTargets cuts the text into entries,
 * and ParseDottedIpv4 reads each one as a strict dotted address. Resolve then sorts the entries
 * into reachable addresses and refusals with reasons, asking the route lookup given at
 * construction. Note turns the refusals into one sentence each.
 */
#include "searchtargets.h"

#include "unitrecord.h"

#include <algorithm>

namespace lumvard {

std::optional<std::uint32_t> ParseDottedIpv4(std::string_view text) {
    std::uint8_t octets[4] = {};
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        // Each octet reads at most three digits, so in "1234.0.0.1" reading stops after "123" and
        // the dot check then fails on the '4'.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3)
            value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
        // Rejects an empty octet, a value above 255 and a leading zero: "0255" fails, while a lone
        // "0" passes.
        if (pos == start || value > 255 || (pos - start > 1 && text[start] == '0'))
            return std::nullopt;
        octets[i] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size())
        return std::nullopt;
    return Ipv4FromOctets(octets[0], octets[1], octets[2], octets[3]);
}

std::vector<std::string> SplitTargets(std::string_view text) {
    std::vector<std::string> targets;
    std::string current;
    for (const char c : text) {
        if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // Consecutive separators yield no empty entries, so "a,, b" gives two targets.
            if (!current.empty())
                targets.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        targets.push_back(std::move(current));
    return targets;
}

void SearchTargets::Resolve(const std::vector<std::string>& targets) {
    // Both lists are rebuilt on every call, so a target refused before is checked again.
    m_reachable.clear();
    m_refused.clear();
    for (const std::string& target : targets) {
        const auto address = ParseDottedIpv4(target);
        if (!address) {
            m_refused.push_back({target, "it is not an address such as 10.20.0.255"});
            continue;
        }
        // A repeat of an address already found reachable is skipped without a lookup or a refusal.
        if (std::find(m_reachable.begin(), m_reachable.end(), *address) != m_reachable.end())
            continue;
        const RouteAnswer route = m_route ? m_route(*address) : RouteAnswer{};
        if (!route.routed) {
            // The lookup's error text, when present, is added in parentheses to the reason.
            m_refused.push_back(
                {target, "there is no route to it from any adapter" +
                             (route.error.empty() ? std::string() : " (" + route.error + ")")});
            continue;
        }
        m_reachable.push_back(*address);
    }
}

std::string SearchTargets::Note() const {
    std::string note;
    for (const Refused& refused : m_refused)
        note += (note.empty() ? "" : " ") + std::string("Search target ") + refused.target +
                " is not searched: " + refused.why + ".";
    return note;
}

} // namespace lumvard
