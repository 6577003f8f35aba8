#pragma once

#include <string>
#include <string_view>

// printf-style formatting of a status text, cut at 599 characters.
std::string FormatStatus(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));

// The text FormatStatus makes of "<first>%d<second>%d<third>", without a format to parse: the
// texts written for every block take this path.
std::string NumberedText(std::string_view strFirst, long nFirst, std::string_view strSecond,
                         long nSecond, std::string_view strThird = {});
