// Bitmap resources with their own colour tables; see palette_bitmap.h.
#include "kestrane/prefs/palette_bitmap.h"

#include <QFile>

namespace kestrane::prefs {

// Turns BMP data into an image together with the palette made from its own colour table.
// LoadPaletteBitmap feeds it from the program's resources, and LoadBanner recolours the result to
// suit a widget palette. Failure at any stage yields an empty result instead of an error, so
// callers test the image with isNull.
PaletteBitmap PaletteBitmapFromFile(const QByteArray& bmpFile) {
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(bmpFile.constData()), size_t(bmpFile.size()));
    std::span<const uint8_t> dib = DibOfBmpFile(bytes);
    if (dib.empty()) return {};
    ColorTablePalette table = PaletteFromColorTable(dib);
    std::optional<DibPixels> pixels = DecodeDib(dib, table);
    if (!pixels) return {};
    QImage image(pixels->width, pixels->height, QImage::Format_RGB32);
    for (int y = 0; y < pixels->height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        std::copy_n(&pixels->argb[size_t(y) * size_t(pixels->width)], pixels->width, line);
    }
    return {std::move(image), std::move(table.palette)};
}

PaletteBitmap LoadPaletteBitmap(int id) {
    QFile file(QStringLiteral(":/kestrane/prefs/bitmap%1.bmp").arg(id));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return PaletteBitmapFromFile(file.readAll());
}

// Exact matches of three greys become the Button, Dark and Midlight colours; other pixels stay. A
// failed load has height 0, skips the loop and is returned null.
QImage LoadBanner(int id, const QPalette& palette) {
    QImage image = LoadPaletteBitmap(id).bitmap;
    const std::pair<QRgb, QRgb> mapped[] = {
        {qRgb(192, 192, 192), palette.color(QPalette::Button).rgb()},
        {qRgb(128, 128, 128), palette.color(QPalette::Dark).rgb()},
        {qRgb(223, 223, 223), palette.color(QPalette::Midlight).rgb()},
    };
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            for (const auto& [from, to] : mapped) {
                if (line[x] == from) {
                    line[x] = to;
                    // One replacement per pixel: if Button were itself (128, 128, 128), going on
                    // would turn the new colour into Dark.
                    break;
                }
            }
        }
    }
    return image;
}

}  // namespace kestrane::prefs
