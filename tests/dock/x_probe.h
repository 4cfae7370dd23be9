// Looking at the X server from a test's own connection: windows by class, parents,
// geometry, stacking, and the events a window receives.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrane::testing {

class XProbe {
public:
    XProbe();
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

    // Every window in the tree whose WM_CLASS class part is `className`.
    std::vector<Window> WindowsOfClass(const std::string& className);
    Window Parent(Window window);
    std::vector<Window> Children(Window window);  // bottom to top
    XWindowAttributes Attributes(Window window);

    // A plain unmapped window standing in for one of the toolkit's, selecting
    // `eventMask` on this connection.
    Window CreateWindow(Window parent, int x, int y, int width, int height, long eventMask,
                        bool overrideRedirect);
    // Counts events of `type` for `window` arriving within `wait`.
    int CountEvents(Window window, int type, std::chrono::milliseconds wait);

private:
    void Walk(Window window, const std::string& className, std::vector<Window>& found);

    Display* display_;
};

}  // namespace kestrane::testing
