// Fuzzes the bitmap decoder on .bmp files: the palette never reads past the file and
// the pixels, when decoded, are exactly the sides announced, within MaxDibSide.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kestrane/prefs/dib_palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrane::prefs;
    const std::span<const uint8_t> file(data, size);
    // A file without its header is fuzzed as a bare DIB, as resources hold them.
    const std::span<const uint8_t> dib = DibOfBmpFile(file).empty() ? file : DibOfBmpFile(file);
    const ColorTablePalette table = PaletteFromColorTable(dib);
    if (table.palette && table.palette->size() != table.entries) std::abort();
    if (table.entries * 4 > dib.size()) std::abort();
    const auto pixels = DecodeDib(dib, table);
    if (!pixels) return 0;
    if (pixels->width <= 0 || pixels->height <= 0 || pixels->width > MaxDibSide || pixels->height > MaxDibSide ||
        pixels->argb.size() != size_t(pixels->width) * size_t(pixels->height))
        std::abort();
    for (uint32_t argb : pixels->argb)
        if (argb >> 24 != 0xff) std::abort();
    return 0;
}
