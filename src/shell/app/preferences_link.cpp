// PreferencesLink's construction (its calls are one line each, in the header) and
// the sheet's run with it.
#include "preferences_link.h"

#include "kestrane/prefs/preferences_sheet.h"

namespace kestrane::shell {

PreferencesLink::PreferencesLink(ProgramState& state, PlatformServices& services, ModeKeeper& mode,
                                 platform::XWindowId window, TickerActions actions)
    : state_(state), services_(services), mode_(mode), window_(window), actions_(std::move(actions)) {}

void OpenPreferencesSheet(QWidget& window, ProgramState& state, PlatformServices& services, ModeKeeper& mode,
                          TickerActions actions) {
    PreferencesLink host(state, services, mode, window.winId(), std::move(actions));
    prefs::RunPreferencesSheet(&window, state.Store(), state.live, state.preferences, host);
}

}  // namespace kestrane::shell
