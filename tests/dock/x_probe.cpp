// A test's own look at the X server: see x_probe.h.
#include "x_probe.h"

#include <X11/Xutil.h>
#include <poll.h>

namespace kestrane::testing {
namespace {

// The tray hosts destroy their windows while a test walks the tree; such a window
// is simply not there.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Answers the tests' questions over an X connection of its own, so results show the server's state
// and not what the tested code believes. Lookups put up with windows that vanish midway: the
// constructor replaces Xlib's process-wide error handler, whose default ends the program, and a
// failed query then comes back as zero or empty. DISPLAY must be set beforehand, so an XSession
// has to be created before a probe.
XProbe::XProbe() : display_(XOpenDisplay(nullptr)) {
    XSetErrorHandler(IgnoreErrors);
}

XProbe::~XProbe() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

std::vector<Window> XProbe::WindowsOfClass(const std::string& className) {
    std::vector<Window> found;
    Walk(root(), className, found);
    return found;
}

void XProbe::Walk(Window window, const std::string& className, std::vector<Window>& found) {
    XClassHint hint{};
    // Xlib allocates both strings separately, so each needs its own XFree, whether or not the
    // class matched.
    if (XGetClassHint(display_, window, &hint) != 0) {
        if (hint.res_class != nullptr && className == hint.res_class) found.push_back(window);
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    // A window destroyed since it was listed has no children to report, so the walk simply ends
    // there.
    for (Window child : Children(window)) Walk(child, className, found);
}

Window XProbe::Parent(Window window) {
    Window rootWindow = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, window, &rootWindow, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    return parent;
}

std::vector<Window> XProbe::Children(Window window) {
    Window rootWindow = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(display_, window, &rootWindow, &parent, &children, &count) != 0 &&
        children != nullptr) {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

XWindowAttributes XProbe::Attributes(Window window) {
    // Zeroed first, so a failed call yields zeros instead of stale memory.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    return attributes;
}

Window XProbe::CreateWindow(Window parent, int x, int y, int width, int height, long eventMask,
                            bool overrideRedirect) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x3060c0;
    attributes.event_mask = eventMask;
    attributes.override_redirect = overrideRedirect ? True : False;
    Window window = XCreateWindow(display_, parent, x, y, width, height, 0, CopyFromParent,
                                  InputOutput, CopyFromParent,
                                  CWBackPixel | CWEventMask | CWOverrideRedirect, &attributes);
    // The id is about to be used over other connections, which would get BadWindow if the server
    // had not yet handled the creation.
    XSync(display_, False);
    return window;
}

// Waits out the full time even after a match, so that extra events are counted too. Events that do
// not match are consumed as well, so a later call cannot find them.
int XProbe::CountEvents(Window window, int type, std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    int count = 0;
    for (;;) {
        XSync(display_, False);
        // Events that Xlib has already read no longer show on the socket, so its queue is emptied
        // before poll waits.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == type && event.xany.window == window) ++count;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return count;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

}  // namespace kestrane::testing
