#pragma once

#include <span>
#include <string>
#include <string_view>

// printf-style formatting of a status text, cut at 599 characters.
std::string FormatStatus(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));

// The text FormatStatus makes of "<first>%d<second>%d<third>", without a format to parse: the
// texts written for every block take this path.
std::string NumberedText(std::string_view strFirst, long nFirst, std::string_view strSecond,
                         long nSecond, std::string_view strThird = {});

// Such a text not yet written: a transfer's step ("Sending 3 of 9"), made for every block. Its
// words are string literals, so it may be kept, and passed to another thread, as it is; it is
// written only where it is shown, and only if it is.
struct StepText {
    std::string_view strFirst;
    long nFirst = 0;
    std::string_view strSecond;
    long nSecond = 0;
    std::string_view strThird;

    std::string Text() const {
        return NumberedText(strFirst, nFirst, strSecond, nSecond, strThird);
    }
    // Writes the text into text; returns its length, or 0 when it does not fit.
    size_t Write(std::span<char> text) const;
};
