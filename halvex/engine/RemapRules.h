#pragma once

// The administrator's remap rules: one rule a line, as the common remap files of Linux TFTP
// servers have them. A line holds its operation letters, an egrep-style expression and, for a
// rewrite, a replacement; '#' starts a comment unless written "\#", and "\ " is a blank inside a
// field. The letters:
//   r  rewrite the matched part with the replacement     g  repeat the rule until it matches no
//   more i  match regardless of case                          e  end the rules here when it matches
//   s  start the rules over when it matches              a  refuse the request when it matches
//   G  reads only   P  writes only   4  IPv4 clients only   6  IPv6 clients only
//   ~  the rule acts when the expression does not match (never with r)
// A rewrite without a replacement removes what matched. In a replacement: \0 the whole match, \1 to
// \9 its groups, \i the client's address, \x the address in hexadecimal (C0A80007), \U and \L upper
// or lower case from there on, \E neither,
// "\\", "\ " and "\#" the character itself.

#include "NetAddress.h"
#include "RemapPattern.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RemapRule {
    explicit RemapRule(RemapPattern compiled) : pattern(std::move(compiled)) {}
    RemapPattern pattern;
    std::string strReplacement;
    bool bRewrite = false;
    bool bRepeat = false;
    bool bEnd = false;
    bool bRestart = false;
    bool bRefuse = false;
    bool bReadsOnly = false;
    bool bWritesOnly = false;
    bool bIPv4Only = false;
    bool bIPv6Only = false;
    bool bInverse = false;
    int nLine = 0;
};

struct RemapOutcome {
    enum class Kind {
        Mapped,  // strName is the name to serve (perhaps unchanged)
        Refused, // an abort rule matched: access is denied
        Failed,  // the rules could not finish (a match too costly, a name grown past bounds,
                 // rules that restart each other); strReason says which line
    };
    Kind kind = Kind::Mapped;
    std::string strName;
    std::string strReason;
    // The line of the rule that refused or failed; 0 for none.
    int nLine = 0;
};

class RemapRules {
public:
    // The rules of a whole file; nullopt with the line and what is wrong with it otherwise.
    static std::optional<RemapRules> Parse(std::string_view strText, std::string* pError);
    RemapRules() = default;

    bool Empty() const { return m_rules.empty(); }
    size_t Size() const { return m_rules.size(); }

    RemapOutcome Apply(std::string_view strName, bool bWrite, const NetAddress& client) const;

private:
    std::vector<RemapRule> m_rules;
};

// The fields of one line after comments are cut off: its operation, expression and replacement,
// with their escapes still in place (the expression reads them itself). Empty for a blank line.
std::vector<std::string> RemapLineFields(std::string_view strLine);

// The replacement with its escapes worked out for one match of strSubject.
std::string ExpandReplacement(std::string_view strReplacement, std::string_view strSubject,
                              const RemapMatch& match, const NetAddress& client);
