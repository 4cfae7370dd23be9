// Colour tables and pixels of device-independent bitmaps; see dib_palette.h.
#include "kestrane/prefs/dib_palette.h"

#include <cstdlib>

namespace kestrane::prefs {

namespace {

// Assembled byte by byte, so neither host byte order nor alignment matters. Nothing is
// bounds-checked here; callers check the size first.
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

uint32_t Argb(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

}  // namespace

// Gives an empty result for bitmaps without a table of 1 to 8 bits per pixel, or when the data
// ends before the full table of 2 to the power bitCount entries.
ColorTablePalette PaletteFromColorTable(std::span<const uint8_t> dib) {
    if (dib.size() < InfoHeaderSize) return {};
    uint16_t bitCount = Le16(dib, 14);
    if (bitCount > 8 || bitCount == 0) return {};
    size_t entries = size_t(1) << bitCount;
    if (dib.size() < InfoHeaderSize + 4 * entries) return {};
    std::vector<PaletteEntry> palette(entries);
    for (size_t i = 0; i < entries; ++i) {
        size_t at = InfoHeaderSize + 4 * i;
        // The file stores blue, green, red and a fourth byte, which is ignored.
        palette[i] = PaletteEntry{dib[at + 2], dib[at + 1], dib[at], 0};
    }
    return {std::move(palette), entries};
}

std::optional<DibPixels> DecodeDib(std::span<const uint8_t> dib, const ColorTablePalette& table) {
    if (dib.size() < InfoHeaderSize) return std::nullopt;
    uint32_t headerSize = Le32(dib, 0);
    int32_t width = int32_t(Le32(dib, 4));
    int32_t signedHeight = int32_t(Le32(dib, 8));
    uint16_t bitCount = Le16(dib, 14);
    uint32_t compression = Le32(dib, 16);
    if (headerSize < InfoHeaderSize || compression != 0) return std::nullopt;
    // INT32_MIN has no positive counterpart, so std::abs below would be undefined for it.
    if (signedHeight == INT32_MIN) return std::nullopt;
    int32_t height = std::abs(signedHeight);
    if (width <= 0 || height <= 0 || width > MaxDibSide || height > MaxDibSide) return std::nullopt;
    bool indexed = bitCount == 1 || bitCount == 4 || bitCount == 8;
    if (!indexed && bitCount != 24) return std::nullopt;
    // A table of exactly this size has an entry for every index the pixel bits can form, so the
    // lookup below needs no check.
    if (indexed && (!table.palette || table.entries != (size_t(1) << bitCount))) return std::nullopt;

    // Rows are padded to whole 4-byte units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, so 16 bytes for 15 used.
    size_t stride = (size_t(width) * bitCount + 31) / 32 * 4;
    size_t offset = size_t(headerSize) + 4 * table.entries;
    // Checking offset first keeps the subtraction from wrapping, and dividing by stride avoids a
    // product that could overflow.
    if (offset > dib.size() || (dib.size() - offset) / stride < size_t(height)) return std::nullopt;

    DibPixels pixels{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
    for (int32_t row = 0; row < height; ++row) {
        int32_t stored = signedHeight > 0 ? height - 1 - row : row;  // bottom-up unless negative
        std::span<const uint8_t> line = dib.subspan(offset + size_t(stored) * stride, stride);
        uint32_t* out = &pixels.argb[size_t(row) * size_t(width)];
        for (int32_t x = 0; x < width; ++x) {
            if (bitCount == 24) {
                size_t at = size_t(x) * 3;
                out[x] = Argb(line[at + 2], line[at + 1], line[at]);
                continue;
            }
            size_t bit = size_t(x) * bitCount;
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8 and
            // shifts byte 1 right by 4; x = 3 shifts it by 0.
            unsigned index = (line[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
            const PaletteEntry& e = (*table.palette)[index];
            out[x] = Argb(e.red, e.green, e.blue);
        }
    }
    return pixels;
}

// The result is a view into file, valid only as long as those bytes are; an empty one is refused
// by both functions above.
std::span<const uint8_t> DibOfBmpFile(std::span<const uint8_t> file) {
    if (file.size() < FileHeaderSize + InfoHeaderSize || file[0] != 'B' || file[1] != 'M') return {};
    return file.subspan(FileHeaderSize);
}

}  // namespace kestrane::prefs
