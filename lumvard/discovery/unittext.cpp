/*
 * Turns raw unit text into UTF-8 and then escapes control characters for display. DecodeUnitText
 * first checks the whole input with IsValidUtf8, which walks it one sequence at a time through
 * Utf8SequenceAt. Only when some sequence fails is every byte re-read as Latin-1. EscapeControls
 * works on that decoded text, so a C1 control arrives as 0xC2 followed by 0x80..0x9F, which it
 * hands to AppendEscaped like C0 and DEL.
 */
#include "unittext.h"

#include <cstdint>
#include <cstdio>

namespace lumvard {

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0: no overlong forms, no surrogates,
// nothing above U+10FFFF.
std::size_t Utf8SequenceAt(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // A lead byte of 0xE0 needs a second byte of at least 0xA0 to rule out overlong forms;
        // 0xED caps it at 0x9F to exclude the surrogates.
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        // 0xF0 needs at least 0x90 (not overlong); 0xF4 caps at 0x8F, keeping the result at or
        // below U+10FFFF.
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string counts as invalid before any continuation byte
    // is read.
    if (i + length > s.size())
        return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

bool IsValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = Utf8SequenceAt(s, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void AppendEscaped(std::string& out, unsigned codePoint) {
    switch (codePoint) {
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    case 0x1B:
        out += "\\e";
        return;
    default: {
        // Callers pass only values below 0x20, 0x7F or 0x80..0x9F, so two hex digits fill "\xHH"
        // plus its terminator; 0x85 gives "\x85".
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", codePoint);
        out += hex;
    }
    }
}

} // namespace

std::string DecodeUnitText(const std::string& bytes) {
    if (IsValidUtf8(bytes))
        return bytes;
    std::string utf8;
    // Each byte becomes at most two bytes.
    utf8.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Latin-1 byte b is U+00b in two bytes, e.g. 0xE9 gives 0xC3 0xA9.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string EscapeControls(const std::string& bytes) {
    const std::string text = DecodeUnitText(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            AppendEscaped(out, byte);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<std::uint8_t>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the C1 controls.
            AppendEscaped(out, static_cast<std::uint8_t>(text[i + 1]));
            // Skips the second byte, already written as the escape.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace lumvard
