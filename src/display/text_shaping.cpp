// Shaping runs with QTextLayout: measuring, glyph runs and drawing.
#include "kestrane/display/text_shaping.h"

#include <QFont>
#include <QImage>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace kestrane::display {
namespace {

// A device of 72 dots per inch, on which a point is a pixel: the text layout takes
// fractional sizes in points only, and the ticker's cells need fractional em sizes.
const QPaintDevice* PointsArePixels() {
    thread_local const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return &device;
}

QFont MakeFont(const QString& family, qreal pixelSize, int weight) {
    QFont font(family);
    font.setPointSizeF(pixelSize);
    font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    // The same hinting and antialiasing as the ticker's own glyphs.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    return font;
}

// Lays the run out as one line from x 0, in the direction of its first strong
// character, and hands the layout and its line to use.
template <class Use>
auto WithLayout(const QFont& font, std::u32string_view run, Use&& use) {
    const QString text = QString::fromUcs4(run.data(), qsizetype(run.size()));
    QTextLayout layout(text, font, PointsArePixels());
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e7);
    layout.endLayout();
    return use(layout, line);
}

}  // namespace

ShapingFont::ShapingFont(QString family, qreal pixelSize, int weight)
    : family_(std::move(family)), pixelSize_(pixelSize), weight_(weight) {}

int32_t ShapingFont::Width(std::u32string_view run) const {
    if (run.empty()) return 0;
    return WithLayout(MakeFont(family_, pixelSize_, weight_), run, [](QTextLayout&, QTextLine& line) {
        return line.isValid() ? int32_t(std::ceil(line.naturalTextWidth())) : 0;
    });
}

ShapedRuns ShapingFont::Shape(std::u32string_view run) const {
    if (run.empty()) return {};
    return WithLayout(MakeFont(family_, pixelSize_, weight_), run, [](QTextLayout&, QTextLine& line) {
        ShapedRuns shaped;
        if (!line.isValid()) return shaped;
        const qreal left = line.naturalTextRect().left();
        for (QGlyphRun glyphs : line.glyphRuns()) {
            QList<QPointF> positions = glyphs.positions();
            for (QPointF& p : positions) p.rx() -= left;
            glyphs.setPositions(positions);
            shaped.runs.push_back(std::move(glyphs));
        }
        shaped.ascent = line.ascent();
        return shaped;
    });
}

std::shared_ptr<const ShapingFont> MakeShapingFont(const QRawFont& raw, int weight) {
    // The family the ticker font resolved to, so that the runs share its Latin and
    // Cyrillic glyphs, and fontconfig's fallbacks after it for the rest.
    return std::make_shared<ShapingFont>(raw.familyName(), raw.pixelSize(), weight);
}

void ShapedPieceCache::Reset(size_t count) {
    runs_.clear();
    runs_.resize(count);
}

const ShapedRuns& ShapedPieceCache::RunsFor(size_t index, const ShapedPiece& piece, const ShapingFont& font) {
    if (index >= runs_.size()) runs_.resize(index + 1);
    if (!runs_[index]) runs_[index] = font.Shape(piece.text);
    return *runs_[index];
}

void DrawShapedPieces(QPainter& painter, const TextLayout& layout, const LayoutSegment& segment,
                      ShapedPieceCache& cache, const ShapingFont& font, const ShapedDrawing& drawing) {
    const std::vector<ShapedPiece>& pieces = layout.Shaped();
    for (uint32_t k = segment.firstShaped; k < segment.firstShaped + segment.shapedCount; ++k) {
        const ShapedPiece& piece = pieces[k];
        const int64_t left = piece.x + drawing.shift - drawing.guard;
        const int64_t right = int64_t(piece.x) + piece.width + drawing.shift + drawing.guard;
        if (right <= drawing.from || left >= drawing.to) continue;
        const ShapedRuns& shaped = cache.RunsFor(k, piece, font);
        painter.save();
        // Beyond the columns nothing is painted anyway; the bounds keep the box in int.
        const int64_t clipLeft = std::max<int64_t>(left, drawing.from);
        const int64_t clipRight = std::min<int64_t>(right, drawing.to);
        painter.setClipRect(QRect(int(clipLeft), 0, int(clipRight - clipLeft), drawing.height), Qt::IntersectClip);
        painter.setPen(drawing.color);
        const QPointF at(qreal(piece.x + drawing.shift), drawing.baseline - shaped.ascent);
        for (const QGlyphRun& run : shaped.runs) painter.drawGlyphRun(at, run);
        painter.restore();
    }
}

}  // namespace kestrane::display
