// The choice of PresentationMode at start, and the screen-saver watch's decision.
#pragma once

namespace kestrane::shell {

enum class PresentationMode { Docked, Floating, ScreenSaver };

// inSaverMode: "Screen Saver Mode"; undocked: "Dock in Taskbar" (1 floats). Docked
// goes into a tray where one exists, else into a strip of its own at the screen's
// edge; only where neither can be made does it float, for that run.
PresentationMode ChooseMode(bool inSaverMode, bool saverRunning, bool undocked);

enum class SaverSwitch { None, IntoSaver, OutOfSaver };

// The watch runs every 500 ms; a saver counts only while "Show in Screen Saver" is on.
SaverSwitch WatchScreenSaver(bool inSaverMode, bool showInSaver, bool saverRunning);

}  // namespace kestrane::shell
