// UTF-8 decoding, counting, cutting and the conversions to and from Windows-1252.
#include "kestrane/display/text_encoding.h"

#include "kestrane/display/windows1252.h"

namespace kestrane::display {

// Walks text one character at a time, with DecodeUtf8At as the step that UTF-8 validation,
// counting, cutting and conversion share. A malformed sequence yields ReplacementCharacter with
// length 1, so a loop over broken input still advances and tries again at the very next byte. The
// lead byte is read unchecked, hence pos must be below s.size(). Windows-1252 has one byte per
// character, so its branches work on byte counts directly.
DecodedCharacter DecodeUtf8At(std::string_view s, size_t pos) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (lead < 0x80) return {lead, 1};
    // The lead's high bits give the length: 0xE2 >> 4 is 0xE, so three bytes. A continuation byte,
    // or 0xF8 and above, matches no pattern and gets 0.
    const size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || pos + length > s.size()) return {ReplacementCharacter, 1};
    // Keeps the lead's payload bits. For E2 80 A2 the mask is 0x0F, leaving 2; the loop then makes
    // 0x80 and finally 0x2022.
    char32_t c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[pos + k]);
        if ((next & 0xC0) != 0x80) return {ReplacementCharacter, 1};
        c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past Unicode's end: C0 AF would give 0x2F,
    // below the 0x80 that two bytes must reach.
    if (c < Smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {ReplacementCharacter, 1};
    return {c, length};
}

bool IsValidUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const DecodedCharacter d = DecodeUtf8At(text, pos);
        // U+FFFD may also stand in the text itself, as EF BF BD; only one that comes from a
        // decoding failure makes the text invalid.
        if (d.c == ReplacementCharacter && text.substr(pos, 3) != "\xEF\xBF\xBD") return false;
        pos += d.length;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = ReplacementCharacter;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u32string DecodeText(std::string_view text, TextEncoding encoding) {
    std::u32string chars;
    // A character takes at least one byte, so the byte count is enough room in either encoding.
    chars.reserve(text.size());
    if (encoding == TextEncoding::Windows1252) {
        for (char b : text) chars += Windows1252ToUnicode(static_cast<unsigned char>(b));
        return chars;
    }
    for (size_t pos = 0; pos < text.size();) {
        const DecodedCharacter d = DecodeUtf8At(text, pos);
        chars += d.c;
        pos += d.length;
    }
    return chars;
}

size_t CharacterCount(std::string_view text, TextEncoding encoding) {
    if (encoding == TextEncoding::Windows1252) return text.size();
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); ++count) pos += DecodeUtf8At(text, pos).length;
    return count;
}

size_t CharacterPrefixBytes(std::string_view text, TextEncoding encoding, size_t maxCharacters) {
    if (encoding == TextEncoding::Windows1252) return std::min(text.size(), maxCharacters);
    size_t pos = 0;
    for (size_t count = 0; pos < text.size() && count < maxCharacters; ++count) pos += DecodeUtf8At(text, pos).length;
    return pos;
}

size_t CharacterBoundary(std::string_view text, TextEncoding encoding, size_t maxBytes) {
    if (maxBytes >= text.size()) return text.size();
    if (encoding == TextEncoding::Windows1252) return maxBytes;
    // A character is at most four bytes, so its start lies at most three back.
    size_t end = maxBytes;
    // Steps back from the cut to a lead byte. With "a" followed by E2 80 A2 and maxBytes 3, end
    // goes from 3 to 1; that character would end at 4, past the limit, so the cut falls at 1.
    for (size_t back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
        --end;
    if (end + DecodeUtf8At(text, end).length <= maxBytes) return maxBytes;  // a stray continuation byte
    return end;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size());
    for (char b : bytes) AppendUtf8(utf8, Windows1252ToUnicode(static_cast<unsigned char>(b)));
    return utf8;
}

std::optional<std::string> NarrowToWindows1252(std::string_view utf8) {
    std::string bytes;
    bytes.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const DecodedCharacter d = DecodeUtf8At(utf8, pos);
        // Malformed input and a real U+FFFD both count as having no byte, and one such character
        // fails the whole conversion instead of leaving a gap.
        const std::optional<unsigned char> b = d.c == ReplacementCharacter ? std::nullopt : UnicodeToWindows1252(d.c);
        if (!b) return std::nullopt;
        bytes += static_cast<char>(*b);
        pos += d.length;
    }
    return bytes;
}

}  // namespace kestrane::display
