// LayerStripView: the StripView of the docked strip on a Wayland compositor with
// layer-shell. The strip is a layer surface of our own (platform::LayerStrip) along
// the screen's edge; the TickerWindow's X11 window stays unmapped, the one the other
// instances find and message. Each frame is composed by the same renderer into a
// surface kept here, in the output's device pixels, the panel painted over it, and
// the whole of it presented; the compositor's pointer events become the
// StripClient's gestures.
//
// It shows no tooltips and keeps the compositor's cursor: both would be X11 windows
// and cursors, which the compositor keeps apart from the layer surface.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QSocketNotifier>
#include <QWidget>
#include <functional>
#include <memory>

#include "kestrane/display/ticker_colors.h"
#include "kestrane/platform/layer_strip.h"
#include "strip_view.h"

namespace kestrane::shell {

class LayerStripView final : public QObject, public StripView {
public:
    // `window` (the TickerWindow's, never shown) and `client` outlive the view;
    // `colors` are the live colours; `closed` is called when the compositor takes
    // the strip away or the connection to it is lost.
    LayerStripView(QWidget& window, StripClient& client, const display::TickerColors& colors,
                   std::unique_ptr<platform::LayerStrip> strip, platform::StripEdge edge,
                   std::function<void()> closed);
    ~LayerStripView() override;

    QSize Size() const override;
    void SetFonts(std::shared_ptr<const display::TickerFonts> fonts) override;
    void SetTooltips(display::TooltipTable) override {}
    void ChangeCursor(CursorChange) override {}
    void ShowStep(const std::shared_ptr<const display::TickerFrameText>& text, display::ScrollState& scroll,
                  display::StripMode mode) override;
    void Invalidate(const QRect& area, bool erasePanel) override;
    void InvalidateAll() override { Invalidate(QRect(), false); }
    void RepaintNow(StripRedraw redraw) override;

    // Where the strip lies on the screen the toolkit knows (XWayland's, whose
    // coordinates are the compositor's), for the menu beside it.
    static QRect PlaceOnScreen(QRect screen, QSize strip, platform::StripEdge edge);

private:
    void Dispatch();
    void FollowResize();
    void Pointer(const platform::StripPointerEvent& event);
    void EnsureSurface();
    void PaintPanel();
    void Present();

    QWidget& window_;
    StripClient& client_;
    const display::TickerColors& colors_;
    std::unique_ptr<platform::LayerStrip> strip_;
    platform::StripEdge edge_;
    std::function<void()> closed_;
    QSocketNotifier notifier_;
    display::TickerRenderer renderer_;
    QImage surface_;
    bool erasePanel_ = true;
    bool panelPending_ = false;    // a repaint of the panel was asked for
    bool presentPending_ = false;  // a frame waits for a free buffer
    bool leftDown_ = false;
    QElapsedTimer sinceLeftPress_;
    QPoint lastLeftPress_;
};

}  // namespace kestrane::shell
