// A ticker text laid out once for given metrics: where each segment starts, how wide
// it is, its font and colour slot, and the x of every glyph.
//
// Nothing in it changes while the text is shown, so a frame only finds the first
// visible segment (a binary search) and draws up to the right edge: a step costs what
// is visible, wherever the offset is. The positions are exactly those of a walk from
// the start of the text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/display/text_encoding.h"
#include "kestrane/display/text_metrics.h"
#include "kestrane/display/ticker_text.h"

namespace kestrane::display {

struct LayoutSegment {
    int32_t x = 0;            // text position of its start
    int32_t width = 0;        // its visible text plus one space
    uint32_t firstGlyph = 0;  // into TextLayout::GlyphBytes / GlyphX
    uint32_t glyphCount = 0;  // visible bytes and the trailing space
    uint32_t firstShaped = 0;  // into TextLayout::Shaped
    uint32_t shapedCount = 0;
    bool caption = true;
    ColorSlot color = ColorSlot::Symbol;
};

// A run of a UTF-8 text that the text layout shapes (see text_pieces.h).
struct ShapedPiece {
    int32_t x = 0;  // text position of its start
    int32_t width = 0;
    std::u32string text;
};

class TextLayout {
public:
    TextLayout(std::string_view text, const TextMetrics& metrics, bool useMyOrvia,
               TextEncoding encoding = TextEncoding::Windows1252);

    // The segments a frame shows: from the first one that reaches origin + offset
    // through the last one that starts at most `width` pixels right of it.
    std::span<const LayoutSegment> Visible(int32_t origin, int32_t offset, int32_t width) const;

    const std::vector<LayoutSegment>& Segments() const { return segments_; }
    // The bytes drawn, the space after each segment included, and each one's x.
    const std::vector<unsigned char>& GlyphBytes() const { return bytes_; }
    const std::vector<int32_t>& GlyphX() const { return x_; }
    // The shaped runs of every segment, in text order; none in a Windows-1252 text.
    const std::vector<ShapedPiece>& Shaped() const { return shaped_; }

private:
    std::vector<LayoutSegment> segments_;
    std::vector<ShapedPiece> shaped_;
    std::vector<unsigned char> bytes_;
    std::vector<int32_t> x_;
};

}  // namespace kestrane::display
