// How the text moves and when it stands still: the holds (the "Pause" command,
// "Pause on Mouse Over", an item with the keyboard focus), the Step motion that
// shows one item after another without sliding, and the desktop's wish for less
// motion that chooses Step when "Motion" is unset.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "kestrane/display/strip_items.h"

namespace kestrane::shell {

struct HoldState {
    bool paused = false;            // "Pause" checked in the menu
    bool pauseOnMouseOver = false;  // the Preferences option
    bool pointerOverText = false;
    bool itemFocused = false;       // the keyboard's focus ring is on an item
};

// The text is drawn where it stands: the update cycle may still replace it.
constexpr bool TextHeld(const HoldState& s) {
    return s.paused || s.itemFocused || (s.pauseOnMouseOver && s.pointerOverText);
}

// Each item stays this many scroll ticks (3 s) in Step motion.
inline constexpr int32_t StepDwellTicks = 60;

// The offset that shows the item after (forward) or before the one at `offset`,
// wrapping at the cycle; `offset` itself when there are no items.
int32_t NextItemOffset(const std::vector<display::StripItem>& items, int32_t offset, int32_t cycleWidth,
                       bool forward);

// Counts the ticks an item has been shown in Step motion.
class StepMotion {
public:
    // One tick: true when the dwell is over and the next item is due.
    bool Tick() {
        if (++ticks_ < StepDwellTicks) return false;
        ticks_ = 0;
        return true;
    }
    void Restart() { ticks_ = 0; }

private:
    int32_t ticks_ = 0;
};

// The index of the item after `current` (or before, going back), wrapping; the
// first item shown when none has the focus yet (-1). -1 when there are no items.
int NextFocusItem(int current, int count, bool forward, int firstShown);

// KDE's [KDE] AnimationDurationFactor in this kdeglobals file: false for 0,
// nullopt where the file says nothing.
std::optional<bool> KdeAnimations(const std::filesystem::path& kdeglobals);
// $XDG_CONFIG_HOME/kdeglobals, else ~/.config/kdeglobals.
std::filesystem::path UserKdeGlobals();

// The desktop wants no animations: the first of the answers given (XSETTINGS, the
// settings portal, KDE) says so.
bool ReducesMotion(std::optional<bool> xsettings, std::optional<bool> portal, std::optional<bool> kde);

}  // namespace kestrane::shell
