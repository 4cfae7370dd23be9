// The X server's saver on a private Xvfb: its start and end as `xset s` drives
// them, the display-only bar in its window, and the hand-over of the saver's
// window between two clients (the instance hand-off).
#include <gtest/gtest.h>

#include <X11/extensions/shape.h>

#include "kestrane/platform/screen_saver.h"
#include "support/saver_probe.h"
#include "x_probe.h"
#include "x_session.h"

namespace kestrane::platform {
namespace {

using testing::Eventually;
using testing::ManagedClients;
using testing::SaverAttributesFree;
using testing::SaverWindowFramed;
using testing::XProbe;
using testing::XSession;

int InputRectangles(Display* display, Window window) {
    int count = -1;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, ShapeInput, &count, &ordering);
    if (rects != nullptr) XFree(rects);
    return count;
}

bool SaverWindowUp(ScreenSaver& saver) {
    SaverState state = saver.Query();
    return state.on && state.window != 0;
}

TEST(ScreenSaverTest, StartPlacesTheBarAtTheBottomAndEndIsSeen) {
    XSession session;
    ASSERT_TRUE(session.ok());
    auto saver = ScreenSaver::Open();
    ASSERT_NE(saver, nullptr);
    EXPECT_FALSE(saver->Query().on);
    EXPECT_EQ(saver->Query().window, 0u);

    XProbe probe;
    Window bar = probe.CreateWindow(probe.root(), 0, 0, 100, 20, 0, false);
    EXPECT_FALSE(saver->PlaceOverlay(bar)) << "no saver, nothing to lay over";

    ASSERT_TRUE(session.Run({"xset", "s", "activate"}));
    ASSERT_TRUE(Eventually([&] { return SaverWindowUp(*saver); }));
    Window saverWindow = saver->Query().window;

    ASSERT_TRUE(saver->PlaceOverlay(bar));
    EXPECT_EQ(probe.Parent(bar), saverWindow);
    XWindowAttributes at = probe.Attributes(bar);
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 768 - SaverBarHeight);
    EXPECT_EQ(at.width, 1024);
    EXPECT_EQ(at.height, SaverBarHeight);
    EXPECT_EQ(at.map_state, IsViewable);
    EXPECT_EQ(InputRectangles(probe.display(), bar), 0) << "the bar takes no input";
    session.Screenshot("saver-overlay");

    ASSERT_TRUE(session.Run({"xset", "s", "reset"}));
    EXPECT_TRUE(Eventually([&] { return !saver->Query().on; }));
    EXPECT_EQ(saver->Query().window, 0u);
}

// The user's view of it: whatever the server does with the click (it also ends the
// saver), the bar never sees a button or a key.
TEST(ScreenSaverTest, ClickOnTheBarDoesNotReachIt) {
    XSession session;
    ASSERT_TRUE(session.ok());
    auto saver = ScreenSaver::Open();
    ASSERT_NE(saver, nullptr);
    ASSERT_TRUE(session.Run({"xset", "s", "activate"}));
    ASSERT_TRUE(Eventually([&] { return SaverWindowUp(*saver); }));
    XProbe probe;
    Window bar = probe.CreateWindow(probe.root(), 0, 0, 100, 20,
                                    ButtonPressMask | KeyPressMask | EnterWindowMask, false);
    ASSERT_TRUE(saver->PlaceOverlay(bar));
    ASSERT_TRUE(session.Run({"xdotool", "mousemove", "512", "755", "click", "1", "key", "a"}));
    EXPECT_EQ(probe.CountEvents(bar, ButtonPress, std::chrono::milliseconds(300)), 0);
    EXPECT_EQ(probe.CountEvents(bar, KeyPress, std::chrono::milliseconds(50)), 0);
}

TEST(ScreenSaverTest, DisplayOnlyWindowLetsClicksThroughToItsParent) {
    // Outside a saver, so the click is delivered rather than ending the saver.
    XSession session;
    ASSERT_TRUE(session.ok());
    auto saver = ScreenSaver::Open();
    ASSERT_NE(saver, nullptr);
    XProbe probe;
    Window parent = probe.CreateWindow(probe.root(), 100, 100, 200, 100, ButtonPressMask, true);
    Window shown = probe.CreateWindow(parent, 0, 0, 200, 50, ButtonPressMask, false);
    ASSERT_TRUE(saver->MakeDisplayOnly(shown));
    XMapWindow(probe.display(), shown);
    XMapWindow(probe.display(), parent);
    XSync(probe.display(), False);
    ASSERT_TRUE(session.Run({"xdotool", "mousemove", "150", "120", "click", "1"}));
    EXPECT_EQ(probe.CountEvents(parent, ButtonPress, std::chrono::milliseconds(500)), 1);
    EXPECT_EQ(probe.CountEvents(shown, ButtonPress, std::chrono::milliseconds(50)), 0);
}

TEST(ScreenSaverTest, ANewClientGetsTheSaverWindowBackAfterTheOldOneLeaves) {
    XSession session;
    ASSERT_TRUE(session.ok());
    auto old = ScreenSaver::Open();
    ASSERT_NE(old, nullptr);
    old->Query();  // the old instance holds the saver window's attributes
    ASSERT_TRUE(session.Run({"xset", "s", "activate"}));
    ASSERT_TRUE(Eventually([&] { return SaverWindowUp(*old); }));

    auto replacement = ScreenSaver::Open();
    ASSERT_NE(replacement, nullptr);
    EXPECT_TRUE(SaverWindowUp(*replacement)) << "the running saver's window is seen by both";
    old.reset();  // the hand-off closes the old instance; the server blanks instead
    EXPECT_TRUE(Eventually([&] { return SaverWindowUp(*replacement); }));
    XProbe probe;
    Window bar = probe.CreateWindow(probe.root(), 0, 0, 100, 20, 0, false);
    EXPECT_TRUE(replacement->PlaceOverlay(bar));
}

// Held while "Show in Screen Saver" is on, the registration is given up when it goes
// off: the saver is then the server's own, and under a window manager nothing of it
// is framed or listed.
TEST(ScreenSaverTest, ReleasedTheRegistrationIsFreeAndNothingOfOursIsInTheSaver) {
    struct Case { bool release; bool free; const char* why; };
    const Case cases[] = {{false, false, "held: no other client may register"},
                          {true, true, "released: the registration is given up"}};
    for (const Case& c : cases) {
        XSession session;
        ASSERT_TRUE(session.ok());
        ASSERT_TRUE(session.StartOpenbox());
        XProbe probe;
        auto saver = ScreenSaver::Open();
        ASSERT_NE(saver, nullptr);
        saver->Query();  // registers, as while the option is on
        if (c.release) saver->Release();
        EXPECT_EQ(SaverAttributesFree(probe.display()), c.free) << c.why;
        if (!c.release) continue;
        ASSERT_TRUE(session.Run({"xset", "s", "activate"}));
        EXPECT_FALSE(Eventually([&] { return SaverWindowFramed(probe.display()); }, std::chrono::seconds(2))) << c.why;
        EXPECT_TRUE(ManagedClients(probe.display()).empty()) << c.why;
        ASSERT_TRUE(session.Run({"xset", "s", "reset"}));
    }
}

}  // namespace
}  // namespace kestrane::platform
