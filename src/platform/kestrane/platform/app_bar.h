// The docked strip where no tray exists on X11: an EWMH app bar, a window of type
// _NET_WM_WINDOW_TYPE_DOCK along the top or bottom edge of a monitor that reserves
// its height with _NET_WM_STRUT_PARTIAL, so that maximized windows stop beside it.
// Window managers that honour struts (openbox, xfwm4, KWin, and XWayland windows
// under KWin) keep the room free; the bar itself is never framed or tiled.
//
// It keeps an Xlib connection of its own and only dresses and places the one
// window the caller hands it; it does not draw into it.
#pragma once

#include <array>
#include <memory>

#include "kestrane/platform/strip_edge.h"
#include "kestrane/platform/tray_dock.h"

namespace kestrane::platform {

// Where the bar goes and what it reserves: the twelve items of
// _NET_WM_STRUT_PARTIAL (left, right, top, bottom, then the start and end of each
// along its edge), measured from the edges of the root window.
struct AppBarGeometry {
    DockRect rect;  // in root coordinates
    std::array<long, 12> strutPartial{};
};

// The bar `height` pixels high (kept between 1 and the monitor's height) across the
// whole width of `monitor` (root coordinates), at its top or bottom edge.
AppBarGeometry ComputeAppBar(StripEdge edge, int height, const DockRect& monitor, int rootHeight);

class AppBar {
public:
    // nullptr when no X display can be opened.
    static std::unique_ptr<AppBar> Open();
    virtual ~AppBar() = default;

    virtual int RootWidth() const = 0;
    virtual int RootHeight() const = 0;

    // Makes `window` (a top-level not mapped yet, say a QWidget's winId() before
    // show()) the app bar at `geometry`: dock type, struts, on every desktop,
    // fixed at that size and place. Best made at that geometry already (a
    // QWidget's geometry set before show()): a window manager may leave the
    // moves of a window it does not manage yet to its own placement. false when
    // the window has gone.
    virtual bool MakeAppBar(XWindowId window, const AppBarGeometry& geometry) = 0;
};

}  // namespace kestrane::platform
