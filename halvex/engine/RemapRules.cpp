/*
 * Parses a rules file line by line into RemapRule objects and applies them in order to a requested
 * name. RemapLineFields splits a line, Parse compiles its expression and reads its letters, and
 * Apply walks the rules with an index that a restart resets, handing matches to Rewrite, which
 * builds text with ExpandReplacement. Apply and Rewrite share one match counter, so the bounds
 * hold across the whole request.
 */
#include "RemapRules.h"

#include <cctype>
#include <cstdio>

namespace {

// Bounds on the work one request may cause: matches in all, repeats of one rule, restarts of the
// list, and the length a name may grow to.
constexpr int MAX_MATCHES = 400;
constexpr int MAX_REPEATS = 256;
constexpr int MAX_RESTARTS = 16;
constexpr size_t MAX_NAME = 1024;

bool IsBlank(char c) {
    // Form feed is not among these, so it stays inside a field.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v';
}

std::string LineError(int nLine, const std::string& strWhat) {
    return "line " + std::to_string(nLine) + ": " + strWhat;
}

// The operation letters of a rule; false with a reason when one is unknown or they clash.
bool ReadOperation(std::string_view strLetters, RemapRule& rule, std::string& strError) {
    // 'i' is accepted here but acted on by Parse; a repeated letter just sets its flag again.
    for (const char c : strLetters) {
        switch (c) {
        case 'r':
            rule.bRewrite = true;
            break;
        case 'g':
            rule.bRepeat = true;
            break;
        case 'e':
            rule.bEnd = true;
            break;
        case 's':
            rule.bRestart = true;
            break;
        case 'a':
            rule.bRefuse = true;
            break;
        case 'G':
            rule.bReadsOnly = true;
            break;
        case 'P':
            rule.bWritesOnly = true;
            break;
        case '4':
            rule.bIPv4Only = true;
            break;
        case '6':
            rule.bIPv6Only = true;
            break;
        case '~':
            rule.bInverse = true;
            break;
        case 'i':
            break;
        default:
            strError = std::string("unknown operation letter '") + c + "'";
            return false;
        }
    }
    if (rule.bInverse && rule.bRewrite) {
        strError = "'~' cannot go with 'r': there is no match to rewrite";
        return false;
    }
    return true;
}

// With both G and P, or both 4 and 6, a rule never applies, since each flag shuts out what the
// other lets in.
bool Applies(const RemapRule& rule, bool bWrite, const NetAddress& client) {
    if ((rule.bReadsOnly && bWrite) || (rule.bWritesOnly && !bWrite))
        return false;
    return !(rule.bIPv4Only && !client.IsIPv4()) && !(rule.bIPv6Only && client.IsIPv4());
}

enum class Case { Keep, Upper, Lower };

void AppendCased(std::string& strOut, std::string_view strText, Case mode) {
    for (const char c : strText) {
        // Only ASCII bytes change case, so bytes of 0x80 and up pass through whatever the locale.
        const auto n = static_cast<unsigned char>(c);
        if (mode == Case::Upper)
            strOut += static_cast<char>(n < 0x80 ? std::toupper(n) : n);
        else if (mode == Case::Lower)
            strOut += static_cast<char>(n < 0x80 ? std::tolower(n) : n);
        else
            strOut += c;
    }
}

RemapOutcome Failure(const RemapRule& rule, const std::string& strWhat) {
    RemapOutcome outcome;
    outcome.kind = RemapOutcome::Kind::Failed;
    outcome.nLine = rule.nLine;
    outcome.strReason = LineError(rule.nLine, strWhat);
    return outcome;
}

} // namespace

std::vector<std::string> RemapLineFields(std::string_view strLine) {
    std::vector<std::string> fields;
    std::string strField;
    bool bInField = false;
    for (size_t i = 0; i < strLine.size(); ++i) {
        const char c = strLine[i];
        if (c == '\\' && i + 1 < strLine.size()) {
            strField += c;
            strField += strLine[++i];
            bInField = true;
        } else if (c == '#') {
            break;
        } else if (IsBlank(c)) {
            if (bInField)
                fields.push_back(std::move(strField));
            strField.clear();
            bInField = false;
        } else {
            strField += c;
            bInField = true;
        }
    }
    if (bInField)
        fields.push_back(std::move(strField));
    return fields;
}

std::optional<RemapRules> RemapRules::Parse(std::string_view strText, std::string* pError) {
    RemapRules rules;
    std::string strError;
    int nLine = 0;
    // The <= lets a last line without a newline be read; after a final newline one more empty line
    // is read and gives no fields, and empty text gives no rules.
    for (size_t nStart = 0; nStart <= strText.size();) {
        size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string_view::npos)
            nEnd = strText.size();
        // Blank and comment lines are counted too, so errors name the file's own lines.
        ++nLine;
        const std::vector<std::string> fields =
            RemapLineFields(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        if (fields.empty())
            continue;
        if (fields.size() < 2 || fields.size() > 3) {
            strError = LineError(nLine, fields.size() < 2 ? "an operation needs an expression"
                                                          : "more than three fields");
            break;
        }
        // Case folding is taken from the raw letters because the expression is compiled before
        // ReadOperation checks them; a line with both a bad expression and a bad letter reports
        // the expression.
        const bool bIgnoreCase = fields[0].find('i') != std::string::npos;
        std::optional<RemapPattern> pattern =
            RemapPattern::Compile(fields[1], bIgnoreCase, &strError);
        if (!pattern) {
            strError = LineError(nLine, "the expression does not compile: " + strError);
            break;
        }
        RemapRule rule(std::move(*pattern));
        rule.nLine = nLine;
        if (!ReadOperation(fields[0], rule, strError)) {
            strError = LineError(nLine, strError);
            break;
        }
        if (fields.size() == 3)
            rule.strReplacement = fields[2];
        rules.m_rules.push_back(std::move(rule));
    }
    // The first bad line stops parsing, and none of the rules read so far are returned.
    if (!strError.empty()) {
        if (pError)
            *pError = strError;
        return std::nullopt;
    }
    return rules;
}

std::string ExpandReplacement(std::string_view strReplacement, std::string_view strSubject,
                              const RemapMatch& match, const NetAddress& client) {
    std::string strOut;
    Case mode = Case::Keep;
    for (size_t i = 0; i < strReplacement.size(); ++i) {
        const char c = strReplacement[i];
        // A backslash at the end of the replacement is copied as itself.
        if (c != '\\' || i + 1 == strReplacement.size()) {
            AppendCased(strOut, std::string_view(&c, 1), mode);
            continue;
        }
        const char cEscape = strReplacement[++i];
        // A group beyond the pattern's count, or one that took no part in the match, expands to
        // nothing.
        if (cEscape >= '0' && cEscape <= '9') {
            const size_t nGroup = static_cast<size_t>(cEscape - '0');
            if (nGroup < match.groups.size() && match.groups[nGroup].bSet) {
                const RemapMatch::Span& span = match.groups[nGroup];
                AppendCased(strOut, strSubject.substr(span.nStart, span.nEnd - span.nStart), mode);
            }
        } else if (cEscape == 'i') {
            AppendCased(strOut, AddressText(client), mode);
        } else if (cEscape == 'x') {
            AppendCased(strOut, HexAddressText(client), mode);
        } else if (cEscape == 'U' || cEscape == 'L' || cEscape == 'E') {
            mode = cEscape == 'U' ? Case::Upper : cEscape == 'L' ? Case::Lower : Case::Keep;
        } else {
            AppendCased(strOut, std::string_view(&cEscape, 1), mode);
        }
    }
    return strOut;
}

namespace {

// Rewrites the matched part of strName, again and again for a repeating rule; false with a
// reason when the rule runs past the bounds.
bool Rewrite(const RemapRule& rule, RemapMatch match, std::string& strName,
             const NetAddress& client, int& nMatches, std::string& strWhy) {
    // Called only with a match that succeeded, so groups[0] is set. Each turn replaces the matched
    // span, whose offsets refer to the name before this rewrite, then matches the new name from
    // its start.
    for (int nRepeat = 0;; ++nRepeat) {
        const RemapMatch::Span whole = match.groups[0];
        strName = strName.substr(0, whole.nStart) +
                  ExpandReplacement(rule.strReplacement, strName, match, client) +
                  strName.substr(whole.nEnd);
        if (strName.size() > MAX_NAME) {
            strWhy = "the name grows past " + std::to_string(MAX_NAME) + " bytes";
            return false;
        }
        if (!rule.bRepeat)
            return true;
        // A rule that always matches stops here: the check at nRepeat 256 comes after the 257th
        // rewrite, so the reason says 257. nMatches is the same counter Apply adds to.
        if (nRepeat == MAX_REPEATS || ++nMatches > MAX_MATCHES) {
            strWhy = "the rule still matches after " + std::to_string(nRepeat + 1) + " rewrites";
            return false;
        }
        match = rule.pattern.Match(strName);
        if (match.result == RemapMatch::Result::TooCostly) {
            strWhy = "matching the name takes too long";
            return false;
        }
        if (match.result == RemapMatch::Result::NoMatch)
            return true;
    }
}

} // namespace

RemapOutcome RemapRules::Apply(std::string_view strName, bool bWrite,
                               const NetAddress& client) const {
    RemapOutcome outcome;
    outcome.strName = strName;
    int nMatches = 0;
    int nRestarts = 0;
    for (size_t n = 0; n < m_rules.size();) {
        const RemapRule& rule = m_rules[n];
        if (!Applies(rule, bWrite, client)) {
            ++n;
            continue;
        }
        // Counts every rule tried for this request, across restarts, against the same bound as the
        // repeats in Rewrite.
        if (++nMatches > MAX_MATCHES)
            return Failure(rule, "more than " + std::to_string(MAX_MATCHES) + " matches");
        const RemapMatch match = rule.pattern.Match(outcome.strName);
        if (match.result == RemapMatch::Result::TooCostly)
            return Failure(rule, "matching the name takes too long");
        // A plain rule acts on a match and a '~' rule on no match: for a '~' rule NoMatch gives
        // false == true, so it does not skip.
        if ((match.result == RemapMatch::Result::Matched) == rule.bInverse) {
            ++n;
            continue;
        }
        std::string strWhy;
        if (rule.bRewrite && !Rewrite(rule, match, outcome.strName, client, nMatches, strWhy))
            return Failure(rule, strWhy);
        // Refusing is checked after any rewrite, and ending and restarting after that, so an 'ra'
        // rule refuses whatever the rewrite produced.
        if (rule.bRefuse) {
            outcome.kind = RemapOutcome::Kind::Refused;
            outcome.nLine = rule.nLine;
            outcome.strReason = LineError(rule.nLine, "a rule refuses this name");
            return outcome;
        }
        if (rule.bEnd)
            break;
        if (rule.bRestart) {
            // The seventeenth restart fails the request.
            if (++nRestarts > MAX_RESTARTS)
                return Failure(rule, "the rules started over more than " +
                                         std::to_string(MAX_RESTARTS) + " times");
            n = 0;
            continue;
        }
        ++n;
    }
    // Running past the last rule leaves kind Mapped with the name as rewritten so far.
    return outcome;
}
