// The X server's own screen saver, through the MIT-SCREEN-SAVER extension: whether
// it is on, its window, and the display-only bar laid over the bottom of it.
//
// A window raised over the server's saver stays under it, so the bar becomes a
// child of the saver window instead. The bar takes no input at all (an empty input
// shape, no input selected on it), so it can never be a way past a locking saver:
// a click on it lands on the saver, as if the bar were not there.
//
// When the saver ends the server destroys its window and every child with it, the
// bar included; the caller treats the bar as gone then (the program restarts out
// of the overlay). This keeps an Xlib connection of its own.
#pragma once

#include <memory>

namespace kestrane::platform {

using XWindowId = unsigned long;  // an X11 window id; 0 stands for none

inline constexpr int SaverBarHeight = 30;

struct SaverState {
    bool on = false;         // the saver is active (MIT-SCREEN-SAVER state On)
    XWindowId window = 0;    // its window while on, else 0
};

struct SaverRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class ScreenSaver {
public:
    // nullptr when no X display can be opened or the server lacks the extension.
    static std::unique_ptr<ScreenSaver> Open();
    virtual ~ScreenSaver() = default;

    // The saver's state now; cheap enough for every 500 ms. The first call
    // registers the saver window's attributes, so call it only while the ticker
    // is to show in the saver ("Show in Screen Saver" on). A saver found running
    // without a window (blanked before we registered, or under the attributes of
    // a client that has since gone, such as the instance this one replaced) is
    // started again once, so that it comes up in a window the bar can join.
    virtual SaverState Query() = 0;

    // The bar's rectangle in the saver window: the bottom `height` pixels, full
    // screen width. `height` is kept between 1 and the screen height.
    virtual SaverRect OverlayRect(int height = SaverBarHeight) const = 0;

    // Makes `bar` (the HostBar's winId()) a display-only child of the running
    // saver's window at OverlayRect(height), mapped and above the saver's other
    // children. false when no saver is on or the bar could not be placed. The
    // saver window is not resized: the bar covers its bottom. A window that is not
    // shown yet and asks for no focus (Qt::X11BypassWindowManagerHint,
    // Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput) stays in place
    // when shown afterwards.
    virtual bool PlaceOverlay(XWindowId bar, int height = SaverBarHeight) = 0;

    // Gives up what this holds of the saver (the registered window attributes), so
    // the server's next saver is its own and no window manager frames it. The next
    // Query registers again.
    virtual void Release() = 0;

    // Takes every input away from `window` (empty input shape); used by
    // PlaceOverlay, public so a caller can apply it to any display-only window.
    virtual bool MakeDisplayOnly(XWindowId window) = 0;
};

}  // namespace kestrane::platform
