#include "StatusText.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>

std::string FormatStatus(const char* pFormat, ...) {
    char text[600];
    va_list args;
    va_start(args, pFormat);
    const int nLength = std::vsnprintf(text, sizeof text, pFormat, args);
    va_end(args);
    if (nLength < 0)
        return {};
    return std::string(text, std::min<size_t>(static_cast<size_t>(nLength), sizeof text - 1));
}

std::string NumberedText(std::string_view strFirst, long nFirst, std::string_view strSecond,
                         long nSecond, std::string_view strThird) {
    char text[160];
    if (strFirst.size() + strSecond.size() + strThird.size() + 2 * 20 > sizeof text)
        return FormatStatus("%.*s%ld%.*s%ld%.*s", static_cast<int>(strFirst.size()),
                            strFirst.data(), nFirst, static_cast<int>(strSecond.size()),
                            strSecond.data(), nSecond, static_cast<int>(strThird.size()),
                            strThird.data());
    char* p = std::copy(strFirst.begin(), strFirst.end(), text);
    p = std::to_chars(p, text + sizeof text, nFirst).ptr;
    p = std::copy(strSecond.begin(), strSecond.end(), p);
    p = std::to_chars(p, text + sizeof text, nSecond).ptr;
    p = std::copy(strThird.begin(), strThird.end(), p);
    return std::string(text, p);
}
