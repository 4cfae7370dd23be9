// The context menu's items for the current state of the ticker.
#include "kestrane/shell/context_menu.h"

namespace kestrane::shell {

std::vector<MenuItem> ContextMenuItems(const MenuState& state) {
    std::vector<MenuItem> items;
    if (state.floating) items.push_back({"Always On Top", Command::AlwaysOnTop, true, state.alwaysOnTop});
    items.push_back({"Preferences...", Command::Preferences});
    items.push_back({"Update Now", Command::UpdateNow, !state.fetchInProgress});
    // Checkable: the item shows its check box also while unchecked.
    items.push_back({"Pause", Command::Pause, true, state.paused, true});
    items.push_back({});
    items.push_back({"Search Window", Command::SearchWindow, true, state.searchBoxShown});
    items.push_back({"Taskbar Dock / UnDock", Command::ToggleDock});
    items.push_back({});
    items.push_back({"About...", Command::About});
    items.push_back({"Help...", Command::Help});
    items.push_back({});
    items.push_back({"Exit", Command::Exit});
    return items;
}

}  // namespace kestrane::shell
