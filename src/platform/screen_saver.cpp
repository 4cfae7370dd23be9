// MIT-SCREEN-SAVER implementation of the saver watch and the display-only bar in
// the saver's window.
//
// The server blanks the screen without any window unless a client has registered
// the saver window's attributes; so this registers them (a black, override-redirect
// window over the whole screen) and the saver then comes up in a window that the
// bar can be a child of. Only one client at a time may hold them: the registration
// is retried on every query, so an instance that replaced another one takes over.
//
// The server creates that window as an ordinary one, whatever the registered
// attributes say, so a window manager takes it for a client's and frames it (and
// the bar at its bottom falls off the screen). Every query therefore takes a framed
// saver window back: override-redirect, a child of the root, over the whole screen.
#include "kestrane/platform/screen_saver.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/shape.h>

#include <algorithm>

#include "x11_util.h"

namespace kestrane::platform {
namespace {

class XScreenSaver final : public ScreenSaver {
public:
    explicit XScreenSaver(x11::DisplayHandle display)
        : display_(std::move(display)),
          d_(display_.get()),
          screen_(DefaultScreen(d_)),
          root_(RootWindow(d_, screen_)) {}

    ~XScreenSaver() override {
        if (holdingAttributes_) XScreenSaverUnsetAttributes(d_, root_);
    }

    SaverState Query() override {
        RegisterAttributes();
        SaverState state = ReadState();
        if (!state.on) restartTried_ = false;
        if (state.on && state.window == 0 && holdingAttributes_ && !restartTried_) {
            // The saver came up blanked, or under attributes that left with their
            // client; start it again, once, so that it comes up in our window.
            restartTried_ = true;
            XForceScreenSaver(d_, ScreenSaverReset);
            XForceScreenSaver(d_, ScreenSaverActive);
            XSync(d_, False);
            state = ReadState();
        }
        if (state.window != 0) KeepOutOfWindowManager(state.window);
        return state;
    }

    SaverRect OverlayRect(int height) const override {
        int screenWidth = DisplayWidth(d_, screen_);
        int screenHeight = DisplayHeight(d_, screen_);
        int barHeight = std::clamp(height, 1, std::max(1, screenHeight));
        return SaverRect{0, screenHeight - barHeight, screenWidth, barHeight};
    }

    bool PlaceOverlay(XWindowId bar, int height) override {
        SaverState state = Query();
        if (!state.on || state.window == 0 || bar == 0) return false;
        SaverRect r = OverlayRect(height);
        if (!MakeDisplayOnly(bar)) return false;
        x11::ErrorTrap trap(d_);
        if (x11::ParentOf(d_, bar) != state.window) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(d_, bar, &attributes) != 0 &&
                attributes.map_state != IsUnmapped) {
                XUnmapWindow(d_, bar);
            }
            XSetWindowAttributes change{};
            change.override_redirect = True;
            XChangeWindowAttributes(d_, bar, CWOverrideRedirect, &change);
            XReparentWindow(d_, bar, state.window, r.x, r.y);
        }
        XMoveResizeWindow(d_, bar, r.x, r.y, static_cast<unsigned>(r.width),
                          static_cast<unsigned>(r.height));
        XMapRaised(d_, bar);
        return !trap.Failed();
    }

    void Release() override {
        if (!holdingAttributes_) return;
        XScreenSaverUnsetAttributes(d_, root_);
        XFlush(d_);
        holdingAttributes_ = false;
        restartTried_ = false;
    }

    bool MakeDisplayOnly(XWindowId window) override {
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        // Input shapes came with version 1.1 of the extension.
        if (!XShapeQueryExtension(d_, &eventBase, &errorBase) ||
            !XShapeQueryVersion(d_, &major, &minor) || (major == 1 && minor < 1) || major < 1) {
            return false;
        }
        x11::ErrorTrap trap(d_);
        XShapeCombineRectangles(d_, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        return !trap.Failed();
    }

private:
    void KeepOutOfWindowManager(Window saver) {
        x11::ErrorTrap trap(d_);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d_, saver, &attributes) == 0) return;
        const bool framed = x11::ParentOf(d_, saver) != root_;
        const bool wholeScreen = attributes.x == 0 && attributes.y == 0 &&
                                 attributes.width == DisplayWidth(d_, screen_) &&
                                 attributes.height == DisplayHeight(d_, screen_);
        // The window manager may still move it once while letting go: checked again.
        if (attributes.override_redirect && !framed && wholeScreen) return;
        XSetWindowAttributes change{};
        change.override_redirect = True;
        XChangeWindowAttributes(d_, saver, CWOverrideRedirect, &change);
        // Reparenting unmaps and maps it again; as override-redirect, past the
        // window manager, which lets go of it.
        if (framed) XReparentWindow(d_, saver, root_, 0, 0);
        XMoveResizeWindow(d_, saver, 0, 0, static_cast<unsigned>(DisplayWidth(d_, screen_)),
                          static_cast<unsigned>(DisplayHeight(d_, screen_)));
        XMapRaised(d_, saver);
        XFlush(d_);
    }

    void RegisterAttributes() {
        if (holdingAttributes_) return;
        x11::ErrorTrap trap(d_);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(d_, screen_);
        attributes.override_redirect = True;
        XScreenSaverSetAttributes(d_, root_, 0, 0, DisplayWidth(d_, screen_),
                                  DisplayHeight(d_, screen_), 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        holdingAttributes_ = !trap.Failed();  // BadAccess while another client holds them
    }

    SaverState ReadState() {
        SaverState state;
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (info == nullptr) return state;
        if (XScreenSaverQueryInfo(d_, root_, info) != 0) {
            state.on = info->state == ScreenSaverOn;
            // The id is reported even while no window exists (a blanked screen).
            if (state.on && x11::BoxIn(d_, info->window, root_)) state.window = info->window;
        }
        XFree(info);
        return state;
    }

    x11::DisplayHandle display_;
    Display* d_;
    int screen_;
    Window root_;
    bool holdingAttributes_ = false;
    bool restartTried_ = false;  // for the current activation
};

}  // namespace

std::unique_ptr<ScreenSaver> ScreenSaver::Open() {
    x11::DisplayHandle display = x11::OpenDisplay();
    if (!display) return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display.get(), &eventBase, &errorBase)) return nullptr;
    return std::make_unique<XScreenSaver>(std::move(display));
}

}  // namespace kestrane::platform
