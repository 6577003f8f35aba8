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
    char first[24];
    char second[24];
    char* pFirstEnd = std::to_chars(first, first + sizeof first, nFirst).ptr;
    char* pSecondEnd = std::to_chars(second, second + sizeof second, nSecond).ptr;
    std::string strText;
    strText.reserve(strFirst.size() + strSecond.size() + strThird.size() + 48);
    strText.append(strFirst).append(first, pFirstEnd);
    strText.append(strSecond).append(second, pSecondEnd).append(strThird);
    return strText;
}
