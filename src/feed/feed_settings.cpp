// Filling FeedRequestSettings from the store.
#include "kestrane/feed/feed_settings.h"

#include "kestrane/base/percent.h"

namespace kestrane::feed {

FeedRequestSettings ReadFeedRequestSettings(const settings::SettingsStore& store) {
    using settings::SettingId;
    auto flag = [&](SettingId id) { return store.ReadSetting(id) != 0; };
    FeedRequestSettings s;
    s.useMyOrvia = flag(SettingId::MyOrvia);
    s.serviceBranding = flag(SettingId::MyOrviaOnly);
    s.stockQuotes = flag(SettingId::StockQuotes);
    s.weather = flag(SettingId::Weather);
    s.temperatureSystem = store.ReadSetting(SettingId::TemperatureSystem);
    s.storiesPerTopic = store.ReadStoriesPerTopic();
    s.usHeadlines = flag(SettingId::UsHeadlines);
    s.worldHeadlines = flag(SettingId::WorldHeadlines);
    s.businessHeadlines = flag(SettingId::BusinessHeadlines);
    s.politicsHeadlines = flag(SettingId::PoliticsHeadlines);
    s.technologyHeadlines = flag(SettingId::TechnologyHeadlines);
    s.sportsHeadlines = flag(SettingId::SportsHeadlines);
    s.entertainmentHeadlines = flag(SettingId::EntertainmentHeadlines);
    s.stockSymbols = store.ReadStockSymbols();
    s.userId = base::QueryForm(store.ReadText(settings::names::UserId));
    s.password = base::QueryForm(store.ReadText(settings::names::Password));
    return s;
}

}  // namespace kestrane::feed
