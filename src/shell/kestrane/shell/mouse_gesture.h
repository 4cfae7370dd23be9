// The TickerWindow's left-button gestures as plain logic: hit zones, the pressed
// looks of the four buttons, dragging the text at four times the pointer's speed,
// cancelling a drag, and moving the captionless floating window by the pointer's
// overshoot. Each handler takes the event and the window's size and returns what
// the window has to do; it draws nothing and owns no window.
//
// Coordinates: the button handlers and the drag read positions as unsigned 16-bit
// values (a point left of or above the window reads as a large number, so a release
// outside the window never opens the sponsor's link); only the window-moving part
// of a move reads them signed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrane::shell {

enum class Zone { NextTopic, Text, Search, Dock, Sponsor };

// Zones of the strip W x H: next-topic x < 9; text 9..W-75; search and dock
// (upper and lower half, H/2 rounded down) W-75 < x <= W-65; sponsor x > W-65.
Zone HitZone(int32_t x, int32_t y, int32_t width, int32_t height);

// left/top inclusive, right/bottom exclusive.
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    int32_t x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Invalidation {
    Rect rect;
    bool erase = false;
    bool operator==(const Invalidation&) const = default;
};

enum class PriorityChange { None, Raise, Restore };
enum class CursorChange { None, ShowDragCursor, RestoreSaved };

// What one mouse event asks of the window. Fields left at their defaults ask nothing.
struct GestureEffects {
    PriorityChange priority = PriorityChange::None;
    CursorChange cursor = CursorChange::None;
    std::optional<bool> scrollHold;        // the last value the handler gave ScrollHold
    std::optional<bool> scrollForward;     // a new ScrollDirection
    int32_t scrollDelta = 0;               // pixels to add to ScrollOffset (then wrapped)
    std::vector<Invalidation> invalidate;  // in the order the handler made them
    bool invalidateWindow = false;         // the whole window, without erasing
    std::optional<Point> openLinkAt;
    std::optional<Point> moveHostBarBy;    // the floating window's overshoot
    bool toggleDocking = false;            // store "Dock in Taskbar" inverted, restart
    bool toggleSearchBox = false;
    bool postTopicJump = false;
};

struct PressedButtons {
    bool sponsor = false, search = false, dock = false, next = false;
    bool Any() const { return sponsor || search || dock || next; }
};

class MouseGesture {
public:
    GestureEffects Press(int32_t x, int32_t y, int32_t width, int32_t height);
    GestureEffects Release(int32_t x, int32_t y, int32_t width, int32_t height);
    // buttonDown: the left button is held. floating: the HostBar is the
    // captionless (or captioned) floating window that the overshoot moves.
    GestureEffects Move(int32_t x, int32_t y, int32_t width, int32_t height, bool buttonDown, bool floating);
    GestureEffects DoubleClick(int32_t x, int32_t y) const;

    const PressedButtons& Pressed() const { return pressed_; }
    bool Captured() const { return captured_; }
    bool IgnoringRelease() const { return ignoreRelease_; }

private:
    void RestoreCursor(GestureEffects& effects) const;
    void ReleaseCapture(GestureEffects& effects);

    PressedButtons pressed_;
    bool captured_ = false;
    bool ignoreRelease_ = false;
    bool hasSavedCursor_ = false;  // set by the first drag of the text, kept after
    int32_t pressX_ = 0;
    int32_t lastDragX_ = 0;
};

// ScrollOffset after adding a drag step: one wrap into the cycle either way.
int32_t WrapScrollOffset(int32_t offset, int32_t cycleWidth);

}  // namespace kestrane::shell
