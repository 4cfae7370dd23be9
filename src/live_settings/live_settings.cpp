// Loading the live settings at the TickerWindow's creation.
#include "kestrane/settings/live_settings.h"

#include <algorithm>
#include <array>

#include "kestrane/base/percent.h"
#include "kestrane/settings/first_run.h"

namespace kestrane::settings {

// Fills a LiveSettings from the store in one pass and guards its login strings. LoadLiveSettings
// reads the settings into the plain members and writes back to the store when a sign-up request is
// used up, a login is incomplete or no content is chosen. SetLogin, SetStockSymbols and Login
// share one mutex, so a reader gets a copy that no setter is halfway through, and user id and
// password change together.
LoginSnapshot LiveSettings::Login() const {
    std::lock_guard lock(loginMutex_);
    return login_;
}

void LiveSettings::SetLogin(std::string userId, std::string password) {
    std::lock_guard lock(loginMutex_);
    login_.userId = std::move(userId);
    login_.password = std::move(password);
}

void LiveSettings::SetStockSymbols(std::string symbols) {
    std::lock_guard lock(loginMutex_);
    login_.stockSymbols = std::move(symbols);
}

// A stored Scroll wins over the desktop: desktopReducesMotion counts only while the choice is
// AsDesktop.
bool LiveSettings::Steps() const {
    return motion == MotionChoice::Step || (motion == MotionChoice::AsDesktop && desktopReducesMotion);
}

MotionChoice ReadMotionChoice(const SettingsStore& store) {
    // Compared as a plain number before the cast, so a stray stored value never becomes a
    // MotionChoice that matches none of the cases in Steps.
    const int32_t stored = store.ReadSetting(SettingId::Motion);
    // Any other number is no choice the program wrote: the desktop decides.
    if (stored == int32_t(MotionChoice::Scroll) || stored == int32_t(MotionChoice::Step)) return MotionChoice(stored);
    return MotionChoice::AsDesktop;
}

namespace {

// The order in which the creation reads the twelve colours.
constexpr std::array<SettingId, 12> ColorLoadOrder = {
    SettingId::SymbolColor,         SettingId::QuoteUpColor,          SettingId::QuoteDownColor,
    SettingId::QuoteNcColor,        SettingId::TickerBackgroundColor, SettingId::UsHeadlinesColor,
    SettingId::WorldHeadlinesColor, SettingId::BusinessHeadlinesColor, SettingId::PoliticsHeadlinesColor,
    SettingId::SportsHeadlinesColor, SettingId::EntertainmentHeadlinesColor,
    SettingId::TechnologyHeadlinesColor,
};

// Stands in for a first-run marker: the load takes nine flags that are all off as a first run,
// whether the store is fresh or the flags were turned off later.
bool AnyContent(const ContentFlags& c) {
    return c.technologyHeadlines || c.entertainmentHeadlines || c.stockQuotes || c.sportsHeadlines ||
           c.businessHeadlines || c.politicsHeadlines || c.worldHeadlines || c.usHeadlines || c.weather;
}

// Flags not set here are already false, because the load calls this only when AnyContent found
// none on. autoRefresh and tickerSpeed are read from the store again later in the load, so their
// final values come from there.
void ApplyFirstRunLiveValues(LiveSettings& live) {
    live.autoRefresh = true;
    live.content.usHeadlines = true;
    live.undocked = false;
    live.content.technologyHeadlines = true;
    live.content.businessHeadlines = true;
    live.content.weather = true;
    live.content.stockQuotes = true;
    live.showInSaver = true;
    live.tickerSpeed = 2;
    live.temperatureUnit = 1;
    live.storiesPerTopic = 10;
}

}  // namespace

LoadOutcome LoadLiveSettings(const SettingsStore& store, LiveSettings& live) {
    LoadOutcome outcome;
    if (store.ReadSetting(SettingId::RegisterForMyOrvia) != 0) {
        outcome.openSignUpPage = true;
        // Storing 0 uses the request up; otherwise the sign-up page would be asked for at every
        // load.
        store.WriteSetting(SettingId::RegisterForMyOrvia, 0);
    }
    for (SettingId id : ColorLoadOrder) live.colors.Set(id, store.ReadColor(id));

    auto flag = [&store](SettingId id) { return store.ReadSetting(id) != 0; };
    live.useMyOrvia = flag(SettingId::MyOrvia);
    ContentFlags& c = live.content;
    c.usHeadlines = flag(SettingId::UsHeadlines);
    c.worldHeadlines = flag(SettingId::WorldHeadlines);
    c.businessHeadlines = flag(SettingId::BusinessHeadlines);
    c.politicsHeadlines = flag(SettingId::PoliticsHeadlines);
    c.technologyHeadlines = flag(SettingId::TechnologyHeadlines);
    c.sportsHeadlines = flag(SettingId::SportsHeadlines);
    c.stockQuotes = flag(SettingId::StockQuotes);
    c.entertainmentHeadlines = flag(SettingId::EntertainmentHeadlines);
    c.weather = flag(SettingId::Weather);
    live.showInSaver = flag(SettingId::ShowInScreenSaver);
    // Only an exact 1 undocks, whereas the flags above count any nonzero number as on: a stored 2
    // leaves undocked false.
    live.undocked = store.ReadSetting(SettingId::DockInTaskbar) == 1;

    std::string userId = base::QueryForm(store.ReadText(names::UserId));
    std::string password = base::QueryForm(store.ReadText(names::Password));
    // Needs both halves of the login, and must run before the strings are moved away below. The
    // flag is cleared in memory and in the store, so the next load starts with it off too.
    if (live.useMyOrvia && (userId.empty() || password.empty())) {
        live.useMyOrvia = false;
        store.WriteSetting(SettingId::MyOrvia, 0);
    }
    live.SetLogin(std::move(userId), std::move(password));

    live.storiesPerTopic = store.ReadStoriesPerTopic();
    live.temperatureUnit = store.ReadSetting(SettingId::TemperatureSystem);
    live.airports = store.ReadText(names::Airports);

    // Must come after all nine content flags are read, or a stored choice would be taken for a
    // first run. The reads below then see the store as WriteFirstRunDefaults left it.
    if (!AnyContent(live.content)) {
        ApplyFirstRunLiveValues(live);
        WriteFirstRunDefaults(store);
        outcome.firstRun = true;
    }
    live.serviceBranding = flag(SettingId::MyOrviaOnly);
    live.SetStockSymbols(store.ReadStockSymbols());
    live.refreshMinutes = store.ReadNewsRefresh();
    // With no stored last update, statusLine keeps the text it already had.
    if (auto last = store.ReadLastUpdate()) live.statusLine = *last;
    live.autoRefresh = flag(SettingId::AutoUpdate);
    live.tickerSpeed = store.ReadSetting(SettingId::TickerSpeed);
    live.alwaysOnTop = flag(SettingId::AlwaysOnTop);
    live.pauseOnMouseOver = flag(SettingId::PauseOnMouseOver);
    live.motion = ReadMotionChoice(store);
    return outcome;
}

}  // namespace kestrane::settings
