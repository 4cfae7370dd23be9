// PreferencesState: the Preferences' part of the program-wide state, kept by the
// application for the whole run and passed to every opening of the sheet.
#pragma once

#include <cstdint>

namespace kestrane::prefs {

struct PreferencesState {
    // Set by an edit that needs new content; asks for one fetch at Apply. Apply and
    // Cancel clear it, so it is always clear while no sheet is open.
    bool refetchPending = false;
    // The live "Ticker Size": 1 large, 0 normal. SizeDivisor keeps its start-up value.
    int32_t tickerSize = 0;
    // The partner page's globe frame, 0 to 9; it continues across openings.
    int globeFrame = 0;
    // The X server has a screen saver the ticker can show in (XWayland has none);
    // without one the Ticker page offers no "Show in Screen Saver?".
    bool saverAvailable = true;
};

}  // namespace kestrane::prefs
