// Windows-1252 tables and the command-line conversion.
#include "kestrane/display/windows1252.h"

#include <array>
#include <vector>

namespace kestrane::display {

namespace {

// 0x80..0x9F; 0 where the code page defines nothing.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Decodes strict UTF-8 (no overlong forms, no surrogates); nullopt when invalid.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte such as 0x80, or a lead from 0xF8 up, gives 0 and fails the whole
        // decode.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + size_t(length) > s.size()) return std::nullopt;
        // The mask drops the length bits: for two bytes 0x7F >> 2 is 0x1F, so 0xC3 leaves 3, and a
        // following 0xA9 makes (3 << 6) | 0x29 = 0xE9.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // Indexed by length, the smallest value that needs that many bytes. The pair C0 80 decodes
        // to 0, below 0x80, and is refused as overlong.
        constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < Smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        out.push_back(c);
        i += size_t(length);
    }
    return out;
}

}  // namespace

char16_t Windows1252ToUnicode(unsigned char byte) {
    if (byte < 0x80 || byte > 0x9F) return byte;
    const char16_t mapped = HighControls[byte - 0x80];
    // Bytes the code page leaves undefined map to themselves, 0x81 to U+0081, and
    // UnicodeToWindows1252 reverses this, so every byte survives a round trip.
    return mapped != 0 ? mapped : byte;
}

std::optional<unsigned char> UnicodeToWindows1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    for (size_t i = 0; i < HighControls.size(); ++i) {
        // A zero entry stands for its own position, so the second test must compare against 0x80 +
        // i, not against the table value.
        if (HighControls[i] == c || (HighControls[i] == 0 && c == 0x80 + i)) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

std::string TickerBytesFromCommandLine(std::string_view text) {
    std::optional<std::vector<char32_t>> decoded = DecodeUtf8(text);
    // Text that is not valid UTF-8 is taken as ticker bytes already and passed on unchanged.
    if (!decoded) return std::string(text);
    std::string bytes;
    bytes.reserve(decoded->size());
    // Each code point yields exactly one byte, with '?' for those the code page lacks.
    for (char32_t c : *decoded) bytes += static_cast<char>(UnicodeToWindows1252(c).value_or('?'));
    return bytes;
}

}  // namespace kestrane::display
