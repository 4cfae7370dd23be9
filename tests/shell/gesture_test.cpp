// The TickerWindow's mouse rules as tables: hit zones, presses and releases per
// button, dragging at four times the pointer's speed, cancelling, and moving the
// floating window by the overshoot.
#include <gtest/gtest.h>

#include "kestrane/shell/mouse_gesture.h"

namespace kestrane::shell {
namespace {

// Feeds `MouseGesture` plain coordinates in an imagined strip 600 wide and 20 high and checks the
// effects each call returns. A gesture is a sequence: `Press` notes where the button went down,
// `Move` scrolls, cancels or moves the host window, and `Release` acts on what is still pending.
// State such as `Pressed`, `Captured` and `IgnoringRelease` carries over between calls, so the
// table-driven gesture tests build a new object for each row. `HitZone` and `WrapScrollOffset`
// keep no such state and are tested by value alone.
constexpr int32_t W = 600, H = 20;

// With W = 600 the columns are: below 9 the topic button, 9 to 525 text, 526 to 535 the two
// stacked buttons, and from 536 the sponsor. The rows sit on both sides of these borders, so a
// border moved by one pixel shows up here.
TEST(HitZone, ColumnsAndHalves) {
    struct Case { int32_t x, y; Zone zone; const char* why; };
    const Case cases[] = {
        {8, 5, Zone::NextTopic, "left of 9"},
        {9, 5, Zone::Text, "text starts at 9"},
        {W - 75, 5, Zone::Text, "text ends at W-75"},
        {W - 74, 9, Zone::Search, "button column, upper half"},
        {W - 65, 10, Zone::Dock, "y = H/2 is the dock button"},
        {W - 64, 0, Zone::Sponsor, "right of W-65"},
    };
    for (const Case& c : cases) EXPECT_EQ(HitZone(c.x, c.y, W, H), c.zone) << c.why;
}

TEST(MouseGesture, SponsorOpensOnlyWhenReleasedInside) {
    MouseGesture inside;
    GestureEffects press = inside.Press(W - 10, 5, W, H);
    EXPECT_EQ(press.priority, PriorityChange::Raise);
    EXPECT_TRUE(inside.Pressed().sponsor);
    ASSERT_EQ(press.invalidate.size(), 1u);
    EXPECT_EQ(press.invalidate[0], (Invalidation{{W - 65, 0, W, H}, true}));
    GestureEffects release = inside.Release(W - 10, 5, W, H);
    EXPECT_EQ(release.openLinkAt, (Point{W - 10, 5}));
    EXPECT_EQ(release.priority, PriorityChange::Restore);
    EXPECT_FALSE(inside.Pressed().sponsor);

    // Released left of the window: read unsigned, the point is far to the right.
    MouseGesture outside;
    outside.Press(W - 10, 5, W, H);
    EXPECT_FALSE(outside.Release(-20, 5, W, H).openLinkAt);
    // Released below the window, in the sponsor column but outside the rectangle.
    MouseGesture below;
    below.Press(W - 10, 5, W, H);
    EXPECT_FALSE(below.Release(W - 10, H + 4, W, H).openLinkAt);
}

// All rows use x = 530, inside the button column, so only y chooses between the buttons. In the
// last row the press is on the search half (2 < 10) and the release on the dock half (15 >= 10),
// and docking toggles.
TEST(MouseGesture, ButtonColumnReleases) {
    struct Case { int32_t pressY, releaseY; bool docking, search; const char* why; };
    const Case cases[] = {
        {10, 10, true, false, "press and release at H/2: the dock button restarts"},
        {2, 3, false, true, "upper half: the search box toggles"},
        {2, 15, true, false, "the release point decides, it need not lie in the pressed button"},
    };
    for (const Case& c : cases) {
        MouseGesture g;
        g.Press(W - 70, c.pressY, W, H);
        GestureEffects release = g.Release(W - 70, c.releaseY, W, H);
        EXPECT_EQ(release.toggleDocking, c.docking) << c.why;
        EXPECT_EQ(release.toggleSearchBox, c.search) << c.why;
        // A release on a button gives up the capture at once, unlike a release in the text, which
        // keeps it until the next move.
        EXPECT_FALSE(g.Captured()) << c.why;
    }
}

// x = 3 is left of 9, the topic button. The gesture only reports that a jump is wanted; carrying
// it out is left to the caller.
TEST(MouseGesture, NextTopicPostsTheJump) {
    MouseGesture g;
    g.Press(3, 5, W, H);
    EXPECT_TRUE(g.Pressed().next);
    GestureEffects release = g.Release(3, 5, W, H);
    EXPECT_TRUE(release.postTopicJump);
    EXPECT_FALSE(g.Pressed().next);
}

// The delta is four times the way from the new point back to the old one: from 300 to 297 gives
// (300 - 297) * 4 = 12, from 300 to 304 gives -16. The direction needs a step of at least 4
// pixels; below that the optional stays empty, so a small tremble of the hand does not turn the
// text round.
TEST(MouseGesture, DragStepsAndDirection) {
    struct Case { int32_t from, to; int32_t delta; std::optional<bool> forward; const char* why; };
    const Case cases[] = {
        {300, 297, 12, std::nullopt, "3 left: 12 pixels, direction unchanged"},
        {300, 296, 16, true, "4 left: forward"},
        {300, 304, -16, false, "4 right: backward"},
        {300, 303, -12, std::nullopt, "3 right: direction unchanged"},
        {300, 200, 400, true, "100 in one step is still a drag"},
    };
    for (const Case& c : cases) {
        MouseGesture g;
        GestureEffects press = g.Press(c.from, 5, W, H);
        EXPECT_EQ(press.scrollHold, true);
        EXPECT_EQ(press.cursor, CursorChange::ShowDragCursor);
        g.Move(c.from, 5, W, H, true, false);  // the first move only sets LastDragX
        GestureEffects step = g.Move(c.to, 5, W, H, true, false);
        EXPECT_EQ(step.scrollDelta, c.delta) << c.why;
        EXPECT_EQ(step.scrollForward, c.forward) << c.why;
    }
}

TEST(MouseGesture, CancelRules) {
    struct Case { int32_t from, to; bool ignoreRelease; const char* why; };
    const Case cases[] = {
        {300, 150, true, "150 in one step cancels, far from the press"},
        {300, W - 74, true, "a drag from the text into the buttons cancels"},
    };
    for (const Case& c : cases) {
        MouseGesture g;
        g.Press(c.from, 5, W, H);
        g.Move(c.from, 5, W, H, true, false);
        GestureEffects cancel = g.Move(c.to, 5, W, H, true, false);
        EXPECT_EQ(cancel.scrollDelta, 0) << c.why;
        EXPECT_EQ(cancel.scrollHold, false) << c.why;
        EXPECT_TRUE(cancel.invalidateWindow) << c.why;
        EXPECT_EQ(g.IgnoringRelease(), c.ignoreRelease) << c.why;
        GestureEffects release = g.Release(c.to, 5, W, H);
        EXPECT_FALSE(release.invalidateWindow) << "an ignored release does only its first step";
        EXPECT_EQ(release.priority, PriorityChange::Restore);
    }
}

TEST(MouseGesture, CancelCloseToThePressKeepsTheRelease) {
    // The press was 300, a first move to 410 sets LastDragX, the step back to 302
    // jumps 108 pixels but ends 2 pixels from the press.
    MouseGesture g;
    g.Press(300, 5, W, H);
    // This move has no earlier `LastDragX` to be measured from, so its 110 pixels from the press
    // do not count as a step.
    g.Move(410, 5, W, H, true, false);
    g.Move(302, 5, W, H, true, false);
    // What decides here is the distance from the press, 302 - 300 = 2, not the size of the step.
    // In `CancelRules` the drag ends 150 pixels away and the release is ignored.
    EXPECT_FALSE(g.IgnoringRelease());
}

// The last two arguments of `Move` say whether the button is down and whether the window floats.
// One move shifts the window along one axis only: at (-4, -7) the result is (0, -7), and the 4
// pixels to the left are dropped.
TEST(MouseGesture, FloatingWindowMovesByOvershoot) {
    struct Case { int32_t x, y; Point move; const char* why; };
    const Case cases[] = {
        {100, -7, {0, -7}, "above: the top moves by y"},
        {100, H + 5, {0, 5}, "below: by y - H"},
        {-4, 10, {-4, 0}, "left: by x"},
        {W + 6, 10, {6, 0}, "right: by x - W"},
        {-4, -7, {0, -7}, "above is tested first"},
    };
    for (const Case& c : cases) {
        MouseGesture g;
        g.Press(100, 10, W, H);
        GestureEffects move = g.Move(c.x, c.y, W, H, true, true);
        EXPECT_EQ(move.moveHostBarBy, c.move) << c.why;
        EXPECT_EQ(move.scrollDelta, 0) << c.why;
    }
    MouseGesture docked;
    docked.Press(100, 10, W, H);
    EXPECT_FALSE(docked.Move(100, -7, W, H, true, false).moveHostBarBy) << "only the floating window moves";
}

TEST(MouseGesture, MoveWithButtonUpEndsTheCapture) {
    MouseGesture g;
    g.Press(300, 5, W, H);
    g.Release(300, 5, W, H);
    EXPECT_TRUE(g.Captured()) << "a release in the text keeps the capture";
    GestureEffects move = g.Move(310, 5, W, H, false, false);
    EXPECT_FALSE(g.Captured());
    EXPECT_EQ(move.cursor, CursorChange::RestoreSaved);
    EXPECT_EQ(move.scrollHold, false);
    EXPECT_EQ(move.priority, PriorityChange::Restore);
}

// No `Press` is needed first. The border is one pixel further right than in `HitZone`: x = 9
// counts as text there but opens nothing here, and x = 10 is the first that does.
TEST(MouseGesture, DoubleClickOpensRightOfNine) {
    MouseGesture g;
    EXPECT_FALSE(g.DoubleClick(9, 5).openLinkAt);
    EXPECT_EQ(g.DoubleClick(10, 5).openLinkAt, (Point{10, 5}));
    EXPECT_EQ(g.DoubleClick(W - 70, 15).openLinkAt, (Point{W - 70, 15})) << "over the buttons too";
}

// The width is added or subtracted once: 1010 - 1000 = 10 and -12 + 1000 = 988. An offset equal to
// the width is kept, so wrapping starts only beyond it.
TEST(WrapScrollOffset, OneWrapEitherWay) {
    EXPECT_EQ(WrapScrollOffset(1010, 1000), 10);
    EXPECT_EQ(WrapScrollOffset(1000, 1000), 1000);
    EXPECT_EQ(WrapScrollOffset(-12, 1000), 988);
    EXPECT_EQ(WrapScrollOffset(-12, 0), -12) << "no text yet: nothing to wrap into";
}

}  // namespace
}  // namespace kestrane::shell
