#pragma once

// The units' texts (name, description, file name) as the user reads them.

#include <string>

namespace lumvard {

// The bytes as UTF-8: kept when they are valid UTF-8, else read as Latin-1, which every byte
// sequence is. Units written for the older tools send Latin-1; newer ones send UTF-8.
std::string DecodeUnitText(const std::string& bytes);

// The decoded text with "\n", "\t", "\r", "\e" or "\xHH" for each control character (C0, DEL
// and C1), so that it stays on one line and sends nothing to a terminal. UTF-8.
std::string EscapeControls(const std::string& bytes);

} // namespace lumvard
