// CreateTickerFonts: the caption and body fonts of the strip, with exact cell heights,
// and their widths as plain TextMetrics.
//
// The glyph data (QRawFont) is for drawing and stays on the UI thread. The metrics
// are immutable and shared: the UpdateThread keeps the pointer it measures with, so
// a font change never tears a measurement in progress.
#pragma once

#include <QRawFont>
#include <array>
#include <memory>

#include "kestrane/display/font_cells.h"
#include "kestrane/display/text_metrics.h"
#include "kestrane/display/text_shaping.h"

namespace kestrane::display {

struct TickerFont {
    QRawFont raw;                         // sized so that ascent + descent is the cell
    std::array<quint32, 256> glyph{};     // glyph index per Windows-1252 byte
    // Columns that ink may reach left of a glyph's x or past its advance, at most,
    // over every byte; one more for hinting and the antialiased edge.
    int inkBeyondCell = 1;
    // The same face for text that Windows-1252 cannot hold; also the metrics' shaper.
    std::shared_ptr<const ShapingFont> shaping;
};

struct TickerFonts {
    TickerFont caption;
    TickerFont body;
    std::shared_ptr<const TextMetrics> metrics;
};

// "Arial" (through fontconfig, Liberation Sans) at the cells of TickerFontCells.
// Needs a QGuiApplication.
std::shared_ptr<const TickerFonts> CreateTickerFonts(int clientHeight, bool bold);

}  // namespace kestrane::display
