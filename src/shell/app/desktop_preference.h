// The desktop's wish for less motion, asked once at start: its XSETTINGS manager,
// the settings portal over the session bus, then KDE's settings file.
#pragma once

namespace kestrane::shell {

bool DesktopReducesMotion();

}  // namespace kestrane::shell
