// The request settings as the store holds them, for callers without live copies of
// their own (the admin tools). Reads only; the first-run defaults are not applied.
#pragma once

#include <string>

#include "kestrane/feed/feed_request.h"
#include "kestrane/settings/settings_store.h"

namespace kestrane::feed {

FeedRequestSettings ReadFeedRequestSettings(const settings::SettingsStore& store);

}  // namespace kestrane::feed
