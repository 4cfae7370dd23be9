// The left-button gestures of the TickerWindow.
#include "kestrane/shell/mouse_gesture.h"

#include <cstdlib>

namespace kestrane::shell {
namespace {

// Turns left-button events into GestureEffects for the window to carry out, keeping only the
// capture, the pressed looks and two x positions between events. Press starts a gesture, Move
// drags the text, cancels the drag or shifts the floating window, and Release acts on the zone
// where the button comes up. Coordinates are folded to 16 bits before the zone tests, so -1
// becomes 65535 and lies beyond the right edge. A position of 0 in lastDragX_ means that no drag
// is under way.
int32_t Unsigned16(int32_t v) { return int32_t(uint16_t(v)); }

}  // namespace

// The order of the tests matters, as each relies on the earlier ones having failed. At 400 x 25
// the text spans 9..325, search and dock 326..335 (search for y 0..11, dock from 12), and the
// sponsor begins at 336.
Zone HitZone(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (x < 9) return Zone::NextTopic;
    if (x <= width - 75) return Zone::Text;
    if (x <= width - 65) return y < height / 2 ? Zone::Search : Zone::Dock;
    return Zone::Sponsor;
}

// With a cycle of 1000, 1040 becomes 40 and -20 becomes 980, while exactly 1000 stays. One wrap
// suffices only while a step is shorter than the cycle; Move's steps reach at most 400 pixels
// either way.
int32_t WrapScrollOffset(int32_t offset, int32_t cycleWidth) {
    if (offset > cycleWidth) offset -= cycleWidth;
    if (offset < 0) offset += cycleWidth;
    return offset;
}

void MouseGesture::RestoreCursor(GestureEffects& effects) const {
    // Until the text has been pressed once there is no saved cursor to go back to, so nothing is
    // asked.
    if (hasSavedCursor_) effects.cursor = CursorChange::RestoreSaved;
}

void MouseGesture::ReleaseCapture(GestureEffects& effects) {
    captured_ = false;
    effects.priority = PriorityChange::Restore;
}

GestureEffects MouseGesture::Press(int32_t x, int32_t y, int32_t width, int32_t height) {
    x = Unsigned16(x);
    y = Unsigned16(y);
    GestureEffects effects;
    effects.priority = PriorityChange::Raise;
    // A new press ends the suppression that a cancelled drag left behind.
    ignoreRelease_ = false;
    pressX_ = x;
    captured_ = true;
    const int32_t half = height / 2;
    switch (HitZone(x, y, width, height)) {
    case Zone::Sponsor:
        pressed_.sponsor = true;
        effects.invalidate.push_back({{width - 65, 0, width, height}, true});
        break;
    case Zone::Search:
        pressed_.search = true;
        effects.invalidate.push_back({{width - 77, 0, width - 66, half}, false});
        break;
    case Zone::Dock:
        pressed_.dock = true;
        effects.invalidate.push_back({{width - 77, half, width - 66, height}, false});
        break;
    case Zone::NextTopic:
        pressed_.next = true;
        effects.invalidate.push_back({{0, 0, 10, height}, false});
        break;
    case Zone::Text:
        // The text must not scroll by itself while the pointer drags it; Release, a cancelled drag
        // or a move with the button up lifts the hold.
        effects.scrollHold = true;
        effects.cursor = CursorChange::ShowDragCursor;
        hasSavedCursor_ = true;
        break;
    }
    return effects;
}

GestureEffects MouseGesture::Release(int32_t x, int32_t y, int32_t width, int32_t height) {
    x = Unsigned16(x);
    y = Unsigned16(y);
    GestureEffects effects;
    effects.priority = PriorityChange::Restore;
    effects.scrollHold = false;
    pressX_ = 0;
    // After a cancelled drag the release only restores priority and scrolling. Going on would
    // trigger whichever button the pointer happened to end over.
    if (ignoreRelease_) return effects;

    RestoreCursor(effects);
    lastDragX_ = 0;
    const int32_t half = height / 2;
    switch (HitZone(x, y, width, height)) {
    case Zone::Sponsor: {
        captured_ = false;
        pressed_.sponsor = false;
        Rect sponsor{width - 65, 0, width, height};
        effects.invalidate.push_back({sponsor, false});
        // HitZone reports the sponsor for any large x and does not look at y there, so the
        // rectangle test is what keeps a release outside the window from opening the link.
        if (sponsor.Contains(x, y)) effects.openLinkAt = Point{x, y};
        break;
    }
    case Zone::Search:
    case Zone::Dock:
        captured_ = false;
        if (y >= half) {
            pressed_.dock = false;
            effects.toggleDocking = true;
        } else {
            pressed_.search = false;
            effects.toggleSearchBox = true;
        }
        effects.invalidate.push_back({{width - 77, 0, width - 67, height}, false});
        break;
    case Zone::NextTopic:
        captured_ = false;
        pressed_.next = false;
        effects.invalidate.push_back({{0, 0, 10, height}, false});
        effects.postTopicJump = true;
        break;
    case Zone::Text:
        break;  // stays captured until the next move with the button up
    }
    effects.scrollHold = false;
    RestoreCursor(effects);
    effects.invalidateWindow = true;
    return effects;
}

GestureEffects MouseGesture::Move(int32_t signedX, int32_t signedY, int32_t width, int32_t height,
                                  bool buttonDown, bool floating) {
    GestureEffects effects;
    const int32_t x = Unsigned16(signedX);
    const int32_t y = Unsigned16(signedY);
    if (captured_) {
        if (buttonDown && floating) {
            // The signed values are needed here, since -5 would otherwise read as 65531. One axis
            // moves per event, the vertical first: at height 30, y = 42 moves the window down by
            // 12. Returning early leaves the drag position untouched.
            if (signedY < 0) effects.moveHostBarBy = Point{0, signedY};
            else if (signedY > height) effects.moveHostBarBy = Point{0, signedY - height};
            else if (signedX < 0) effects.moveHostBarBy = Point{signedX, 0};
            else if (signedX > width) effects.moveHostBarBy = Point{signedX - width, 0};
            if (effects.moveHostBarBy) return effects;
        }
        const int32_t half = height / 2;
        struct ButtonRect {
            Rect rect;
            bool PressedButtons::*state;
        };
        const ButtonRect buttons[] = {
            {{width - 66, 0, width, height}, &PressedButtons::sponsor},
            {{width - 76, half, width - 66, height}, &PressedButtons::dock},
            {{width - 76, 0, width - 66, half}, &PressedButtons::search},
            {{0, 0, 10, height}, &PressedButtons::next},
        };
        // Each button the pointer is not over loses its pressed look, and sliding back does not
        // bring it back, because only Press sets it.
        for (const ButtonRect& button : buttons) {
            if (button.rect.Contains(x, y)) continue;
            if (!buttonDown) ReleaseCapture(effects);
            pressed_.*button.state = false;
            effects.invalidate.push_back({button.rect, false});
        }
    }
    // The button came up without this gesture being finished; a release over the text also ends
    // its capture here.
    if (!buttonDown) {
        RestoreCursor(effects);
        effects.scrollHold = false;
        lastDragX_ = 0;
        ReleaseCapture(effects);
        return effects;
    }
    // The first move of a drag only sets the reference point, so its step is 0.
    if (lastDragX_ == 0) lastDragX_ = x;
    const int32_t d = lastDragX_ - x;
    // The drag began in the text and has run into the buttons: at width 400, a press at 200 with
    // the pointer at 326. A pointer left of the window counts too, as its x reads large.
    const bool intoButtons = x > width - 75 && pressX_ > 10 && pressX_ < width - 75;
    if (std::abs(d) > 100 || intoButtons) {
        RestoreCursor(effects);
        pressed_ = {};
        effects.invalidateWindow = true;
        effects.scrollHold = false;
        lastDragX_ = 0;
        // Within 5 pixels of the press the gesture still passes for a click, so its release keeps
        // its effect.
        if (std::abs(pressX_ - x) > 5) ignoreRelease_ = true;
        return effects;
    }
    auto inText = [width](int32_t v) { return v >= 10 && v <= width - 75; };
    if (!inText(x) && !inText(pressX_)) return effects;
    if (hasSavedCursor_) effects.cursor = CursorChange::ShowDragCursor;
    // The direction turns only on a step of more than 3 pixels, so a trembling hand does not flip
    // it, yet the text follows every step. From 200 to 195, d is 5: forward, 20 pixels. A d of -2
    // moves the text by -8 and keeps the direction.
    if (d > 3) effects.scrollForward = true;
    if (d < -3) effects.scrollForward = false;
    effects.scrollDelta = 4 * d;
    lastDragX_ = x;
    return effects;
}

GestureEffects MouseGesture::DoubleClick(int32_t x, int32_t y) const {
    GestureEffects effects;
    x = Unsigned16(x);
    y = Unsigned16(y);
    if (x > 9) effects.openLinkAt = Point{x, y};
    return effects;
}

}  // namespace kestrane::shell
