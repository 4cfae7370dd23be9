// The cell heights and weight of the two ticker fonts for a strip's client height.
//
// Heights are cells (ascent + descent): captions take three quarters of the strip,
// bodies nearly all of it, one pixel less when not bold. Each cell is kept within
// 1..MaxFontCell so that no client height, however odd, asks for an unusable font.
#pragma once

#include <algorithm>

namespace kestrane::display {

inline constexpr int MaxFontCell = 512;

struct FontCells {
    int caption = 0;
    int body = 0;
    int weight = 400;  // both fonts
};

constexpr FontCells TickerFontCells(int clientHeight, bool bold) {
    auto bounded = [](long long cell) { return int(std::clamp<long long>(cell, 1, MaxFontCell)); };
    FontCells cells;
    cells.caption = bounded(3LL * clientHeight / 4);
    cells.body = bounded(static_cast<long long>(clientHeight) - (bold ? 3 : 4));
    cells.weight = bold ? 700 : 400;
    return cells;
}

}  // namespace kestrane::display
