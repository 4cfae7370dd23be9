// Font creation: em size from the font's own vertical metrics, so that the cell
// (ascent + descent) is exactly the height asked for, and integer advances per byte.
#include "kestrane/display/ticker_fonts.h"

#include "kestrane/display/windows1252.h"

#include <QFont>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace kestrane::display {

namespace {

quint16 BigEndian16(const QByteArray& table, int offset) {
    if (table.size() < offset + 2) return 0;
    return qFromBigEndian<quint16>(table.constData() + offset);
}

// Pixels per em that make the font's cell `cell` pixels high. The Windows cell is
// usWinAscent + usWinDescent of the OS/2 table; without one, the font's own ascent
// and descent at a known size stand in.
qreal EmForCell(QRawFont& raw, int cell) {
    const QByteArray os2 = raw.fontTable("OS/2");
    const QByteArray head = raw.fontTable("head");
    const quint16 winAscent = BigEndian16(os2, 74);
    const quint16 winDescent = BigEndian16(os2, 76);
    const quint16 unitsPerEm = BigEndian16(head, 18);
    if (winAscent + winDescent > 0 && unitsPerEm > 0) return qreal(cell) * unitsPerEm / (winAscent + winDescent);
    raw.setPixelSize(100);
    const qreal cellAt100 = raw.ascent() + raw.descent();
    return cellAt100 > 0 ? cell * 100 / cellAt100 : cell;
}

TickerFont MakeFont(int cell, int weight, FontMetrics& metrics) {
    QFont request(QStringLiteral("Arial"));
    request.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    request.setPixelSize(cell);
    // The same pixels on every machine, whatever its font configuration prefers.
    request.setHintingPreference(QFont::PreferVerticalHinting);
    request.setStyleStrategy(QFont::NoSubpixelAntialias);
    TickerFont font;
    font.raw = QRawFont::fromFont(request);
    font.raw.setPixelSize(EmForCell(font.raw, cell));

    for (int b = 0; b < 256; ++b) {
        const QChar c(Windows1252ToUnicode(static_cast<unsigned char>(b)));
        const QList<quint32> glyphs = font.raw.glyphIndexesForString(QString(c));
        const quint32 glyph = glyphs.isEmpty() ? 0 : glyphs.front();  // 0 is the missing glyph
        const QList<QPointF> advance = font.raw.advancesForGlyphIndexes(QList<quint32>{glyph});
        font.glyph[size_t(b)] = glyph;
        metrics.advance[size_t(b)] = advance.isEmpty() ? 0 : std::max(0, qRound(advance.front().x()));
        const QRectF ink = font.raw.boundingRect(glyph);
        if (ink.isEmpty()) continue;
        const int past = int(std::ceil(ink.right())) - metrics.advance[size_t(b)];
        const int before = -int(std::floor(ink.left()));
        font.inkBeyondCell = std::max({font.inkBeyondCell, past + 1, before + 1});
    }
    metrics.cellHeight = cell;
    metrics.ascent = std::clamp(qRound(font.raw.ascent()), 0, cell);
    metrics.weight = weight;
    font.shaping = MakeShapingFont(font.raw, weight);
    metrics.shaper = font.shaping;
    return font;
}

}  // namespace

std::shared_ptr<const TickerFonts> CreateTickerFonts(int clientHeight, bool bold) {
    const FontCells cells = TickerFontCells(clientHeight, bold);
    auto metrics = std::make_shared<TextMetrics>();
    auto fonts = std::make_shared<TickerFonts>();
    fonts->caption = MakeFont(cells.caption, cells.weight, metrics->caption);
    fonts->body = MakeFont(cells.body, cells.weight, metrics->body);
    fonts->metrics = std::move(metrics);
    return fonts;
}

}  // namespace kestrane::display
