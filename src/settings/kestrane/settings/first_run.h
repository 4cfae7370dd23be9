// The first-run defaults: the settings written at a start at which no content is chosen.
#pragma once

#include "kestrane/settings/settings_store.h"

namespace kestrane::settings {

// True when all nine content flags (the seven topics, "Stock Quotes", "Weather") read 0.
bool NeedsFirstRunDefaults(const SettingsStore& store);

// Writes the fourteen first-run values, in their order ("Auto Update" first,
// "Stories per Topic" last).
void WriteFirstRunDefaults(const SettingsStore& store);

}  // namespace kestrane::settings
