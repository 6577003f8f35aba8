#pragma once

// File names are bytes and need not be valid UTF-8. These carry them through Qt's string
// APIs (the command line, the line edit) without loss: each byte that is not part of a valid
// UTF-8 sequence becomes the lone surrogate U+DC80 + byte, which valid text never holds.

#include <QString>

#include <string>
#include <string_view>

namespace halvex {

bool IsValidUtf8(std::string_view bytes);

QString PathToText(std::string_view bytes);
// The inverse of PathToText; other text comes back as its UTF-8.
std::string PathFromText(const QString& text);

// What a user reads: each invalid byte shown as U+FFFD.
QString PathToDisplay(std::string_view bytes);

} // namespace halvex
