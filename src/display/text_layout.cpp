// Building a TextLayout and finding what a frame shows.
#include "kestrane/display/text_layout.h"

#include <algorithm>

#include "kestrane/display/text_pieces.h"

namespace kestrane::display {

// Lays a text out as segments of positioned glyph bytes and shaped runs, then finds the segments a
// frame shows. The constructor carries one x through the whole text, so each segment begins where
// the one before it ended; its glyphs and runs sit in shared arrays, addressed by first index and
// count. Visible depends on that order for its binary search, and its span points into segments_.
TextLayout::TextLayout(std::string_view text, const TextMetrics& metrics, bool useMyOrvia, TextEncoding encoding) {
    int32_t x = 0;
    ForEachSegment(text, encoding, [&](const Segment& s) {
        const FontMetrics& font = metrics.ForSegment(s.index);
        LayoutSegment laid;
        laid.x = x;
        laid.firstGlyph = uint32_t(bytes_.size());
        laid.caption = s.IsCaption();
        laid.color = SegmentColor(s, useMyOrvia);
        laid.firstShaped = uint32_t(shaped_.size());
        if (encoding == TextEncoding::Windows1252) {
            auto place = [&](unsigned char byte) {
                bytes_.push_back(byte);
                x_.push_back(x);
                x += font.advance[byte];
            };
            for (char c : s.visible) place(static_cast<unsigned char>(c));
            place(' ');
        } else {
            std::u32string chars = DecodeText(s.visible, encoding);
            // Utf8SegmentWidth adds the same space, so measured and laid-out widths agree only
            // while both do.
            chars += U' ';
            x = PlaceCharacters(
                chars, font, x,
                [&](unsigned char byte, int32_t at) {
                    bytes_.push_back(byte);
                    x_.push_back(at);
                },
                [&](std::u32string_view run, int32_t at, int32_t width) {
                    shaped_.push_back(ShapedPiece{at, width, std::u32string(run)});
                });
        }
        laid.shapedCount = uint32_t(shaped_.size()) - laid.firstShaped;
        laid.glyphCount = uint32_t(bytes_.size()) - laid.firstGlyph;
        laid.width = x - laid.x;
        segments_.push_back(laid);
    });
}

std::span<const LayoutSegment> TextLayout::Visible(int32_t origin, int32_t offset, int32_t width) const {
    // Segment ends never decrease, so the first one drawn is a lower bound.
    int64_t left = int64_t(offset) - origin;
    auto first = std::partition_point(segments_.begin(), segments_.end(), [&](const LayoutSegment& s) {
        return int64_t(s.x) + s.width < left;
    });
    // Both edges are inclusive. With origin 0, offset 100 and width 50, a segment ending at 100
    // and one starting at 150 are returned, one starting at 151 is not.
    auto last = first;
    while (last != segments_.end() && int64_t(last->x) - left <= width) ++last;
    return {first, last};
}

}  // namespace kestrane::display
