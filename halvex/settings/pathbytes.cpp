/*
 * Converts file-name bytes to QString and back without loss. Decode walks the bytes with
 * SequenceAt, turning each valid UTF-8 sequence into its code point and passing each other byte to
 * a callback. PathToText maps such a byte to ESCAPE_BASE plus the byte; PathToDisplay maps it to
 * U+FFFD. PathFromText undoes PathToText: it turns each lone unit in the escape range back into
 * its byte and encodes all other text as UTF-8.
 */
#include "pathbytes.h"

#include <cstdint>

namespace halvex {

namespace {

constexpr char16_t ESCAPE_BASE = 0xDC00;

// Length of the valid UTF-8 sequence that starts s (0 when there is none) and its code point.
std::size_t SequenceAt(std::string_view s, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    // s must not be empty, because byte(0) reads unchecked; both callers call this only while
    // bytes remain.
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t min = 0;
    // Leads 0xC0, 0xC1 and 0xF5 or above fall through to the failure branch. Worked example:
    // "\xC3\xA9" has lead 0xC3, so the code starts at 0x03, becomes (0x03 << 6) | 0x29 = 0xE9, and
    // the length is 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid, so its lead byte is escaped alone and
    // the scan resumes at the next byte.
    if (s.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values beyond Unicode are not valid UTF-8.
    if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

template <typename OnInvalid> QString Decode(std::string_view bytes, OnInvalid onInvalid) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        char32_t code = 0;
        const std::size_t length = SequenceAt(bytes, code);
        if (length == 0) {
            text += onInvalid(static_cast<std::uint8_t>(bytes.front()));
            bytes.remove_prefix(1);
            continue;
        }
        text += QString::fromUcs4(&code, 1);
        bytes.remove_prefix(length);
    }
    return text;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        char32_t code = 0;
        const std::size_t length = SequenceAt(bytes, code);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

QString PathToText(std::string_view bytes) {
    // Any lead below 0x80 is a valid single byte, so each byte reaching the callback is 0x80 or
    // above and escapes stay in U+DC80 to U+DCFF: a lone 0xE9 becomes U+DCE9.
    return Decode(bytes, [](std::uint8_t b) { return QChar(char16_t(ESCAPE_BASE + b)); });
}

QString PathToDisplay(std::string_view bytes) {
    return Decode(bytes, [](std::uint8_t) { return QChar(QChar::ReplacementCharacter); });
}

std::string PathFromText(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // A surrogate pair is converted as one two-unit string, so toUtf8 sees the whole code
        // point; the index then skips the pair's second unit.
        const bool pair = QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                          QChar::isLowSurrogate(text.at(i + 1).unicode());
        if (!pair && unit >= ESCAPE_BASE + 0x80 && unit <= ESCAPE_BASE + 0xFF) {
            bytes += static_cast<char>(unit - ESCAPE_BASE);
            continue;
        }
        const QString one = text.mid(i, pair ? 2 : 1);
        bytes += one.toUtf8().toStdString();
        if (pair)
            ++i;
    }
    return bytes;
}

} // namespace halvex
