// Device-independent bitmaps as stored in a resource: a 40-byte BITMAPINFOHEADER, a
// colour table of 4-byte entries (blue, green, red, reserved), then the pixels.
// PaletteFromColorTable builds the palette from the table; DecodeDib reads the
// pixels through it. Plain bytes in, values out; every size is checked first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrane::prefs {

inline constexpr size_t InfoHeaderSize = 40;
inline constexpr size_t FileHeaderSize = 14;  // "BM" header of a .bmp file
inline constexpr int32_t MaxDibSide = 4096;

struct PaletteEntry {
    uint8_t red = 0, green = 0, blue = 0, flags = 0;
    bool operator==(const PaletteEntry&) const = default;
};

struct ColorTablePalette {
    std::optional<std::vector<PaletteEntry>> palette;  // none above 8 bits per pixel
    size_t entries = 0;                                 // N, colour-table entries
};

// N = 2 to the bit count for 8 bits or fewer, else no palette; biClrUsed is not read.
// A header that is short, or a table that does not fit in dib, gives no palette and 0.
ColorTablePalette PaletteFromColorTable(std::span<const uint8_t> dib);

struct DibPixels {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> argb;  // top row first, 0xFFRRGGBB
};

// The pixels, which start biSize + 4 * entries bytes into dib. Handles uncompressed
// 1-, 4-, 8- and 24-bit bitmaps, bottom-up or top-down, sides up to MaxDibSide;
// nullopt for anything else or when the pixels do not fit.
std::optional<DibPixels> DecodeDib(std::span<const uint8_t> dib, const ColorTablePalette& table);

// The DIB inside a .bmp file (after its 14-byte file header), or an empty span.
std::span<const uint8_t> DibOfBmpFile(std::span<const uint8_t> file);

}  // namespace kestrane::prefs
