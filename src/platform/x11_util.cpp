// Xlib helpers of the platform layer: see x11_util.h.
#include "x11_util.h"

#include <X11/Xutil.h>
#include <algorithm>
#include <poll.h>
#include <xcb/xcb.h>

namespace kestrane::platform::x11 {
namespace {

// Xlib's error callback carries no user pointer, so the innermost trap of this
// thread is found here. Traps nest and are only used on the thread that owns them.
thread_local ErrorTrap* innermostTrap = nullptr;

}  // namespace

void DisplayCloser::operator()(Display* display) const {
    if (display != nullptr) XCloseDisplay(display);
}

DisplayHandle OpenDisplay() {
    return DisplayHandle(XOpenDisplay(nullptr));
}

namespace {

// Whether requests were sent that the server has not answered yet; after a request
// with a reply there are none, and waiting for the server would be a wasted trip.
bool RequestsOutstanding(Display* display) {
    return NextRequest(display) - 1 > LastKnownRequestProcessed(display);
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display)
    : display_(display),
      outer_(innermostTrap),
      previousHandler_(nullptr),
      firstRequest_(NextRequest(display)) {
    innermostTrap = this;
    previousHandler_ = XSetErrorHandler(&ErrorTrap::Record);
}

ErrorTrap::~ErrorTrap() {
    // Errors of our requests must arrive while our handler is still installed.
    if (RequestsOutstanding(display_)) XSync(display_, False);
    XSetErrorHandler(previousHandler_);
    innermostTrap = outer_;
}

bool ErrorTrap::Failed() {
    if (RequestsOutstanding(display_)) XSync(display_, False);
    return failed_;
}

int ErrorTrap::Record(Display* display, XErrorEvent* event) {
    // Every trap that was open when the failed request went out hears of it;
    // an error of an earlier request belongs to whoever handled errors before.
    bool ours = false;
    ErrorTrap* outermost = nullptr;
    for (ErrorTrap* trap = innermostTrap; trap != nullptr; trap = trap->outer_) {
        outermost = trap;
        if (trap->display_ == display && event->serial >= trap->firstRequest_) {
            trap->failed_ = true;
            ours = true;
        }
    }
    if (ours) return 0;
    if (outermost != nullptr && outermost->previousHandler_ != nullptr) {
        return outermost->previousHandler_(display, event);
    }
    return 0;
}

Window ParentOf(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    ErrorTrap trap(display);
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    return trap.Failed() ? 0 : parent;
}

std::vector<Window> ChildrenOf(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    ErrorTrap trap(display);
    std::vector<Window> result;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
        result.assign(children, children + count);
        XFree(children);
    }
    if (trap.Failed()) result.clear();
    return result;
}

std::optional<WindowBox> BoxIn(Display* display, Window window, Window reference) {
    ErrorTrap trap(display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, reference, 0, 0, &x, &y, &child)) return std::nullopt;
    if (trap.Failed()) return std::nullopt;
    return WindowBox{x, y, attributes.width, attributes.height, attributes.map_state == IsViewable};
}

bool HasProperty(Display* display, Window window, Atom property) {
    ErrorTrap trap(display);
    int count = 0;
    Atom* properties = XListProperties(display, window, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) found = properties[i] == property;
    if (properties != nullptr) XFree(properties);
    return found && !trap.Failed();
}

std::vector<long> LongProperty(Display* display, Window window, Atom property, Atom type,
                               long maxItems) {
    ErrorTrap trap(display);
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> result;
    if (XGetWindowProperty(display, window, property, 0, maxItems, False, type, &actualType,
                           &actualFormat, &count, &remaining, &data) == Success &&
        data != nullptr) {
        if (actualType == type && actualFormat == 32) {
            // Xlib hands 32-bit items back as longs.
            const long* items = reinterpret_cast<const long*>(data);
            result.assign(items, items + count);
        }
        XFree(data);
    }
    if (trap.Failed()) result.clear();
    return result;
}

bool WaitForEvent(Display* display, std::chrono::steady_clock::time_point deadline) {
    XFlush(display);
    while (XPending(display) == 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) < 0) return false;
    }
    return true;
}

void DrainEvents(Display* display) {
    XEvent event;
    while (XPending(display) > 0) XNextEvent(display, &event);
}

void WaitUntilQuiet(Display* display, std::chrono::milliseconds quiet,
                    std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        DrainEvents(display);
        auto next = std::min(deadline, std::chrono::steady_clock::now() + quiet);
        if (!WaitForEvent(display, next)) return;
    }
}

unsigned long ResourceIdMask(Display* display) {
    // Xlib keeps the mask private; a short xcb connection reads the same setup.
    xcb_connection_t* connection = xcb_connect(DisplayString(display), nullptr);
    unsigned long mask = 0;
    if (xcb_connection_has_error(connection) == 0) {
        mask = xcb_get_setup(connection)->resource_id_mask;
    }
    xcb_disconnect(connection);
    return mask;
}

}  // namespace kestrane::platform::x11
