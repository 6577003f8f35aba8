#include "StatusText.h"

#include <algorithm>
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
