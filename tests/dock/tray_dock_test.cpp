// Docking into real tray hosts on a private Xvfb: Debian's trayer (a bare tray that
// grows by 22 px per icon, new icons at its left end) and tint2 under openbox (a
// 30-px bottom panel with a strut, the tray and a clock drawn at its right end).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "kestrane/platform/tray_dock.h"
#include "x_probe.h"
#include "x_session.h"

namespace kestrane::platform {
namespace {

using testing::Eventually;
using testing::XProbe;
using testing::XSession;

// The tests run the docking cycle against live trays: reserve room by embedding icons, place a
// ticker window over them, then release them. The order counts, because a placement asked for
// without reserved icons comes back as TrayGone. Results are checked both in the structs the dock
// returns and through an XProbe, which finds the icons by this class name over its own connection.
// Real hosts cover ordinary panels, and a small tray served by a thread covers slow growth and a
// tray that embeds nothing.
constexpr const char* IconClass = "KestraneTrayRoom";

enum class Host { Trayer, Tint2 };

// With the width type "request" trayer's panel is as wide as its contents ask for, so it grows
// with each icon instead of spanning the screen edge.
bool StartHost(XSession& session, Host host) {
    if (host == Host::Trayer) {
        return session.StartTrayer({"--edge", "bottom", "--widthtype", "request", "--height", "30"});
    }
    return session.StartTint2UnderOpenbox();
}

struct DockCase {
    Host host;
    // An index handed to SizeDivisor, not a width in pixels.
    int tickerSize;
    int minimumGrowth;  // screen width 1024 / SizeDivisor
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in DockCase's namespace;
// without it a failing case is printed as raw bytes.
void PrintTo(const DockCase& c, std::ostream* out) { *out << c.name; }

class TrayHostTest : public ::testing::TestWithParam<DockCase> {};

TEST_P(TrayHostTest, ReservesTheTargetPlacesTheTickerAndReleasesEveryIcon) {
    const DockCase& c = GetParam();
    XSession session;
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(StartHost(session, c.host));
    auto dock = TrayDock::Open();
    ASSERT_NE(dock, nullptr);
    ASSERT_TRUE(dock->TrayAvailable());
    EXPECT_FALSE(dock->TaskbarEdgeCheck(false)) << "a bottom panel keeps the ticker docked";

    TrayRoom room = dock->ReserveTrayRoom(SizeDivisor(c.tickerSize));
    ASSERT_EQ(room.status, ReserveStatus::Reserved);
    EXPECT_EQ(room.targetWidth, c.minimumGrowth);
    EXPECT_GE(room.growth, c.minimumGrowth);
    EXPECT_LE(room.iconCount, MaxReservedIcons);
    // The ticker gets 3 px less than the icons take up: a growth of 352 gives a reserved width of
    // 349.
    EXPECT_EQ(room.ReservedWidth, room.growth - 3);
    // An average in whole pixels, so it is meaningful only while iconCount is above zero, which
    // the Reserved status checked above stands for.
    EXPECT_EQ(room.IconWidth, room.growth / room.iconCount);
    // Taking one icon away must drop the growth to the target or below. With trayer's 22 px icons
    // and a target of 341, 16 icons give 352, and 352 - 22 = 330 shows that the sixteenth was
    // needed.
    EXPECT_LE(room.growth - room.IconWidth, c.minimumGrowth) << "no icon beyond the one that reached it";

    XProbe probe;
    EXPECT_EQ(static_cast<int>(probe.WindowsOfClass(IconClass).size()), room.iconCount);

    // The TickerWindow stand-in, created the way the toolkit would: top-level, unmapped.
    Window ticker = probe.CreateWindow(probe.root(), 0, 0, 10, 10, 0, true);
    DockedPlacement placed = dock->PlaceDockedWindow(ticker);
    ASSERT_EQ(placed.layout, DockedLayout::Placed);
    EXPECT_EQ(placed.panel, room.panel);
    EXPECT_EQ(probe.Parent(ticker), placed.panel);
    XWindowAttributes at = probe.Attributes(ticker);
    EXPECT_EQ(at.x, placed.rect.x);
    EXPECT_EQ(at.y, placed.rect.y);
    EXPECT_EQ(at.width, room.ReservedWidth);
    EXPECT_EQ(at.height, placed.rect.height);
    EXPECT_GE(at.height, ReservedIconSize);
    EXPECT_EQ(at.map_state, IsViewable);
    EXPECT_TRUE(at.override_redirect);
    // The server lists children from bottom to top, so the last one is the topmost.
    EXPECT_EQ(probe.Children(placed.panel).back(), ticker) << "raised above the icons";
    XWindowAttributes panel = probe.Attributes(placed.panel);
    EXPECT_GE(placed.rect.x, 0);
    // The rectangle is relative to the panel, so its right edge plus ClockWidth must add up to the
    // panel's full width.
    EXPECT_EQ(placed.rect.x + placed.rect.width + room.ClockWidth, panel.width)
        << "left of whatever lies at the panel's right end";
    if (c.host == Host::Tint2) {
        EXPECT_GT(room.ClockWidth, ReservedIconSize) << "tint2 draws its clock there";
    } else {
        EXPECT_LE(room.ClockWidth, 2) << "trayer has no clock, only its border";
    }

    // A second pass over an unchanged panel leaves the window where it is.
    DockedPlacement again = dock->PlaceDockedWindow(ticker);
    EXPECT_EQ(again.layout, DockedLayout::Placed);
    EXPECT_EQ(again.rect.x, placed.rect.x);
    session.Screenshot(std::string("docked-") + c.name);

    dock->ReleaseTrayRoom();
    // The icons are looked up over another connection than the dock's, so their removal is polled
    // for.
    EXPECT_TRUE(Eventually([&] { return probe.WindowsOfClass(IconClass).empty(); }));
    // The host is still running here; TrayGone also covers the case where the dock holds no icons
    // to place a window over.
    EXPECT_EQ(dock->ComputeDockedPlacement().layout, DockedLayout::TrayGone);
    EXPECT_EQ(dock->Room().IconWidth, 0);
}

// The growth targets are whole-pixel divisions of the 1024 px screen: 1024 / 3 = 341 for size 0
// and 1024 / 2 = 512 for size 1.
INSTANTIATE_TEST_SUITE_P(
    Hosts, TrayHostTest,
    ::testing::Values(DockCase{Host::Trayer, 0, 341, "trayer_third"},
                      DockCase{Host::Trayer, 1, 512, "trayer_half"},
                      DockCase{Host::Tint2, 0, 341, "tint2_third"},
                      DockCase{Host::Tint2, 1, 512, "tint2_half"}),
    [](const ::testing::TestParamInfo<DockCase>& info) { return std::string(info.param.name); });

// A tray manager of the test's own, for trays the Debian ones cannot play: it puts
// each icon `step` pixels right of the last (so icons overlap and the tray grows
// slowly), or, with `embed` false, takes the requests and embeds nothing.
class MiniTray {
public:
    // The selection is claimed and synced before the thread starts, so a TrayDock opened after
    // construction finds an owner at once. From then on only the serving thread uses display_
    // until the destructor has joined it, which is why the connection has no lock.
    MiniTray(int step, bool embed) : display_(XOpenDisplay(nullptr)), step_(step), embed_(embed) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x404040;
        // A top of 738 and a height of 30 end at 768, so the panel sits on the screen's bottom
        // edge.
        panel_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 738, 1024, 30, 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel, &attributes);
        XClassHint hint{const_cast<char*>("minitray"), const_cast<char*>("MiniTray")};
        XSetClassHint(display_, panel_, &hint);
        XMapWindow(display_, panel_);
        opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
        XSetSelectionOwner(display_, XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False), panel_,
                           CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { Serve(); });
    }
    // The join must come before the close, because Serve uses the connection until it sees stop_.
    ~MiniTray() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }

private:
    void Serve() {
        int x = 0;
        while (!stop_) {
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            // The timeout lets the loop look at stop_ about every 20 ms even when no request
            // arrives; an endless wait would hang the destructor's join.
            poll(&fd, 1, 20);
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                // In the system tray protocol data.l[1] holds the opcode, with 0 for a dock
                // request, and data.l[2] the icon's window. With embed_ false even a valid request
                // is read and dropped, so the client sees a tray owner that never answers.
                if (event.type != ClientMessage || event.xclient.message_type != opcode_ ||
                    event.xclient.data.l[1] != 0 || !embed_) {
                    continue;
                }
                Window icon = static_cast<Window>(event.xclient.data.l[2]);
                XReparentWindow(display_, icon, panel_, x, 4);
                XMapWindow(display_, icon);
                // Advancing by the step and not by the icon's width is what makes icons overlap: a
                // step of 2 puts them at 0, 2, 4 and so on.
                x += step_;
            }
            XFlush(display_);
        }
    }

    Display* display_;
    int step_;
    bool embed_;
    Window panel_ = 0;
    Atom opcode_ = 0;
    // Atomic because the test's thread sets it while the serving thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(TrayDock, HundredIconsShortOfTheTargetKeepWhatTheyReached) {
    XSession session;
    ASSERT_TRUE(session.ok());
    MiniTray tray(2, true);
    auto dock = TrayDock::Open();
    TrayRoom room = dock->ReserveTrayRoom(SizeDivisor(0));
    // Falling short of the target is no failure: the status is still Reserved and the ticker gets
    // the narrower room.
    ASSERT_EQ(room.status, ReserveStatus::Reserved);
    EXPECT_EQ(room.iconCount, MaxReservedIcons);
    // The span runs from the first icon's left edge to the last one's right edge. With 100 icons
    // the last starts at 2 * 99 = 198, so the growth is 198 plus one icon's size.
    EXPECT_EQ(room.growth, 2 * (MaxReservedIcons - 1) + ReservedIconSize);
    EXPECT_LT(room.growth, room.targetWidth);
    EXPECT_EQ(room.ReservedWidth, room.growth - 3);
    EXPECT_EQ(dock->ComputeDockedPlacement().rect.width, room.ReservedWidth);
}

TEST(TrayDock, ATrayThatNeverEmbedsReservesNothingInBoundedTime) {
    XSession session;
    ASSERT_TRUE(session.ok());
    // The step has no effect here, since no icon is ever positioned.
    MiniTray tray(0, false);
    auto dock = TrayDock::Open();
    // Having an owner is enough for a tray to count as available; whether it embeds shows only
    // when room is reserved.
    ASSERT_TRUE(dock->TrayAvailable());
    auto start = std::chrono::steady_clock::now();
    TrayRoom room = dock->ReserveTrayRoom(SizeDivisor(0), std::chrono::milliseconds(30));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(room.status, ReserveStatus::NotEmbedded);
    EXPECT_EQ(room.IconWidth, 0);
    // Estimated at 22 px each, 16 icons would have reached 341; each waited 30 ms.
    EXPECT_LT(took, std::chrono::seconds(2)) << "100 icons would have taken over 3 s";
    XProbe probe;
    EXPECT_TRUE(Eventually([&] { return probe.WindowsOfClass(IconClass).empty(); }));
    EXPECT_EQ(dock->ComputeDockedPlacement().layout, DockedLayout::TrayGone);
}

TEST(TrayDock, WithoutATrayNothingIsReserved) {
    XSession session;
    ASSERT_TRUE(session.ok());
    auto dock = TrayDock::Open();
    ASSERT_NE(dock, nullptr);
    EXPECT_FALSE(dock->TrayAvailable());
    EXPECT_FALSE(dock->TaskbarEdgeCheck(false)) << "no panel, so no side panel either";
    TrayRoom room = dock->ReserveTrayRoom(SizeDivisor(0));
    EXPECT_EQ(room.status, ReserveStatus::NoTray);
    EXPECT_EQ(room.IconWidth, 0);
    XProbe probe;
    EXPECT_TRUE(probe.WindowsOfClass(IconClass).empty());
    Window ticker = probe.CreateWindow(probe.root(), 0, 0, 10, 10, 0, true);
    EXPECT_EQ(dock->PlaceDockedWindow(ticker).layout, DockedLayout::TrayGone);
    EXPECT_EQ(probe.Parent(ticker), probe.root()) << "the window is left alone";
}

TEST(TrayDock, SidePanelFailsTheEdgeCheckOnlyWhenDockingIsWanted) {
    XSession session;
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(session.StartTrayer({"--edge", "left", "--widthtype", "request", "--height", "30"}));
    auto dock = TrayDock::Open();
    ASSERT_NE(dock, nullptr);
    // True means that the check fails: docking is wanted and the panel stands at a side edge. The
    // argument says whether the ticker floats, and passing true turns the check off.
    EXPECT_TRUE(dock->TaskbarEdgeCheck(false)) << "found from the tray's owner, before any icon";
    EXPECT_FALSE(dock->TaskbarEdgeCheck(true)) << "a floating ticker does not care";
    // Reserving does not itself refuse a side panel, so a caller that cares about the edge has to
    // ask for it separately.
    ASSERT_EQ(dock->ReserveTrayRoom(SizeDivisor(0)).status, ReserveStatus::Reserved);
    EXPECT_TRUE(dock->TaskbarEdgeCheck(false)) << "found from our own icons";
}

TEST(TrayDock, PanelOutOfViewMakesTheLayoutWait) {
    XSession session;
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(StartHost(session, Host::Trayer));
    auto dock = TrayDock::Open();
    ASSERT_EQ(dock->ReserveTrayRoom(SizeDivisor(0)).status, ReserveStatus::Reserved);
    XProbe probe;
    Window ticker = probe.CreateWindow(probe.root(), 0, 0, 10, 10, 0, true);
    DockedPlacement placed = dock->PlaceDockedWindow(ticker);
    ASSERT_EQ(placed.layout, DockedLayout::Placed);

    // Slid down past the screen's bottom edge, as an auto-hiding panel does.
    XWindowAttributes panel = probe.Attributes(placed.panel);
    // Moving the top to 763 leaves 5 rows on the screen, so a panel counts as hidden even while a
    // thin strip of it still shows.
    XMoveWindow(probe.display(), placed.panel, panel.x, 768 - 5);
    XSync(probe.display(), False);
    EXPECT_TRUE(Eventually(
        [&] { return dock->PlaceDockedWindow(ticker).layout == DockedLayout::PanelHidden; }));
    EXPECT_EQ(probe.Attributes(ticker).x, placed.rect.x) << "left alone while waiting";

    XMoveWindow(probe.display(), placed.panel, panel.x, panel.y);
    XSync(probe.display(), False);
    // No new reservation is made: the icons held through the hidden spell are enough for the
    // placement to succeed again.
    EXPECT_TRUE(Eventually(
        [&] { return dock->PlaceDockedWindow(ticker).layout == DockedLayout::Placed; }));
}

TEST(TrayDock, ATrayThatExitsLeavesNoIconsOnTheDesktop) {
    XSession session;
    ASSERT_TRUE(session.ok());
    // Started directly rather than through StartTrayer, because the test needs the pid to stop the
    // host later.
    pid_t trayer = session.Start({"trayer", "--edge", "bottom", "--widthtype", "request"});
    ASSERT_TRUE(session.WaitForTray());
    auto dock = TrayDock::Open();
    ASSERT_EQ(dock->ReserveTrayRoom(SizeDivisor(0)).status, ReserveStatus::Reserved);
    session.Stop(trayer);
    // Stop returns once the process has ended, but the server clears up after the lost connection
    // in its own time, so the change is polled for.
    EXPECT_TRUE(Eventually(
        [&] { return dock->ComputeDockedPlacement().layout == DockedLayout::TrayGone; }));
    XProbe probe;
    // Icons may still exist at this point as long as none is viewable. One that vanishes during
    // the loop reads as all zeros, and a zero map_state is IsUnmapped.
    for (Window icon : probe.WindowsOfClass(IconClass)) {
        EXPECT_NE(probe.Attributes(icon).map_state, IsViewable) << "icon 0x" << std::hex << icon;
    }
    dock->ReleaseTrayRoom();
    // Checked at once, without polling, so it passes only if the icons are gone from the server by
    // the time ReleaseTrayRoom returns.
    EXPECT_TRUE(probe.WindowsOfClass(IconClass).empty());
}

TEST(TrayDock, IconsAddedLaterLeaveTheTickerOverItsOwnIcons) {
    XSession session;
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(StartHost(session, Host::Trayer));
    auto ours = TrayDock::Open();
    ASSERT_EQ(ours->ReserveTrayRoom(SizeDivisor(0)).status, ReserveStatus::Reserved);
    DockedPlacement before = ours->ComputeDockedPlacement();
    ASSERT_EQ(before.layout, DockedLayout::Placed);

    // Another program's icons arrive after ours (trayer puts them at its left end).
    auto other = TrayDock::Open();
    // A divisor of 12 asks for just 1024 / 12 = 85 px, which takes four icons of 22 px and leaves
    // room beside ours.
    ASSERT_EQ(other->ReserveTrayRoom(12).status, ReserveStatus::Reserved);
    DockedPlacement theirs = other->ComputeDockedPlacement();
    // Computed afresh because the newcomers may shift our icons within the panel; the test holds
    // only the width fixed, not x.
    DockedPlacement after = ours->ComputeDockedPlacement();
    ASSERT_EQ(after.layout, DockedLayout::Placed);
    EXPECT_EQ(after.rect.width, before.rect.width);
    // Both ranges leave out their right edge, so neighbours that just touch do not overlap: 0+88
    // and 88+338 fail the test 88 < 88.
    bool overlap = after.rect.x < theirs.rect.x + theirs.rect.width &&
                   theirs.rect.x < after.rect.x + after.rect.width;
    EXPECT_FALSE(overlap) << "ours " << after.rect.x << "+" << after.rect.width << ", theirs "
                          << theirs.rect.x << "+" << theirs.rect.width;
}

}  // namespace
}  // namespace kestrane::platform
