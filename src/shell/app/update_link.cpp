// The TickerWindow's UpdateCycle and the request it is started with.
#include "update_link.h"

namespace kestrane::shell {
namespace {

// Copies the live settings into a request held by value and hands it to the one UpdateCycle owned
// here. Both ways to refresh go through StartUpdate, which does nothing once EndUpdateThread has
// let the cycle go.
feed::UpdateRequest RequestOf(const settings::LiveSettings& live, int32_t screenWidth) {
    // One snapshot supplies the symbols, user ID and password, so they belong together; its
    // strings are moved out below.
    settings::LoginSnapshot login = live.Login();
    feed::UpdateRequest request;
    feed::FeedRequestSettings& s = request.settings;
    s.useMyOrvia = live.useMyOrvia;
    s.serviceBranding = live.serviceBranding;
    s.stockQuotes = live.content.stockQuotes;
    s.weather = live.content.weather;
    s.temperatureSystem = live.temperatureUnit;
    s.storiesPerTopic = live.storiesPerTopic;
    s.usHeadlines = live.content.usHeadlines;
    s.worldHeadlines = live.content.worldHeadlines;
    s.businessHeadlines = live.content.businessHeadlines;
    s.politicsHeadlines = live.content.politicsHeadlines;
    s.technologyHeadlines = live.content.technologyHeadlines;
    s.sportsHeadlines = live.content.sportsHeadlines;
    s.entertainmentHeadlines = live.content.entertainmentHeadlines;
    s.stockSymbols = std::move(login.stockSymbols);
    s.userId = std::move(login.userId);
    s.password = std::move(login.password);
    request.screenWidth = screenWidth;
    return request;
}

}  // namespace

// `feed_` is only a reference, so the shared feed state must outlive this object.
UpdateLink::UpdateLink(UpdateCycleWiring wiring, feed::UpdateCycleWindow window)
    : feed_(wiring.shared.feed),
      cycle_(std::make_unique<feed::UpdateCycle>(std::move(wiring.config), wiring.shared, std::move(window))) {
    cycle_->SetStandingNotices(std::move(wiring.standingNotices));
}

void UpdateLink::StartUpdate(const settings::LiveSettings& live, int32_t screenWidth) {
    if (cycle_) cycle_->StartUpdate(RequestOf(live, screenWidth));
}

void UpdateLink::RemeasureFromCache(const settings::LiveSettings& live, int32_t screenWidth) {
    // Set before the start, so that the cycle it starts can find it.
    feed_.rebuildFromCache = true;
    StartUpdate(live, screenWidth);
}

bool UpdateLink::EndUpdateThread(std::chrono::milliseconds wait) {
    // On a timeout the cycle is kept, because its thread still uses it; the call may be repeated.
    // After success, further calls return true at once.
    if (cycle_ && !cycle_->StopAndWait(wait)) return false;
    cycle_.reset();
    return true;
}

}  // namespace kestrane::shell
