// The EWMH app bar in plain Xlib: the geometry and struts of a bar along a
// monitor's edge, and the properties that make a window manager treat a window as
// one.
#include "kestrane/platform/app_bar.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "x11_util.h"

namespace kestrane::platform {

// Works out where a bar along a monitor's top or bottom edge lies and how much of the screen it
// reserves, and publishes both to the window manager. ComputeAppBar is plain arithmetic without a
// display; its result is what MakeAppBar writes as window properties, size hints and a final move.
// AppBar::Open supplies the X implementation on its own display connection, or null when there is
// none.
AppBarGeometry ComputeAppBar(StripEdge edge, int height, const DockRect& monitor, int rootHeight) {
    AppBarGeometry bar;
    // The inner max keeps the upper bound at 1 or more, since std::clamp is undefined when its
    // bounds cross, as a monitor height of 0 would make them.
    const int h = std::clamp(height, 1, std::max(1, monitor.height));
    const int y = edge == StripEdge::Top ? monitor.y : monitor.y + monitor.height - h;
    bar.rect = {monitor.x, y, monitor.width, h};
    // Both ends are inclusive: a monitor at x 1920 and 1280 wide gives 1920 to 3199.
    const long startX = monitor.x, endX = long(monitor.x) + monitor.width - 1;
    if (edge == StripEdge::Top) {
        bar.strutPartial[2] = y + h;  // from the root's top edge
        bar.strutPartial[8] = startX;
        bar.strutPartial[9] = endX;
    } else {
        // Also covers any gap below the monitor: a bar 40 high on a 1080 high monitor at y 0, in a
        // root 1440 high, has y 1040 and reserves 400.
        bar.strutPartial[3] = std::max(0, rootHeight - y);  // from the root's bottom edge
        bar.strutPartial[10] = startX;
        bar.strutPartial[11] = endX;
    }
    return bar;
}

namespace {

class XAppBar final : public AppBar {
public:
    explicit XAppBar(x11::DisplayHandle display) : display_(std::move(display)), d_(display_.get()) {}

    int RootWidth() const override { return DisplayWidth(d_, DefaultScreen(d_)); }
    int RootHeight() const override { return DisplayHeight(d_, DefaultScreen(d_)); }

    bool MakeAppBar(XWindowId window, const AppBarGeometry& geometry) override {
        // X reports errors asynchronously, so the calls below have no result worth checking one by
        // one; the trap answers for them together at the end.
        x11::ErrorTrap trap(d_);
        const Window w = window;
        Atom dock = Intern("_NET_WM_WINDOW_TYPE_DOCK");
        XChangeProperty(d_, w, Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&dock), 1);
        // Xlib takes format 32 data as an array of long, even where long has 64 bits. The copy
        // gives it a non-const pointer.
        std::array<long, 12> partial = geometry.strutPartial;
        XChangeProperty(d_, w, Intern("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(partial.data()), int(partial.size()));
        // Window managers of before _NET_WM_STRUT_PARTIAL read the first four.
        XChangeProperty(d_, w, Intern("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(partial.data()), 4);
        long everyDesktop = 0xFFFFFFFF;
        XChangeProperty(d_, w, Intern("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&everyDesktop), 1);
        const DockRect& r = geometry.rect;
        XSizeHints hints{};
        hints.flags = USPosition | PPosition | PMinSize | PMaxSize;
        hints.x = r.x;
        hints.y = r.y;
        // Equal minimum and maximum tell the window manager that the bar cannot be resized.
        hints.min_width = hints.max_width = r.width;
        hints.min_height = hints.max_height = r.height;
        XSetWMNormalHints(d_, w, &hints);
        XMoveResizeWindow(d_, w, r.x, r.y, unsigned(std::max(1, r.width)), unsigned(std::max(1, r.height)));
        return !trap.Failed();
    }

private:
    Atom Intern(const char* name) { return XInternAtom(d_, name, False); }

    // Owns the connection and must stay declared before d_, which is initialised from it.
    x11::DisplayHandle display_;
    Display* d_;
};

}  // namespace

std::unique_ptr<AppBar> AppBar::Open() {
    x11::DisplayHandle display = x11::OpenDisplay();
    if (!display) return nullptr;
    return std::make_unique<XAppBar>(std::move(display));
}

}  // namespace kestrane::platform
