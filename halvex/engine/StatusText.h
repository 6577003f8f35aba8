#pragma once

#include <string>

// printf-style formatting of a status text, cut at 599 characters.
std::string FormatStatus(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
