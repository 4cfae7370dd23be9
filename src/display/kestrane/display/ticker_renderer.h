// ScrollStep: composes one frame of the ticker text off screen, copies it into the
// window's surface inside the text area's clip, then moves the scroll offset.
//
// The renderer keeps the layout of the text being shown (segment positions for the
// current fonts), so a frame draws only what is visible. It does not own the window,
// the fonts' lifetime rules or the text; the TickerWindow passes them in on the UI
// thread and blits the surface in its paintEvent.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <memory>
#include <optional>
#include <span>

#include "kestrane/display/text_layout.h"
#include "kestrane/display/ticker_colors.h"
#include "kestrane/display/ticker_fonts.h"
#include "kestrane/display/ticker_frame.h"

class QPainter;

namespace kestrane::display {

struct StripMode {
    bool useMyOrvia = false;  // captions take their code colours
    bool saverMode = false;   // a screen saver runs: origin 0, painted from column 1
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

// Draws bytes of one font with their own x positions (window pixels) on a baseline.
void DrawGlyphs(QPainter& painter, const TickerFont& font, std::span<const unsigned char> bytes,
                std::span<const int32_t> x, int baseline, const QColor& color);

class TickerRenderer {
public:
    void SetFonts(std::shared_ptr<const TickerFonts> fonts) { fonts_ = std::move(fonts); }
    const std::shared_ptr<const TickerFonts>& Fonts() const { return fonts_; }

    // Draws one frame of `text` into `surface` (the window's whole client image),
    // then moves `scroll` at the text's CycleWidth. A null text does nothing.
    void ScrollStep(QImage& surface, const std::shared_ptr<const TickerFrameText>& text, ScrollState& scroll,
                    const TickerColors& colors, StripMode mode);

private:
    const TextLayout& LayoutFor(const std::shared_ptr<const TickerFrameText>& text, bool useMyOrvia);
    void ComposeFrame(const TextLayout& layout, int32_t offset, const TickerColors& colors, StripMode mode);

    std::shared_ptr<const TickerFonts> fonts_;
    QImage frame_;
    // The layout is valid for exactly this text, these metrics and this colour rule.
    std::shared_ptr<const TickerFrameText> laidOutText_;
    std::shared_ptr<const TextMetrics> laidOutMetrics_;
    bool laidOutMyOrvia_ = false;
    std::optional<TextLayout> layout_;
};

}  // namespace kestrane::display
