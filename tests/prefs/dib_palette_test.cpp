// PaletteFromColorTable and the pixel reader on the program's own 4- and 8-bit
// bitmaps, a 24-bit bitmap, and bitmaps that lie about their sizes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kestrane/prefs/dib_palette.h"

namespace kestrane::prefs {
namespace {

// A file that cannot be opened gives an empty vector, which the callers' assertions then report.
std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(std::string(PREFS_RESOURCES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the low byte first, as the format stores its numbers. The four bytes must already exist,
// since the vector is not grown.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A bare DIB: header, a table of 2^bits entries for 8 bits or fewer, zeroed pixels.
std::vector<uint8_t> MakeDib(int32_t width, int32_t height, uint16_t bits) {
    size_t entries = bits <= 8 ? size_t(1) << bits : 0;
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 gives
    // 3 units, so 12 bytes.
    size_t stride = (size_t(width) * bits + 31) / 32 * 4;
    // A negative height means rows stored from the top down, so its size is taken without the
    // sign. Everything starts as zero, and tests fill in just the bytes they care about.
    std::vector<uint8_t> dib(InfoHeaderSize + 4 * entries + stride * size_t(std::abs(height)));
    Put32(dib, 0, 40);
    Put32(dib, 4, uint32_t(width));
    Put32(dib, 8, uint32_t(height));
    dib[12] = 1;
    dib[14] = uint8_t(bits);
    return dib;
}

TEST(PaletteFromColorTable, EntriesFollowTheBitCount) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool palette;
        size_t entries;
    };
    std::vector<uint8_t> rgb24 = MakeDib(3, 2, 24);
    const Case cases[] = {
        {"4-bit banner 117", ReadFile("bitmap117.bmp"), true, 16},
        {"8-bit globe frame 141", ReadFile("bitmap141.bmp"), true, 256},
        {"8-bit partner picture 140", ReadFile("bitmap140.bmp"), true, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The span owns nothing and points into the file's bytes, so those must outlive it.
        std::span<const uint8_t> dib = DibOfBmpFile(c.file);
        ASSERT_FALSE(dib.empty());
        ColorTablePalette table = PaletteFromColorTable(dib);
        ASSERT_EQ(table.palette.has_value(), c.palette);
        EXPECT_EQ(table.entries, c.entries);
        EXPECT_EQ(table.palette->size(), c.entries);
        // Entry i is table entry i, its bytes blue, green, red turned round.
        size_t last = InfoHeaderSize + 4 * (c.entries - 1);
        EXPECT_EQ(table.palette->back(), (PaletteEntry{dib[last + 2], dib[last + 1], dib[last], 0}));
    }
    ColorTablePalette none = PaletteFromColorTable(rgb24);
    EXPECT_FALSE(none.palette.has_value()) << "24 bits: no palette";
    EXPECT_EQ(none.entries, 0u);
}

TEST(PaletteFromColorTable, TakesRedGreenBlueInTableOrder) {
    // One bit per pixel gives a table of two entries, just the 8 bytes copied in below.
    std::vector<uint8_t> dib = MakeDib(1, 1, 1);
    const uint8_t table[] = {0x10, 0x20, 0x30, 0x99, 0x40, 0x50, 0x60, 0x99};  // blue, green, red, reserved
    std::copy(std::begin(table), std::end(table), dib.begin() + InfoHeaderSize);
    ColorTablePalette palette = PaletteFromColorTable(dib);
    ASSERT_TRUE(palette.palette);
    // The reserved 0x99 must not come through: the fourth byte of a palette entry is 0.
    EXPECT_EQ((*palette.palette)[0], (PaletteEntry{0x30, 0x20, 0x10, 0}));
    EXPECT_EQ((*palette.palette)[1], (PaletteEntry{0x60, 0x50, 0x40, 0}));
}

TEST(DecodeDib, ReadsPixelsThroughTheTableBottomRowFirst) {
    std::vector<uint8_t> dib = MakeDib(2, 2, 4);
    dib[InfoHeaderSize + 4 * 3 + 2] = 0xFF;  // entry 3: red
    size_t pixels = InfoHeaderSize + 4 * 16;
    // Each byte holds two pixels, the left one in the high half, so 0x30 is entry 3 followed by
    // entry 0.
    dib[pixels] = 0x30;  // stored first row = bottom row: entry 3, then entry 0
    ColorTablePalette table = PaletteFromColorTable(dib);
    std::optional<DibPixels> image = DecodeDib(dib, table);
    ASSERT_TRUE(image);
    // The result runs from the top row down, so the row stored first comes out last: two black
    // pixels, then red and black. Alpha is full throughout.
    EXPECT_EQ(image->argb, (std::vector<uint32_t>{0xFF000000, 0xFF000000, 0xFFFF0000, 0xFF000000}));

    std::vector<uint8_t> rgb = MakeDib(1, -1, 24);  // top-down
    rgb[InfoHeaderSize] = 0x01;
    rgb[InfoHeaderSize + 1] = 0x02;
    rgb[InfoHeaderSize + 2] = 0x03;
    std::optional<DibPixels> truecolour = DecodeDib(rgb, PaletteFromColorTable(rgb));
    ASSERT_TRUE(truecolour);
    // Blue 01, green 02 and red 03 come out as red, green, blue below a full alpha byte.
    EXPECT_EQ(truecolour->argb, std::vector<uint32_t>{0xFF030201});
}

TEST(DecodeDib, ProgramBitmapsHaveTheirListedSizes) {
    struct Case {
        const char* file;
        int32_t width, height;
    };
    const Case cases[] = {{"bitmap110.bmp", 64, 15},  {"bitmap117.bmp", 205, 40}, {"bitmap118.bmp", 300, 40},
                          {"bitmap119.bmp", 150, 20}, {"bitmap140.bmp", 81, 130}, {"bitmap150.bmp", 32, 32}};
    for (const Case& c : cases) {
        std::vector<uint8_t> file = ReadFile(c.file);
        std::span<const uint8_t> dib = DibOfBmpFile(file);
        std::optional<DibPixels> image = DecodeDib(dib, PaletteFromColorTable(dib));
        // Stops the test before a missing image is read.
        ASSERT_TRUE(image) << c.file;
        EXPECT_EQ(image->width, c.width) << c.file;
        EXPECT_EQ(image->height, c.height) << c.file;
    }
}

TEST(DecodeDib, RejectsBitmapsThatDoNotFit) {
    struct Case {
        const char* why;
        std::vector<uint8_t> dib;
    };
    std::vector<uint8_t> shortPixels = MakeDib(8, 8, 8);
    // Eight rows of 8 bytes need 64 bytes of pixels; one fewer must be enough to refuse.
    shortPixels.resize(shortPixels.size() - 1);
    std::vector<uint8_t> huge = MakeDib(1, 1, 24);
    // Only the header is changed: it now claims a width of 100000 while the data still holds a
    // single padded row.
    Put32(huge, 4, 100000);
    std::vector<uint8_t> compressed = MakeDib(2, 2, 8);
    Put32(compressed, 16, 1);
    std::vector<uint8_t> shortTable = MakeDib(1, 1, 8);
    // Leaves 100 of the 256 entries and no pixels at all.
    shortTable.resize(InfoHeaderSize + 4 * 100);
    std::vector<uint8_t> minHeight = MakeDib(1, 1, 24);
    // This height has no positive counterpart in 32 bits, so turning its sign would overflow. It
    // is patched in afterwards because MakeDib takes the absolute value itself.
    Put32(minHeight, 8, 0x80000000u);
    const Case cases[] = {
        {"pixels cut short", shortPixels},
        {"wider than any program bitmap", huge},
        {"run-length compressed", compressed},
        {"colour table cut short", shortTable},
        {"height of INT32_MIN", minHeight},
        {"shorter than a header", std::vector<uint8_t>(20, 0)},
    };
    for (const Case& c : cases) {
        // The palette is taken from the same bad bytes, so PaletteFromColorTable has to cope with
        // each of them as well.
        EXPECT_FALSE(DecodeDib(c.dib, PaletteFromColorTable(c.dib))) << c.why;
    }
    EXPECT_FALSE(PaletteFromColorTable(shortTable).palette) << "a table that does not fit gives no palette";
    // Sixty bytes are enough for the file header and the info header together, so it is the
    // missing signature that empties the result, not the length.
    EXPECT_TRUE(DibOfBmpFile(std::vector<uint8_t>(60, 0)).empty()) << "no BM signature";
}

}  // namespace
}  // namespace kestrane::prefs
