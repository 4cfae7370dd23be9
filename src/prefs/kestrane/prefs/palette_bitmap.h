// The Preferences' bitmaps, compiled in as BMP files: LoadPaletteBitmap reads one
// with the palette of its own colour table; LoadBanner maps a banner's greys to the
// current 3-D colours. An X11 true-colour screen has no palette to realize, so the
// colour table is applied once, when the device bitmap is made.
#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <optional>
#include <vector>

#include "kestrane/prefs/dib_palette.h"

namespace kestrane::prefs {

struct PaletteBitmap {
    QImage bitmap;                                      // null when the resource is missing
    std::optional<std::vector<PaletteEntry>> palette;  // none above 8 bits per pixel
};

// The resource ":/kestrane/prefs/bitmap<id>.bmp".
PaletteBitmap LoadPaletteBitmap(int id);

// The DIB bytes of a .bmp file read into a device bitmap and its palette.
PaletteBitmap PaletteBitmapFromFile(const QByteArray& bmpFile);

// The bitmap with its light grey, grey and dark grey in the palette's button face,
// 3-D light and shadow colours; null when the resource is missing.
QImage LoadBanner(int id, const QPalette& palette);

}  // namespace kestrane::prefs
