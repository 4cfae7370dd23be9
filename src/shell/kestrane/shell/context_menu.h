// The items of the TickerWindow's context menu and the command numbers they send.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::shell {

enum class Command : int32_t {
    None = 0,
    Preferences = 40001,
    Exit = 40002,
    About = 40003,
    UpdateNow = 40004,
    Help = 40005,
    ToggleDock = 40008,
    SearchWindow = 40011,
    Pause = 40013,
    AlwaysOnTop = 33333,
};

struct MenuItem {
    std::string text;  // empty for a separator
    Command command = Command::None;
    bool enabled = true;
    bool checked = false;
    bool checkable = false;  // shown with a check box even when unchecked
    bool IsSeparator() const { return command == Command::None; }
};

struct MenuState {
    bool floating = false;         // "Always On Top" exists only then
    bool fetchInProgress = false;  // "Update Now" greyed
    bool searchBoxShown = false;
    bool alwaysOnTop = false;
    bool paused = false;  // "Pause" checked
};

std::vector<MenuItem> ContextMenuItems(const MenuState& state);

}  // namespace kestrane::shell
