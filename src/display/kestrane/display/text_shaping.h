// The shaped side of the strip: runs of text that Windows-1252 cannot hold, laid out
// by Qt's text layout (HarfBuzz), with fontconfig's fallback fonts for every script
// the ticker font lacks, measured in whole pixels and drawn as glyph runs.
//
// Windows-1252 text never comes here: it keeps its own per-byte glyphs and advances
// (ticker_fonts.h), so its pixels do not change.
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kestrane/display/text_layout.h"
#include "kestrane/display/text_shaper.h"

namespace kestrane::display {

// A run as glyphs: positions from the run's left edge, the baseline at `ascent`.
struct ShapedRuns {
    std::vector<QGlyphRun> runs;
    qreal ascent = 0;
};

// A ticker font's family, size and weight for the text layout. Safe to use from any
// thread at once: each call makes its own font and layout, as Qt's font objects keep
// per-thread caches that one shared object would mix up.
class ShapingFont final : public TextShaper {
public:
    ShapingFont(QString family, qreal pixelSize, int weight);

    int32_t Width(std::u32string_view run) const override;
    ShapedRuns Shape(std::u32string_view run) const;

private:
    QString family_;
    qreal pixelSize_;
    int weight_;
};

// The shaping font that matches a ticker font's glyphs.
std::shared_ptr<const ShapingFont> MakeShapingFont(const QRawFont& raw, int weight);

// The glyph runs of one layout's shaped pieces, shaped on first use (UI thread).
class ShapedPieceCache {
public:
    // For a new layout of `count` pieces.
    void Reset(size_t count);
    const ShapedRuns& RunsFor(size_t index, const ShapedPiece& piece, const ShapingFont& font);

private:
    std::vector<std::optional<ShapedRuns>> runs_;
};

struct ShapedDrawing {
    int64_t shift = 0;  // window x = text position + shift
    int from = 0;       // the columns being composed, [from, to)
    int to = 0;
    int guard = 0;      // how far a piece's ink may reach past its box
    int baseline = 0;
    int height = 0;     // of the frame
    QColor color;
};

// Draws the pieces that reach the columns, each clipped to its box widened by the
// guard, so ink never lands where the renderer's shifted frames do not expect it.
void DrawShapedPieces(QPainter& painter, const TextLayout& layout, const LayoutSegment& segment,
                      ShapedPieceCache& cache, const ShapingFont& font, const ShapedDrawing& drawing);

}  // namespace kestrane::display
