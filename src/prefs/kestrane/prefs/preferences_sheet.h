// The Preferences sheet and the About box, as the TickerWindow opens them (commands
// 40001 and 40003). Both run modally and return when closed; every effect of the
// sheet comes from its pages' own Apply, Cancel and controls.
#pragma once

#include "kestrane/prefs/preferences_host.h"
#include "kestrane/prefs/preferences_state.h"
#include "kestrane/settings/settings_store.h"
#include "kestrane/settings/live_settings.h"

class QWidget;

namespace kestrane::prefs {

// Tabs "Ticker", "News", "Stocks", "Fernhollow", "Kestrane" ("News" and "Stocks" only
// while ServiceBranding is off), opened on "Ticker".
void RunPreferencesSheet(QWidget* owner, const settings::SettingsStore& store, settings::LiveSettings& live,
                         PreferencesState& state, PreferencesHost& host);

// Ends only by its OK button (result 1); Escape and the close button leave it open.
int RunAboutBox(QWidget* owner);

}  // namespace kestrane::prefs
