#pragma once

// One regular expression of a remap rule, in the egrep style the rule files are written in,
// matched against a requested name as bytes. Names come from the network and the expressions
// from an administrator who may write one that backtracks: every match is bounded in the work it
// may do, and a match that reaches the bound is an answer of its own, not a slow success.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RemapMatch {
    enum class Result { Matched, NoMatch, TooCostly };
    Result result = Result::NoMatch;
    // Byte offsets of the whole match and of each group; a group that took no part is empty.
    struct Span {
        size_t nStart = 0;
        size_t nEnd = 0;
        bool bSet = false;
    };
    std::vector<Span> groups;
};

class RemapPattern {
public:
    // nullopt and a reason (with the column where the expression breaks) when it does not compile.
    static std::optional<RemapPattern> Compile(std::string_view strExpression, bool bIgnoreCase,
                                               std::string* pError);
    RemapPattern(RemapPattern&&) noexcept;
    RemapPattern& operator=(RemapPattern&&) noexcept;
    ~RemapPattern();

    // The first match at or after nFrom.
    RemapMatch Match(std::string_view strSubject, size_t nFrom = 0) const;

private:
    struct Compiled;
    explicit RemapPattern(std::unique_ptr<Compiled> pCompiled);
    std::unique_ptr<Compiled> m_pCompiled;
};

// The expression in the syntax the matcher reads: inside a bracket expression an egrep '\' is a
// plain character, so it is escaped; everything else reads the same.
std::string EgrepToPcre(std::string_view strExpression);
