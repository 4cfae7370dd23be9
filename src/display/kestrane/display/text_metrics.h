// Widths of ticker text in the caption and body fonts, as plain data.
//
// A TextMetrics holds each font's advance width for every byte (the text is
// Windows-1252), taken from the real font when the fonts are made. Measuring is
// then a sum with no font object involved, so the UpdateThread measures while the
// UI thread draws, and the renderer places every glyph at exactly these widths.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "kestrane/display/text_shaper.h"

namespace kestrane::display {

struct FontMetrics {
    int cellHeight = 0;   // ascent + descent, pixels
    int ascent = 0;
    int weight = 400;     // 400 normal, 700 bold
    std::array<int32_t, 256> advance{};
    // Lays out the runs of a UTF-8 text that Windows-1252 cannot hold; null in
    // metrics made without a font, where such a run is as wide as its "?"s.
    std::shared_ptr<const TextShaper> shaper;

    // Sum of the advances: no kerning, as the strip has always been measured.
    int32_t Width(std::string_view text) const;
    // A segment is always shown followed by one space.
    int32_t SegmentWidth(std::string_view visible) const { return Width(visible) + advance[' ']; }
};

struct TextMetrics {
    FontMetrics caption;  // even-numbered segments
    FontMetrics body;     // odd-numbered segments

    const FontMetrics& ForSegment(size_t index) const { return index % 2 == 0 ? caption : body; }
};

}  // namespace kestrane::display
