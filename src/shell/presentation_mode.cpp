// Mode choice at start and the screen-saver watch.
#include "kestrane/shell/presentation_mode.h"

namespace kestrane::shell {

// Picks the presentation from the settings and the saver's state, without keeping any state; saver
// mode outranks undocking, but only while a saver really runs.
PresentationMode ChooseMode(bool inSaverMode, bool saverRunning, bool undocked) {
    if (inSaverMode && saverRunning) return PresentationMode::ScreenSaver;
    if (undocked) return PresentationMode::Floating;
    return PresentationMode::Docked;
}

SaverSwitch WatchScreenSaver(bool inSaverMode, bool showInSaver, bool saverRunning) {
    // Turning the option off while in saver mode therefore also leads out.
    const bool saver = showInSaver && saverRunning;
    if (inSaverMode && !saver) return SaverSwitch::OutOfSaver;
    if (!inSaverMode && saver) return SaverSwitch::IntoSaver;
    return SaverSwitch::None;
}

}  // namespace kestrane::shell
