// StripView: the surface that shows the TickerWindow's strip, and StripClient: what
// that surface hands back to the window. The window decides what to show and when
// (the scroll tick, a press, a command); a StripView draws the text and the control
// panel with the display library and puts them on screen its own way (an X11 window
// now; a layer surface of a Wayland compositor can do the same). Exposure, the
// backing store and the pointer's raw events stay inside the StripView.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <memory>

#include "kestrane/display/control_panel.h"
#include "kestrane/display/ticker_fonts.h"
#include "kestrane/display/ticker_frame.h"
#include "kestrane/display/ticker_renderer.h"
#include "kestrane/display/tooltips.h"
#include "kestrane/shell/mouse_gesture.h"

namespace kestrane::shell {

// What the strip's pointer did, in strip coordinates, and what the panel shows now.
class StripClient {
public:
    virtual ~StripClient() = default;

    virtual void LeftPressed(QPoint point) = 0;
    virtual void LeftReleased(QPoint point) = 0;
    virtual void LeftDoubleClicked(QPoint point) = 0;
    virtual void PointerMoved(QPoint point, bool leftButtonDown) = 0;
    // The right button was released: the context menu, at this screen position.
    virtual void MenuAsked(QPoint globalPosition) = 0;

    // The control panel as it is to be painted now; the StripView adds the
    // background and the desktop's 3-D colours.
    virtual display::PanelState PanelNow() const = 0;
    virtual bool SaverShown() const = 0;  // the text starts at column 0, no next-topic button
};

// How much of the strip a repaint draws again.
enum class StripRedraw {
    AsIs,        // from the surface as it stands, the panel painted over it
    ErasePanel,  // the panel's background erased first
    Anew,        // a new surface in the live background colour (the colours changed)
};

class StripView {
public:
    virtual ~StripView() = default;

    // The strip's size in pixels; the fonts' cell height follows its height.
    virtual QSize Size() const = 0;
    virtual void SetFonts(std::shared_ptr<const display::TickerFonts> fonts) = 0;
    virtual void SetTooltips(display::TooltipTable tips) = 0;
    virtual void ChangeCursor(CursorChange change) = 0;

    // A scroll tick: composes the frame of `text` at the scroll offset, moves the
    // offset one step and shows the text area's new pixels.
    virtual void ShowStep(const std::shared_ptr<const display::TickerFrameText>& text, display::ScrollState& scroll,
                          display::StripMode mode) = 0;
    // This area is painted again soon, from the surface and with the panel over it.
    virtual void Invalidate(const QRect& area, bool erasePanel) = 0;
    virtual void InvalidateAll() = 0;
    // The whole strip is painted again before this returns.
    virtual void RepaintNow(StripRedraw redraw) = 0;
};

}  // namespace kestrane::shell
