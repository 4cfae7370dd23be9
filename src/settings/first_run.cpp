// The first-run defaults and the test that calls for them.
#include "kestrane/settings/first_run.h"

#include <algorithm>
#include <array>

namespace kestrane::settings {

namespace {

// Recognises a settings store in which no content is chosen and gives it a starting set.
// NeedsFirstRunDefaults tests the flags in this list, and WriteFirstRunDefaults writes the second
// list and a few single values. The defaults switch on five of the flags tested here, so once they
// are stored the test no longer holds.
constexpr std::array ContentFlags = {
    SettingId::TechnologyHeadlines, SettingId::EntertainmentHeadlines, SettingId::StockQuotes,
    SettingId::SportsHeadlines,     SettingId::BusinessHeadlines,      SettingId::PoliticsHeadlines,
    SettingId::WorldHeadlines,      SettingId::UsHeadlines,            SettingId::Weather,
};

struct FirstRunFlag {
    SettingId id;
    int32_t value;
};

// DockInTaskbar is listed with 0 so that an earlier value is overwritten too.
constexpr std::array FirstRunFlags = {
    FirstRunFlag{SettingId::AutoUpdate, 1},          FirstRunFlag{SettingId::DockInTaskbar, 0},
    FirstRunFlag{SettingId::UsHeadlines, 1},         FirstRunFlag{SettingId::StockQuotes, 1},
    FirstRunFlag{SettingId::BoldFont, 1},            FirstRunFlag{SettingId::ShowInScreenSaver, 1},
    FirstRunFlag{SettingId::Weather, 1},             FirstRunFlag{SettingId::BusinessHeadlines, 1},
    FirstRunFlag{SettingId::TechnologyHeadlines, 1}, FirstRunFlag{SettingId::TemperatureSystem, 1},
};

constexpr int32_t FirstRunNewsRefresh = 30;
constexpr int32_t FirstRunTickerSpeed = 2;
constexpr std::string_view FirstRunAirports = "JFK,SFO,LAX";
constexpr int32_t FirstRunStoriesPerTopic = 10;

}  // namespace

// One flag that is not 0 is enough for false. A store with all of them at 0 gives true, however it
// came to be so.
bool NeedsFirstRunDefaults(const SettingsStore& store) {
    return std::all_of(ContentFlags.begin(), ContentFlags.end(),
                       [&](SettingId id) { return store.ReadSetting(id) == 0; });
}

// Writes without looking at present values, so callers should ask NeedsFirstRunDefaults first if
// existing choices are to survive.
void WriteFirstRunDefaults(const SettingsStore& store) {
    for (const FirstRunFlag& flag : FirstRunFlags) store.WriteSetting(flag.id, flag.value);
    store.WriteNewsRefresh(FirstRunNewsRefresh);
    store.WriteSetting(SettingId::TickerSpeed, FirstRunTickerSpeed);
    store.WriteText(names::Airports, FirstRunAirports);
    store.WriteStoriesPerTopic(FirstRunStoriesPerTopic);
}

}  // namespace kestrane::settings
