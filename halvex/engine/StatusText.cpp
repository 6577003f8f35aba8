/*
 * Builds status texts. FormatStatus formats printf-style into a 600-byte buffer and keeps at most
 * 599 characters. NumberedText first tries StepText::Write into a 160-byte buffer. When Write
 * reports no room, NumberedText falls back to FormatStatus with the same pieces.
 */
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
    // vsnprintf returns the length the whole text would have had, so a 700-character result is cut
    // to the 599 characters actually written.
    return std::string(text, std::min<size_t>(static_cast<size_t>(nLength), sizeof text - 1));
}

std::string NumberedText(std::string_view strFirst, long nFirst, std::string_view strSecond,
                         long nSecond, std::string_view strThird) {
    char text[160];
    const size_t nLength = StepText{strFirst, nFirst, strSecond, nSecond, strThird}.Write(text);
    if (nLength == 0)
        return FormatStatus("%.*s%ld%.*s%ld%.*s", static_cast<int>(strFirst.size()),
                            strFirst.data(), nFirst, static_cast<int>(strSecond.size()),
                            strSecond.data(), nSecond, static_cast<int>(strThird.size()),
                            strThird.data());
    return std::string(text, nLength);
}

// The three texts plus 40 characters, 20 for each number, must fit. With a 160-byte buffer, texts
// totalling 120 fit, while 121 return 0.
size_t StepText::Write(std::span<char> text) const {
    // Each number takes at most 20 characters.
    if (strFirst.size() + strSecond.size() + strThird.size() + 2 * 20 > text.size())
        return 0;
    char* const pEnd = text.data() + text.size();
    char* p = std::copy(strFirst.begin(), strFirst.end(), text.data());
    p = std::to_chars(p, pEnd, nFirst).ptr;
    p = std::copy(strSecond.begin(), strSecond.end(), p);
    p = std::to_chars(p, pEnd, nSecond).ptr;
    p = std::copy(strThird.begin(), strThird.end(), p);
    return static_cast<size_t>(p - text.data());
}
