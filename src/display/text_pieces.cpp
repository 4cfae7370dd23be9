// Widths of UTF-8 segments over Windows-1252 pieces and shaped runs.
#include "kestrane/display/text_pieces.h"

#include "kestrane/display/windows1252.h"

namespace kestrane::display {

// Measures text: Windows-1252 by its byte advances, UTF-8 by running PlaceCharacters from x 0 with
// callbacks that do nothing, so that the x it returns is the width. A UTF-8 segment's width
// includes a trailing space, which TextWidth leaves out.
std::optional<unsigned char> Windows1252ByteOf(char32_t c) {
    if (c == ReplacementCharacter) return std::nullopt;
    return UnicodeToWindows1252(c);
}

int32_t ShapedRunWidth(const FontMetrics& font, std::u32string_view run) {
    if (font.shaper) return font.shaper->Width(run);
    // Without a shaper each character counts as one '?': four characters at an advance of 7 make
    // 28.
    return int32_t(run.size()) * font.advance['?'];
}

int32_t TextWidth(const FontMetrics& font, std::string_view text, TextEncoding encoding) {
    if (encoding == TextEncoding::Windows1252) return font.Width(text);
    return PlaceCharacters(DecodeText(text, encoding), font, 0, [](unsigned char, int32_t) {},
                           [](std::u32string_view, int32_t, int32_t) {});
}

int32_t Utf8SegmentWidth(const FontMetrics& font, std::string_view visible) {
    std::u32string chars = DecodeText(visible, TextEncoding::Utf8);
    chars += U' ';
    return PlaceCharacters(chars, font, 0, [](unsigned char, int32_t) {},
                           [](std::u32string_view, int32_t, int32_t) {});
}

int32_t SegmentWidth(const FontMetrics& font, std::string_view visible, TextEncoding encoding) {
    return encoding == TextEncoding::Windows1252 ? font.SegmentWidth(visible) : Utf8SegmentWidth(font, visible);
}

}  // namespace kestrane::display
