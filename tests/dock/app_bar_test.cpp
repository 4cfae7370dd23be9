// The app bar where no tray exists: its geometry and struts, and openbox on a
// private Xvfb keeping the room free (_NET_WORKAREA, a maximized window stopping
// beside the bar) until the bar goes.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

#include "kestrane/platform/app_bar.h"
#include "x_probe.h"
#include "x_session.h"

namespace kestrane::platform {
namespace {

using testing::Eventually;
using testing::XProbe;
using testing::XSession;

// openbox can be slow to answer on a machine that many tests share.
constexpr std::chrono::seconds Patience(30);

// Argument-dependent lookup does not search an unnamed namespace, so the templates behind
// EXPECT_EQ would not find this operator. The tests therefore write the comparison themselves,
// inside EXPECT_TRUE or a condition.
bool operator==(const DockRect& a, const DockRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(AppBarGeometry, SpansTheMonitorAtItsEdgeAndReservesItsHeightFromTheRootsEdge) {
    struct Case {
        const char* why;
        StripEdge edge;
        int height;
        DockRect monitor;
        int rootHeight;
        DockRect rect;
        // The order is that of _NET_WM_STRUT_PARTIAL: left, right, top, bottom, then a start and
        // an end for each of them. The ends are inclusive, so a bar from x 0 that is 1024 wide
        // ends at 1023.
        std::array<long, 12> strut;
    };
    const Case cases[] = {
        {"bottom of a single screen", StripEdge::Bottom, 24, {0, 0, 1024, 768}, 768, {0, 744, 1024, 24},
         {0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 1023}},
        {"top of a single screen", StripEdge::Top, 24, {0, 0, 1024, 768}, 768, {0, 0, 1024, 24},
         {0, 0, 24, 0, 0, 0, 0, 0, 0, 1023, 0, 0}},
        {"bottom of a shorter second monitor: the strut counts from the root's bottom", StripEdge::Bottom, 24,
         {1024, 0, 800, 600}, 768, {1024, 576, 800, 24}, {0, 0, 0, 192, 0, 0, 0, 0, 0, 0, 1024, 1823}},
        {"top of a monitor below another", StripEdge::Top, 30, {0, 768, 1280, 1024}, 1792, {0, 768, 1280, 30},
         {0, 0, 798, 0, 0, 0, 0, 0, 0, 1279, 0, 0}},
        {"never taller than the monitor", StripEdge::Bottom, 5000, {0, 0, 640, 480}, 480, {0, 0, 640, 480},
         {0, 0, 0, 480, 0, 0, 0, 0, 0, 0, 0, 639}},
        {"never less than a pixel", StripEdge::Bottom, -3, {0, 0, 640, 480}, 480, {0, 479, 640, 1},
         {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 639}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The height is held between 1 and the monitor's height. A bottom strut is the root's
        // height less the bar's y, as in 768 - 576 = 192; a top strut is the bar's y plus its
        // height, as in 768 + 30 = 798.
        const AppBarGeometry bar = ComputeAppBar(c.edge, c.height, c.monitor, c.rootHeight);
        EXPECT_TRUE(bar.rect == c.rect) << bar.rect.x << "," << bar.rect.y << " " << bar.rect.width << "x"
                                        << bar.rect.height;
        EXPECT_EQ(bar.strutPartial, c.strut);
    }
}

// Gives an empty vector when the property is missing or is not a CARDINAL, so a poll can compare
// the result at once and simply try again.
std::vector<long> Cardinals(Display* display, Window window, const char* name, long count) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, count, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands out format 32 items as C longs, also where a long has 64 bits. Reading them
        // as 32-bit integers would split each value in two.
        const long* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + items);
    }
    if (data) XFree(data);
    return values;
}

// The window's outer rectangle on the screen, its frame included.
DockRect FrameOnScreen(Display* display, Window window) {
    Window child = 0;
    int x = 0, y = 0;
    // Once the window manager has reparented the window, its own x and y are relative to the
    // frame, so the client's origin is translated to the root instead.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XWindowAttributes at{};
    XGetWindowAttributes(display, window, &at);
    std::vector<long> extents = Cardinals(display, window, "_NET_FRAME_EXTENTS", 4);  // left right top bottom
    // A window without the property gets four zeros, and its outer rectangle is then the client's
    // own.
    extents.resize(4, 0);
    // With extents 1, 1, 20, 5, a client of 300x200 at 101,120 gives 100,100 and 302x225.
    return {int(x - extents[0]), int(y - extents[2]), int(at.width + extents[0] + extents[1]),
            int(at.height + extents[2] + extents[3])};
}

// Maps `window` until the window manager has framed it: under load a freshly
// started openbox may let a map slip past it, and a second map reaches it.
bool MapManaged(XProbe& probe, Window window) {
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (std::chrono::steady_clock::now() < deadline) {
        XMapWindow(probe.display(), window);
        XSync(probe.display(), False);
        // A parent other than the root is the sign that the window was framed. Each round waits
        // two seconds for it, so the last one may run a little past the deadline.
        if (Eventually([&] { return probe.Parent(window) != probe.root(); }, std::chrono::seconds(2))) return true;
        // Mapping a window that is already mapped does nothing, so it has to be unmapped before
        // the next round can send the window manager a new request.
        XUnmapWindow(probe.display(), window);
        XSync(probe.display(), False);
    }
    return false;
}

Window MapMaximized(XProbe& probe) {
    Display* d = probe.display();
    const Window window = probe.CreateWindow(probe.root(), 100, 100, 300, 200, 0, false);
    Atom states[] = {XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                     XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    // The state is set before the window is mapped, when the window manager reads it as the wanted
    // initial state. On a mapped window a change has to be asked for with a message to the root.
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states), 2);
    MapManaged(probe, window);
    return window;
}

TEST(AppBarUnderOpenbox, MaximizedWindowsStopBesideTheBarUntilItGoes) {
    // The session comes first because it sets DISPLAY for the connections opened below. Being
    // declared first it is also destroyed last, after the bar and the probe have closed theirs.
    XSession session;
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(session.StartOpenbox());
    std::unique_ptr<AppBar> appBar = AppBar::Open();
    ASSERT_NE(appBar, nullptr);
    ASSERT_EQ(appBar->RootWidth(), 1024);
    XProbe probe;
    Display* d = probe.display();
    const std::vector<long> fullArea = {0, 0, 1024, 768};
    // _NET_WORKAREA holds x, y, width and height for each desktop; four values are those of the
    // first.
    const auto workArea = [&] { return Cardinals(d, probe.root(), "_NET_WORKAREA", 4); };
    // Waiting for the full area first makes sure that openbox has published one, so that a later
    // change comes from the bar.
    ASSERT_TRUE(Eventually([&] { return workArea() == fullArea; }, Patience));

    struct Case {
        StripEdge edge;
        std::vector<long> area;
    };
    for (const Case& c : {Case{StripEdge::Bottom, {0, 0, 1024, 744}}, Case{StripEdge::Top, {0, 24, 1024, 744}}}) {
        SCOPED_TRACE(c.edge == StripEdge::Top ? "top" : "bottom");
        const AppBarGeometry geometry = ComputeAppBar(c.edge, 24, {0, 0, 1024, 768}, 768);
        // Made where it goes, as the toolkit makes a window whose geometry was set.
        const DockRect& r = geometry.rect;
        const Window bar = probe.CreateWindow(probe.root(), r.x, r.y, r.width, r.height, 0, false);
        // The window is made a bar before it is mapped, so openbox finds the strut and the
        // window's kind when it first manages it.
        ASSERT_TRUE(appBar->MakeAppBar(bar, geometry));
        ASSERT_TRUE(MapManaged(probe, bar));
        EXPECT_TRUE(Eventually([&] { return workArea() == c.area; }, Patience)) << "work area height " << workArea()[3];
        EXPECT_TRUE(Eventually([&] { return FrameOnScreen(d, bar) == geometry.rect; }, Patience))
            << "the bar stays where it was put, unframed: " << FrameOnScreen(d, bar).x << "," << FrameOnScreen(d, bar).y << " " << FrameOnScreen(d, bar).width << "x" << FrameOnScreen(d, bar).height;

        const Window maximized = MapMaximized(probe);
        // The work area and the rectangle both read x, y, width, height. The maximized window must
        // fill the area with its frame included, so a title bar may not push it under the bar.
        const DockRect expected{int(c.area[0]), int(c.area[1]), int(c.area[2]), int(c.area[3])};
        EXPECT_TRUE(Eventually([&] { return FrameOnScreen(d, maximized) == expected; }, Patience))
            << "y " << FrameOnScreen(d, maximized).y << " height " << FrameOnScreen(d, maximized).height;
        // The reservation belongs to the bar's window and ends with it. The next round relies on
        // starting from the full area again.
        XDestroyWindow(d, maximized);
        XDestroyWindow(d, bar);
        XSync(d, False);
        EXPECT_TRUE(Eventually([&] { return workArea() == fullArea; }, Patience)) << "the room is given back";
    }
}

}  // namespace
}  // namespace kestrane::platform
