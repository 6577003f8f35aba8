/*
 * Translates an egrep-style expression into PCRE2 syntax, compiles it as bytes and matches it
 * under fixed match, depth and heap limits. Compile puts the code and its match context into a
 * Compiled held by unique_ptr; Match makes its own match data on each call and maps PCRE2's result
 * onto Matched, NoMatch or TooCostly.
 */
#include "RemapPattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

// Enough for any sensible rule on a name of a few hundred bytes; a pathological expression
// gives up after about a millisecond instead of backtracking for minutes.
constexpr uint32_t MATCH_LIMIT = 20000;
constexpr uint32_t DEPTH_LIMIT = 2000;
// PCRE2 counts the heap limit in kibibytes, so this allows one mebibyte.
constexpr uint32_t HEAP_LIMIT_KIB = 1024;

// Copies the bracket expression starting at the '[' at strIn[i] and returns the index just past
// its closing ']', or strIn.size() when it never closes, leaving the output open too. A ']' first
// in the bracket is a member, so it is escaped; a backslash is a plain member, so it is doubled:
// egrep [a\] becomes [a\\], a class of 'a' and backslash.
size_t CopyBracket(std::string_view strIn, size_t i, std::string& strOut) {
    strOut += '[';
    ++i;
    if (i < strIn.size() && strIn[i] == '^')
        strOut += strIn[i++];
    if (i < strIn.size() && strIn[i] == ']')
        strOut += "\\]", ++i;
    while (i < strIn.size() && strIn[i] != ']') {
        if (strIn[i] == '[' && i + 1 < strIn.size() &&
            (strIn[i + 1] == ':' || strIn[i + 1] == '=' || strIn[i + 1] == '.')) {
            // A class such as [:alpha:] goes over whole.
            const char cKind = strIn[i + 1];
            // Looks for the matching ':]', '=]' or '.]', so the ']' inside [:alpha:] does not end
            // the bracket; with none, the rest of the input is copied.
            const size_t nClose = strIn.find(std::string{cKind, ']'}, i + 2);
            const size_t nEnd = nClose == std::string_view::npos ? strIn.size() : nClose + 2;
            strOut.append(strIn.substr(i, nEnd - i));
            i = nEnd;
            continue;
        }
        if (strIn[i] == '\\')
            strOut += '\\';
        strOut += strIn[i++];
    }
    if (i < strIn.size())
        strOut += strIn[i++];
    return i;
}

} // namespace

std::string EgrepToPcre(std::string_view strExpression) {
    std::string strOut;
    strOut.reserve(strExpression.size() + 8);
    for (size_t i = 0; i < strExpression.size();) {
        const char c = strExpression[i];
        // Outside brackets an escape and its next character go over as a pair, so an escaped '['
        // never starts a bracket; a backslash at the very end falls to the plain branch.
        if (c == '\\' && i + 1 < strExpression.size()) {
            strOut.append(strExpression.substr(i, 2));
            i += 2;
        } else if (c == '[') {
            i = CopyBracket(strExpression, i, strOut);
        } else {
            strOut += c;
            ++i;
        }
    }
    return strOut;
}

struct RemapPattern::Compiled {
    pcre2_code* pCode = nullptr;
    pcre2_match_context* pContext = nullptr;
    ~Compiled() {
        pcre2_match_context_free(pContext);
        pcre2_code_free(pCode);
    }
};

RemapPattern::RemapPattern(std::unique_ptr<Compiled> pCompiled)
    : m_pCompiled(std::move(pCompiled)) {}
// Defined here, where Compiled is complete, because unique_ptr needs the full type to destroy it.
RemapPattern::RemapPattern(RemapPattern&&) noexcept = default;
RemapPattern& RemapPattern::operator=(RemapPattern&&) noexcept = default;
RemapPattern::~RemapPattern() = default;

std::optional<RemapPattern> RemapPattern::Compile(std::string_view strExpression, bool bIgnoreCase,
                                                  std::string* pError) {
    const std::string strPcre = EgrepToPcre(strExpression);
    int nError = 0;
    PCRE2_SIZE nOffset = 0;
    // Bytes, not UTF-8: a name may hold any byte. No callouts are ever set.
    const uint32_t nOptions = bIgnoreCase ? PCRE2_CASELESS : 0;
    auto pCompiled = std::make_unique<Compiled>();
    pCompiled->pCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(strPcre.data()), strPcre.size(),
                                     nOptions, &nError, &nOffset, nullptr);
    if (!pCompiled->pCode) {
        if (pError) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(nError, message, sizeof message);
            *pError = reinterpret_cast<const char*>(message);
        }
        return std::nullopt;
    }
    pCompiled->pContext = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(pCompiled->pContext, MATCH_LIMIT);
    pcre2_set_depth_limit(pCompiled->pContext, DEPTH_LIMIT);
    pcre2_set_heap_limit(pCompiled->pContext, HEAP_LIMIT_KIB);
    return RemapPattern(std::move(pCompiled));
}

RemapMatch RemapPattern::Match(std::string_view strSubject, size_t nFrom) const {
    RemapMatch match;
    // Sized from the pattern, so the vector holds one pair for the whole match and one per group;
    // an allocation that fails is reported as TooCostly.
    pcre2_match_data* pData = pcre2_match_data_create_from_pattern(m_pCompiled->pCode, nullptr);
    if (!pData) {
        match.result = RemapMatch::Result::TooCostly;
        return match;
    }
    const int nResult =
        pcre2_match(m_pCompiled->pCode, reinterpret_cast<PCRE2_SPTR>(strSubject.data()),
                    strSubject.size(), nFrom, 0, pData, m_pCompiled->pContext);
    // nResult is one more than the highest group that took part; groups past it and unset ones
    // stay bSet false. For (a)|(b) on "b" it is 3, group 1 is unset and group 2 spans 0 to 1.
    if (nResult > 0) {
        match.result = RemapMatch::Result::Matched;
        const PCRE2_SIZE* pVector = pcre2_get_ovector_pointer(pData);
        const uint32_t nPairs = pcre2_get_ovector_count(pData);
        match.groups.resize(nPairs);
        for (uint32_t n = 0; n < nPairs && n < static_cast<uint32_t>(nResult); ++n) {
            if (pVector[2 * n] == PCRE2_UNSET)
                continue;
            match.groups[n] = {pVector[2 * n], pVector[2 * n + 1], true};
        }
    } else if (nResult != PCRE2_ERROR_NOMATCH) {
        match.result = RemapMatch::Result::TooCostly;
    }
    pcre2_match_data_free(pData);
    return match;
}
