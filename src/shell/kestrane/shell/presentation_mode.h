// The choice of PresentationMode at start, and the screen-saver watch's decision.
#pragma once

namespace kestrane::shell {

enum class PresentationMode { Docked, Floating, ScreenSaver };

// inSaverMode: "Screen Saver Mode"; undocked: "Dock in Taskbar" (1 floats).
// trayAvailable: a Docked choice without a tray floats for this run.
PresentationMode ChooseMode(bool inSaverMode, bool saverRunning, bool undocked, bool trayAvailable);

enum class SaverSwitch { None, IntoSaver, OutOfSaver };

// The watch runs every 500 ms; a saver counts only while "Show in Screen Saver" is on.
SaverSwitch WatchScreenSaver(bool inSaverMode, bool showInSaver, bool saverRunning);

}  // namespace kestrane::shell
