// How a segment of a UTF-8 text is placed: pieces drawn byte by byte as Windows-1252
// text always was, and runs that the text layout shapes.
//
// A segment is cut at its bullets; of each part between them, the spaces at either
// end and the bullet stay Windows-1252 pieces, and the rest is one shaped run when
// the code page lacks any of its characters, else Windows-1252 too. So a headline
// is shaped on its own, in its own direction (a Hebrew headline reads right to
// left), and the headlines stand left to right in text order: the link that ends a
// headline ends where that headline is drawn. Text that Windows-1252 holds is placed
// with the same advances as ever, so it keeps its pixels.
//
// Worked example, body font: "  Москва  •  " is the bytes "  " at x 0 and 1 (say 4
// pixels each), the run "Москва" at 8 (its shaped width w), then "  \x95  " from 8 + w.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kestrane/display/text_encoding.h"
#include "kestrane/display/text_metrics.h"

namespace kestrane::display {

// The width of a run to be shaped, in whole pixels.
int32_t ShapedRunWidth(const FontMetrics& font, std::u32string_view run);

// Places chars from x on: onByte(byte, x) for each Windows-1252 piece's byte,
// onShaped(run, x, width) for each shaped run. Returns the x after the last.
template <class OnByte, class OnShaped>
int32_t PlaceCharacters(std::u32string_view chars, const FontMetrics& font, int32_t x, OnByte&& onByte,
                        OnShaped&& onShaped);

// The width of a segment's visible UTF-8 text with its trailing space.
int32_t Utf8SegmentWidth(const FontMetrics& font, std::string_view visible);
// The width of the text in either encoding, as one line.
int32_t TextWidth(const FontMetrics& font, std::string_view text, TextEncoding encoding);
// The segment's visible text with its trailing space, in either encoding.
int32_t SegmentWidth(const FontMetrics& font, std::string_view visible, TextEncoding encoding);

std::optional<unsigned char> Windows1252ByteOf(char32_t c);

template <class OnByte, class OnShaped>
int32_t PlaceCharacters(std::u32string_view chars, const FontMetrics& font, int32_t x, OnByte&& onByte,
                        OnShaped&& onShaped) {
    auto placeBytes = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const unsigned char b = Windows1252ByteOf(chars[i]).value_or('?');
            onByte(b, x);
            x += font.advance[b];
        }
    };
    for (size_t begin = 0; begin < chars.size();) {
        const size_t bullet = std::min(chars.find(Bullet, begin), chars.size());
        size_t coreBegin = begin;
        while (coreBegin < bullet && chars[coreBegin] == U' ') ++coreBegin;
        size_t coreEnd = bullet;
        while (coreEnd > coreBegin && chars[coreEnd - 1] == U' ') --coreEnd;
        bool shaped = false;
        for (size_t i = coreBegin; i < coreEnd && !shaped; ++i) shaped = !Windows1252ByteOf(chars[i]);
        if (shaped) {
            placeBytes(begin, coreBegin);
            const std::u32string_view run = chars.substr(coreBegin, coreEnd - coreBegin);
            const int32_t width = ShapedRunWidth(font, run);
            onShaped(run, x, width);
            x += width;
            placeBytes(coreEnd, bullet);
        } else {
            placeBytes(begin, bullet);
        }
        if (bullet < chars.size()) placeBytes(bullet, bullet + 1);
        begin = bullet + 1;
    }
    return x;
}

}  // namespace kestrane::display
