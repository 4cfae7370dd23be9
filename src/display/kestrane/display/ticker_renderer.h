// ScrollStep: composes one frame of the ticker text off screen, copies it into the
// window's surface inside the text area's clip, then moves the scroll offset.
// At a device pixel ratio other than 1 the frame is composed in device pixels: the
// glyphs are drawn at that size, not enlarged afterwards.
//
// The renderer keeps the layout of the text being shown (segment positions for the
// current fonts), so a frame draws only what is visible, and the frame it composed
// last: while nothing but the offset changed, a step shifts that frame and composes
// only the columns the shift uncovered. It does not own the window,
// the fonts' lifetime rules or the text; the TickerWindow passes them in on the UI
// thread, and shows the frame from the surface or straight from the renderer.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "kestrane/display/text_layout.h"
#include "kestrane/display/ticker_colors.h"
#include "kestrane/display/ticker_fonts.h"
#include "kestrane/display/ticker_frame.h"



namespace kestrane::display {

struct StripMode {
    bool useMyOrvia = false;  // captions take their code colours
    bool saverMode = false;   // a screen saver runs: origin 0, painted from column 1
    bool operator==(const StripMode&) const = default;
};

// Text position p is drawn at window x = TextOrigin + p - ScrollOffset.
constexpr int TextOrigin(bool saverMode) { return saverMode ? 0 : 11; }
// Captions sit at the top of the strip, bodies this much lower.
inline constexpr int BodyTop = 3;
// The rightmost columns belong to the control panel.
inline constexpr int ControlPanelWidth = 77;

// What a step may paint: (L + 1, 1) to (W - 77, H - 1), right and bottom exclusive,
// L = 0 in saver mode else 9. Empty when the window is too small.
QRect TextAreaClip(int width, int height, bool saverMode);

QColor ToQColor(settings::ColorRef color);

// The device pixels of a strip of `logical` size at `scale`, and those of an area in
// it: edges rounded, so areas that meet in logical pixels meet in device pixels too.
QSize ToDevicePixels(QSize logical, qreal scale);
QRect ToDevicePixels(const QRect& logical, qreal scale);
// A surface's size in logical pixels, from its device pixel ratio.
QSize LogicalSize(const QImage& surface);

// Draws bytes of one font with their own x positions (window pixels) on a baseline.
// Under a painter scaled by `scale`, each glyph is moved to the nearest whole device
// pixel, the same for every offset of a move of whole device pixels.
void DrawGlyphs(QPainter& painter, const TickerFont& font, std::span<const unsigned char> bytes,
                std::span<const int32_t> x, int baseline, const QColor& color, qreal scale = 1);

class TickerRenderer {
public:
    void SetFonts(std::shared_ptr<const TickerFonts> fonts) { fonts_ = std::move(fonts); }
    const std::shared_ptr<const TickerFonts>& Fonts() const { return fonts_; }

    // Draws one frame of `text` into `surface` (the window's whole client image, in
    // device pixels at its device pixel ratio), then moves `scroll` at the text's
    // CycleWidth. A null text does nothing.
    void ScrollStep(QImage& surface, const std::shared_ptr<const TickerFrameText>& text, ScrollState& scroll,
                    const TickerColors& colors, StripMode mode);
    // ScrollStep for a caller that shows the frame straight from Frame(): the frame
    // is composed for a surface of surfaceSize logical pixels at `scale` and copied
    // into none.
    void ComposeStep(QSize surfaceSize, const std::shared_ptr<const TickerFrameText>& text, ScrollState& scroll,
                     const TickerColors& colors, StripMode mode, qreal scale = 1);
    // The last frame in device pixels, exact inside the text area of the last step
    // (LastClip(), in the frame's pixels); and that text area copied into a surface
    // of the frame's size (nothing when there is none).
    const QImage& Frame() const { return frame_; }
    const QRect& LastClip() const { return lastClip_; }
    void CopyTextArea(QImage& surface) const;

    // Columns the last step composed: the whole frame width after anything but the
    // offset changed, a few after a short move.
    int ComposedColumns() const { return composedColumns_; }
    // How far the last step moved the frame left (negative: right), and the columns
    // of its clip that it took from the frame before, moved; empty when it composed
    // all. In the frame's pixels: at a fractional scale a step moves the frame only
    // when its move comes to whole device pixels, otherwise it is composed anew.
    int LastShift() const { return lastShift_; }
    const QRect& LastKept() const { return lastKept_; }

private:
    // Everything a frame depends on but the offset. Under equal keys, the frame at
    // offset o + d is the frame at o moved d x scale device pixels left, whenever
    // that is a whole number, because glyphs sit on whole device pixels.
    struct FrameKey {
        std::shared_ptr<const TickerFrameText> text;
        std::shared_ptr<const TickerFonts> fonts;
        TickerColors colors;
        StripMode mode;
        QSize size;  // device pixels
        qreal scale = 1;
        bool operator==(const FrameKey&) const = default;
    };

    void ComposeFrame(QSize surfaceSize, qreal scale, const std::shared_ptr<const TickerFrameText>& text,
                      int32_t offset, const TickerColors& colors, StripMode mode);
    // A move of `logical` pixels in the frame's pixels; nullopt when it is no whole number.
    std::optional<int64_t> DeviceMove(int64_t logical) const;
    const TextLayout& LayoutFor(const std::shared_ptr<const TickerFrameText>& text, bool useMyOrvia);
    // Brings frame_ to `offset` inside `clip`: shifted when the last frame allows, else in full.
    void UpdateFrame(const TextLayout& layout, FrameKey key, int32_t offset, const QRect& clip);
    // The columns [first, second) of the new frame that the last frame, moved d
    // pixels left, holds exactly; empty when none.
    std::pair<int, int> KeptColumns(int d, const QRect& clip) const;
    // Composes columns [from, to) of a frame of frameSize exactly as a whole-frame
    // composition would.
    void ComposeColumns(QPainter& painter, QSize frameSize, const TextLayout& layout, int32_t offset,
                        const TickerColors& colors, StripMode mode, int from, int to);
    // Copies columns [from, to) of the frame at `offset` from those composed ahead,
    // composing the next ones first when they are not there; false when the columns
    // are too near the frame's edges for that, and the caller composes them.
    bool TakeFromAhead(const TextLayout& layout, const FrameKey& key, int32_t offset, int from, int to);
    bool AheadHolds(const FrameKey& key, int32_t offset, int from, int to) const;
    int AheadColumns() const;
    // Composes AheadColumns() columns from `from` on, of a frame at `offset` as wide as they need.
    void ComposeAhead(const TextLayout& layout, const FrameKey& key, int32_t offset, int from);
    // The painter on frame_, begun at its first use and kept: beginning one for the
    // few columns of each step would cost more than drawing them.
    QPainter& Painter();
    // How far ink may reach from a glyph's x, either way (logical pixels).
    int GlyphReach() const;
    // How far a segment's ink may reach past its cell, either way (logical pixels).
    int EdgeGuard() const;
    // GlyphReach and EdgeGuard in the frame's pixels.
    int DeviceReach() const;
    int DeviceGuard() const;

    std::shared_ptr<const TickerFonts> fonts_;
    // The frame last composed (exact inside the text-area clip), what it was composed
    // for, and at which offset. An empty key never matches, so the first step composes in full.
    QImage frame_;
    std::unique_ptr<QPainter> painter_;  // after frame_, so it ends first
    qreal scale_ = 1;                    // the last frame's device pixels per logical pixel
    FrameKey composed_;
    int32_t composedOffset_ = 0;
    int composedColumns_ = 0;
    int lastShift_ = 0;
    QRect lastKept_;
    QRect lastClip_;  // the text area the last frame was composed for
    // Columns [from, to) of a frame composed at `offset` for `key`, drawn in one go
    // and copied into the frame a step at a time.
    struct Ahead {
        QImage image;
        FrameKey key;
        int32_t offset = 0;
        int from = 0;
        int to = 0;
    } ahead_;
    // The layout is valid for exactly this text, these metrics and this colour rule.
    std::shared_ptr<const TickerFrameText> laidOutText_;
    std::shared_ptr<const TextMetrics> laidOutMetrics_;
    bool laidOutMyOrvia_ = false;
    std::optional<TextLayout> layout_;
    ShapedPieceCache shapedRuns_;  // glyphs of the layout's shaped pieces
};

}  // namespace kestrane::display
