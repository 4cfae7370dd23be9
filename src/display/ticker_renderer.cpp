// Frame composition, the text-area clip and the glyph drawing of ScrollStep.
#include "kestrane/display/ticker_renderer.h"

#include <QGlyphRun>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrane::display {

QRect TextAreaClip(int width, int height, bool saverMode) {
    const int left = (saverMode ? 0 : 9) + 1;
    const int right = width - ControlPanelWidth;  // exclusive
    const int bottom = height - 1;                // exclusive
    if (right <= left || bottom <= 1) return {};
    return QRect(QPoint(left, 1), QPoint(right - 1, bottom - 1));
}

namespace {

// Halves go up whatever the sign, so a whole shift moves every rounded edge alike.
int RoundToDevice(qreal logical, qreal scale) { return int(std::floor(logical * scale + 0.5)); }

}  // namespace

QSize ToDevicePixels(QSize logical, qreal scale) {
    if (scale == 1) return logical;
    return QSize(RoundToDevice(logical.width(), scale), RoundToDevice(logical.height(), scale));
}

QRect ToDevicePixels(const QRect& logical, qreal scale) {
    if (scale == 1 || logical.isEmpty()) return logical;
    const QPoint topLeft(RoundToDevice(logical.left(), scale), RoundToDevice(logical.top(), scale));
    const QPoint end(RoundToDevice(logical.right() + 1, scale), RoundToDevice(logical.bottom() + 1, scale));
    return QRect(topLeft, end - QPoint(1, 1));
}

QSize LogicalSize(const QImage& surface) {
    const qreal scale = surface.devicePixelRatio();
    if (scale == 1) return surface.size();
    return QSize(qRound(surface.width() / scale), qRound(surface.height() / scale));
}

QColor ToQColor(settings::ColorRef color) {
    return QColor(settings::Red(color), settings::Green(color), settings::Blue(color));
}

void DrawGlyphs(QPainter& painter, const TickerFont& font, std::span<const unsigned char> bytes,
                std::span<const int32_t> x, int baseline, const QColor& color, qreal scale) {
    if (bytes.empty()) return;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(qsizetype(bytes.size()));
    positions.reserve(qsizetype(bytes.size()));
    const auto onDevicePixel = [scale](int32_t v) {
        return scale == 1 ? qreal(v) : RoundToDevice(v, scale) / scale;
    };
    const qreal y = onDevicePixel(baseline);
    for (size_t i = 0; i < bytes.size(); ++i) {
        glyphs.append(font.glyph[bytes[i]]);
        positions.append(QPointF(onDevicePixel(x[i]), y));
    }
    QGlyphRun run;
    run.setRawFont(font.raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.setPen(color);
    painter.drawGlyphRun(QPointF(0, 0), run);
}

const TextLayout& TickerRenderer::LayoutFor(const std::shared_ptr<const TickerFrameText>& text, bool useMyOrvia) {
    if (!layout_ || laidOutText_ != text || laidOutMetrics_ != fonts_->metrics || laidOutMyOrvia_ != useMyOrvia) {
        layout_.emplace(text->text, *fonts_->metrics, useMyOrvia, text->encoding);
        shapedRuns_.Reset(layout_->Shaped().size());
        laidOutText_ = text;
        laidOutMetrics_ = fonts_->metrics;
        laidOutMyOrvia_ = useMyOrvia;
    }
    return *layout_;
}

int TickerRenderer::GlyphReach() const {
    // Ink may reach a little past a glyph's advance, or left of its x.
    return std::max(fonts_->caption.raw.pixelSize(), fonts_->body.raw.pixelSize()) + 2;
}

void TickerRenderer::ComposeColumns(QPainter& painter, QSize frameSize, const TextLayout& layout, int32_t offset,
                                    const TickerColors& colors, StripMode mode, int from, int to) {
    const QColor background = ToQColor(colors[ColorSlot::Background]);
    painter.resetTransform();
    painter.setClipRect(QRect(from, 0, to - from, frameSize.height()));
    painter.fillRect(QRect(from, 0, to - from, frameSize.height()), background);
    composedColumns_ += to - from;
    // The text is placed in logical pixels; the painter takes them to the frame's, so
    // the glyphs are drawn at the frame's resolution. The clip stays in the frame's.
    const qreal scale = scale_;
    int width = frameSize.width();
    int height = frameSize.height();
    if (scale != 1) {
        painter.setTransform(QTransform::fromScale(scale, scale));
        from = int(std::floor(from / scale));
        to = int(std::ceil(to / scale));
        width = int(std::ceil(width / scale));
        height = int(std::ceil(height / scale));
    }

    const int origin = TextOrigin(mode.saverMode);
    const int64_t reach = GlyphReach();
    const auto& bytes = layout.GlyphBytes();
    const auto& xs = layout.GlyphX();

    // The segments and glyphs of the whole frame, in the same order, so that the
    // columns come out as they would in a whole-frame composition. A segment whose
    // cell lies farther than any ink reaches from the columns draws nothing in them.
    const int64_t shift = int64_t(origin) - offset;
    const std::span<const LayoutSegment> visible = layout.Visible(origin, offset, width);
    const auto near = std::partition_point(visible.begin(), visible.end(), [&](const LayoutSegment& s) {
        return int64_t(s.x) + s.width + shift < from - reach;
    });
    const auto beyond = std::partition_point(near, visible.end(), [&](const LayoutSegment& s) {
        return int64_t(s.x) + shift <= to + reach;
    });
    for (const LayoutSegment& s : std::span(near, beyond)) {
        const TickerFont& font = s.caption ? fonts_->caption : fonts_->body;
        const FontMetrics& metrics = s.caption ? fonts_->metrics->caption : fonts_->metrics->body;
        const int top = s.caption ? 0 : BodyTop;
        // Opaque text: the segment's cell is filled with the background first.
        const int64_t left = std::clamp<int64_t>(s.x + shift, -1, width + 1);
        const int64_t right = std::clamp<int64_t>(int64_t(s.x) + s.width + shift, -1, width + 1);
        painter.fillRect(QRect(int(left), top, int(right - left), metrics.cellHeight), background);

        if (s.shapedCount > 0 && font.shaping) {
            DrawShapedPieces(painter, layout, s, shapedRuns_, *font.shaping,
                             {shift, from, to, EdgeGuard(), top + metrics.ascent, height,
                              ToQColor(colors[s.color])});
        }

        // The glyphs that can reach the columns, placed at their laid-out x.
        auto begin = xs.begin() + s.firstGlyph;
        auto end = begin + s.glyphCount;
        auto first = std::partition_point(begin, end, [&](int32_t gx) { return gx + shift < from - reach; });
        auto last = std::partition_point(first, end, [&](int32_t gx) { return gx + shift <= to + reach; });
        const size_t count = size_t(last - first);
        if (count == 0) continue;
        std::vector<int32_t> windowX(count);
        for (size_t i = 0; i < count; ++i) windowX[i] = int32_t(first[ptrdiff_t(i)] + shift);
        const size_t at = size_t(first - xs.begin());
        DrawGlyphs(painter, font, std::span(bytes).subspan(at, count), windowX, top + metrics.ascent,
                   ToQColor(colors[s.color]), scale);
    }
}

// A whole-frame composition leaves out the segments that end left of its first
// column or start right of its last, and the glyphs beyond GlyphReach of either edge.
// The glyphs left out could not have reached the frame; the segments could only have
// shown their ink within EdgeGuard of an edge. Elsewhere a column of the new frame is
// the old frame's column d further right, as long as that one was away from the edges
// too. Those columns are kept; the rest of the clip is composed.
std::pair<int, int> TickerRenderer::KeptColumns(int d, const QRect& clip) const {
    const int guard = d == 0 ? 0 : DeviceGuard();
    const int bandLeft = std::max(clip.left(), guard);
    const int bandRight = std::min(clip.right() + 1, frame_.width() - guard);
    return {std::max(bandLeft, bandLeft - d), std::min(bandRight, bandRight - d)};
}

int TickerRenderer::EdgeGuard() const { return std::max(fonts_->caption.inkBeyondCell, fonts_->body.inkBeyondCell); }

int TickerRenderer::DeviceReach() const { return int(std::ceil(GlyphReach() * scale_)); }

int TickerRenderer::DeviceGuard() const { return int(std::ceil(EdgeGuard() * scale_)); }

// Shifts are taken only at scales of whole quarters (1.25, 1.5, 2, ...), where the
// products are exact and a glyph's rounded place moves exactly with the frame.
std::optional<int64_t> TickerRenderer::DeviceMove(int64_t logical) const {
    if (scale_ == 1) return logical;
    if (std::floor(scale_ * 4) != scale_ * 4) return std::nullopt;
    const qreal device = qreal(logical) * scale_;
    if (device != std::floor(device)) return std::nullopt;
    return int64_t(device);
}

namespace {

void SetComposingHints(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
}

}  // namespace

QPainter& TickerRenderer::Painter() {
    if (!painter_) {
        painter_ = std::make_unique<QPainter>(&frame_);
        SetComposingHints(*painter_);
    }
    return *painter_;
}

// A fifth of the frame, so a step that composes ahead still draws far less than a
// whole frame, and at most 128 columns: about thirty steps at speed 2.
int TickerRenderer::AheadColumns() const { return std::min(128, frame_.width() / 5); }

bool TickerRenderer::AheadHolds(const FrameKey& key, int32_t offset, int from, int to) const {
    const std::optional<int64_t> moved = DeviceMove(int64_t(offset) - ahead_.offset);
    return ahead_.key == key && moved && *moved >= 0 && from + *moved >= ahead_.from && to + *moved <= ahead_.to;
}

void TickerRenderer::ComposeAhead(const TextLayout& layout, const FrameKey& key, int32_t offset, int from) {
    const int to = from + AheadColumns();
    // Wide enough that every segment whose ink reaches the columns is in it.
    const QSize size(std::max(frame_.width(), to + DeviceReach() + 1), frame_.height());
    if (ahead_.image.width() < size.width() || ahead_.image.height() != size.height())
        ahead_.image = QImage(size, QImage::Format_RGB32);
    QPainter painter(&ahead_.image);
    SetComposingHints(painter);
    ComposeColumns(painter, size, layout, offset, key.colors, key.mode, from, to);
    ahead_.key = key;
    ahead_.offset = offset;
    ahead_.from = from;
    ahead_.to = to;
}

// Columns at least EdgeGuard from the frame's edges are the same in any wider frame
// at the same offset: what a wider frame adds lies beyond its edges, and no ink of
// it reaches that far in. Such a column of the frame at offset o + k is column c + k
// of the frame at o, so while the text moves left the columns a step uncovers are
// copied from ones composed ahead, a few dozen steps at a time.
bool TickerRenderer::TakeFromAhead(const TextLayout& layout, const FrameKey& key, int32_t offset, int from, int to) {
    const int guard = DeviceGuard();
    if (from < guard || to > frame_.width() - guard || to - from > AheadColumns()) return false;
    if (!AheadHolds(key, offset, from, to)) ComposeAhead(layout, key, offset, from);
    const int at = from + int(DeviceMove(int64_t(offset) - ahead_.offset).value_or(0));
    const size_t bytes = size_t(to - from) * 4;
    for (int y = 0; y < frame_.height(); ++y)
        std::memcpy(frame_.scanLine(y) + from * 4, ahead_.image.constScanLine(y) + at * 4, bytes);
    return true;
}

void TickerRenderer::UpdateFrame(const TextLayout& layout, FrameKey key, int32_t offset, const QRect& clip) {
    composedColumns_ = 0;
    scale_ = key.scale;
    // Beyond a quarter of the text area a shift saves little over composing it all.
    const int64_t logicalMove = int64_t(offset) - composedOffset_;
    const std::optional<int64_t> deviceMove = DeviceMove(logicalMove);
    const int64_t move = deviceMove.value_or(0);
    const bool mayShift = key == composed_ && !clip.isEmpty() && deviceMove && std::abs(move) * 4 <= clip.width();
    const auto [keepLeft, keepRight] = mayShift ? KeptColumns(int(move), clip) : std::pair{0, 0};
    const bool shifted = keepLeft < keepRight;
    lastShift_ = shifted ? int(move) : 0;
    lastKept_ = shifted ? QRect(QPoint(keepLeft, clip.top()), QPoint(keepRight - 1, clip.bottom())) : QRect();
    if (shifted && move != 0) {
        const size_t keptBytes = size_t(keepRight - keepLeft) * 4;
        for (int y = clip.top(); y <= clip.bottom(); ++y) {
            uchar* line = frame_.scanLine(y);
            std::memmove(line + keepLeft * 4, line + (keepLeft + move) * 4, keptBytes);
        }
    } else if (!shifted && frame_.size() != key.size) {
        painter_.reset();  // it paints on the frame being replaced
        frame_ = QImage(key.size, QImage::Format_RGB32);
    }

    auto compose = [&](int from, int to) {
        if (from >= to || (logicalMove > 0 && TakeFromAhead(layout, key, offset, from, to))) return;
        ComposeColumns(Painter(), frame_.size(), layout, offset, key.colors, key.mode, from, to);
    };
    if (shifted) {
        compose(clip.left(), keepLeft);
        compose(keepRight, clip.right() + 1);
    } else {
        compose(0, frame_.width());
    }
    composed_ = std::move(key);
    composedOffset_ = offset;
}

void TickerRenderer::ScrollStep(QImage& surface, const std::shared_ptr<const TickerFrameText>& text,
                                ScrollState& scroll, const TickerColors& colors, StripMode mode) {
    if (!text) return;
    ComposeFrame(LogicalSize(surface), surface.devicePixelRatio(), text, scroll.Offset(), colors, mode);
    CopyTextArea(surface);
    scroll.Step(text->cycleWidth);
}

void TickerRenderer::ComposeStep(QSize surfaceSize, const std::shared_ptr<const TickerFrameText>& text,
                                 ScrollState& scroll, const TickerColors& colors, StripMode mode, qreal scale) {
    if (!text) return;
    ComposeFrame(surfaceSize, scale, text, scroll.Offset(), colors, mode);
    scroll.Step(text->cycleWidth);
}

void TickerRenderer::ComposeFrame(QSize surfaceSize, qreal scale, const std::shared_ptr<const TickerFrameText>& text,
                                  int32_t offset, const TickerColors& colors, StripMode mode) {
    lastShift_ = 0;
    lastKept_ = QRect();
    lastClip_ = QRect();
    if (!fonts_ || surfaceSize.isEmpty() || !(scale > 0)) return;
    const QRect clip =
        ToDevicePixels(TextAreaClip(surfaceSize.width(), surfaceSize.height(), mode.saverMode), scale);
    UpdateFrame(LayoutFor(text, mode.useMyOrvia),
                FrameKey{text, fonts_, colors, mode, ToDevicePixels(surfaceSize, scale), scale}, offset, clip);
    lastClip_ = clip;
}

void TickerRenderer::CopyTextArea(QImage& surface) const {
    if (lastClip_.isEmpty() || surface.size() != frame_.size()) return;
    if (surface.format() == frame_.format()) {
        const size_t rowBytes = size_t(lastClip_.width()) * 4;
        for (int y = lastClip_.top(); y <= lastClip_.bottom(); ++y) {
            std::memcpy(surface.scanLine(y) + lastClip_.left() * 4, frame_.constScanLine(y) + lastClip_.left() * 4,
                        rowBytes);
        }
    } else {
        // Pixel for pixel, whatever the surface's device pixel ratio.
        const qreal scale = surface.devicePixelRatio();
        surface.setDevicePixelRatio(1);
        {
            QPainter copy(&surface);
            copy.setCompositionMode(QPainter::CompositionMode_Source);
            copy.drawImage(lastClip_, frame_, lastClip_);
        }
        surface.setDevicePixelRatio(scale);
    }
}

}  // namespace kestrane::display
