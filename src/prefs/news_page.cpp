// The "News" tab's logic; see news_page.h.
#include "kestrane/prefs/news_page.h"

#include <algorithm>

namespace kestrane::prefs {

using settings::SettingId;

namespace {

// Gives 12, the size of SwatchSettings, for an id that is not a swatch, so callers compare the
// result with the array size before using it as an index.
size_t SwatchIndex(int controlId) {
    auto it = std::find(SwatchSettings.begin(), SwatchSettings.end(), SettingId(controlId));
    return size_t(it - SwatchSettings.begin());
}

// Returns a reference so that loading and applying can both write through one mapping. An id
// outside the cases lands on the technology flag, so pass only ids from TopicSettings.
bool& LiveTopic(settings::ContentFlags& flags, SettingId id) {
    switch (id) {
        case SettingId::UsHeadlines: return flags.usHeadlines;
        case SettingId::WorldHeadlines: return flags.worldHeadlines;
        case SettingId::BusinessHeadlines: return flags.businessHeadlines;
        case SettingId::PoliticsHeadlines: return flags.politicsHeadlines;
        case SettingId::StockQuotes: return flags.stockQuotes;
        case SettingId::SportsHeadlines: return flags.sportsHeadlines;
        case SettingId::EntertainmentHeadlines: return flags.entertainmentHeadlines;
        default: return flags.technologyHeadlines;
    }
}

// An id missing from TopicSettings would give 8, one past the end of the topics array, and the
// callers index without a check. Their loops must name only ids of that table.
size_t TopicIndex(SettingId id) {
    return size_t(std::find(TopicSettings.begin(), TopicSettings.end(), id) - TopicSettings.begin());
}

}  // namespace

bool IsSwatch(int controlId) { return SwatchIndex(controlId) < SwatchSettings.size(); }

// Each character is visited once, so a space made from a control character is not turned into a
// comma in its turn: "BOS JFK", a tab and "LAX" become "BOS,JFK LAX".
std::string NormalizeAirports(std::string_view typed) {
    std::string text(typed.substr(0, AirportsEditLength));
    for (char& c : text) {
        if (c == ' ') c = ',';
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) c = ' ';
    }
    return text;
}

NewsPage::NewsPage(const settings::SettingsStore& store, settings::LiveSettings& live, PreferencesState& state,
                   PreferencesHost& host, SheetSite& sheet, PageDialogs& dialogs, NewsPageView& view)
    : store_(store), live_(live), state_(state), host_(host), sheet_(sheet), dialogs_(dialogs), view_(view) {}

void NewsPage::ReadSwatchColors() {
    for (size_t i = 0; i < SwatchSettings.size(); ++i) swatches_[i] = store_.ReadColor(SwatchSettings[i]);
}

void NewsPage::TakeSnapshot() {
    ReadSwatchColors();
    snapshot_ = swatches_;
}

// Gives Reset colours to restore from the moment the page exists, before SetActive has loaded
// anything.
void NewsPage::Create() { TakeSnapshot(); }

settings::ColorRef NewsPage::SwatchColor(int controlId) const {
    size_t i = SwatchIndex(controlId);
    return i < swatches_.size() ? swatches_[i] : 0;
}

void NewsPage::SetActive() {
    // Coming back from another tab must keep edits not yet applied. Apply and Reset clear the
    // flag, so the showing after either reads the store again.
    if (loaded_) return;
    NewsControls shown;
    shown.weather = store_.ReadSetting(SettingId::Weather) != 0;
    live_.temperatureUnit = store_.ReadSetting(SettingId::TemperatureSystem);
    shown.fahrenheit = live_.temperatureUnit != 0;
    shown.airports = store_.ReadText(settings::names::Airports);
    int32_t stories = store_.ReadStoriesPerTopic();
    // The position is clamped to 3 to 20 but the edit shows the number as read: 25 would display
    // "25" over position 20, and Apply would then store 20.
    stories_.Load(stories);
    shown.storiesText = UnsignedText(stories);
    for (SettingId id : {SettingId::UsHeadlines, SettingId::WorldHeadlines, SettingId::BusinessHeadlines,
                         SettingId::StockQuotes, SettingId::SportsHeadlines, SettingId::TechnologyHeadlines,
                         SettingId::EntertainmentHeadlines, SettingId::PoliticsHeadlines}) {
        bool on = store_.ReadSetting(id) != 0;
        shown.topics[TopicIndex(id)] = on;
        LiveTopic(live_.content, id) = on;
    }
    TakeSnapshot();
    view_.Show(shown);
    // Set last, so that a control notification raised while the view is being filled is not taken
    // for an edit by OnCommand.
    loaded_ = true;
}

void NewsPage::OnCommand(int controlId) {
    // A swatch click passes through here too, so it marks the page changed and asks for a fetch
    // even if the chooser is then cancelled.
    if (loaded_) {
        if (live_.useMyOrvia) dialogs_.WarnNewsChosenByMyOrvia();
        state_.refetchPending = true;
        sheet_.Changed();
    }
    if (!IsSwatch(controlId)) return;
    SettingId id = SettingId(controlId);
    // The chooser reports its start colour when cancelled, so the store keeps it then.
    store_.WriteColor(id, dialogs_.ChooseColor(store_.ReadColor(id)));
    // SwatchColor answers from this cached copy, so it must be refreshed before the repaint.
    ReadSwatchColors();
    view_.RepaintSwatch(controlId);
}

ApplyAnswer NewsPage::Apply() {
    NewsControls controls = view_.Read();
    live_.content.weather = controls.weather;
    store_.WriteSetting(SettingId::Weather, controls.weather ? 1 : 0);
    live_.temperatureUnit = controls.fahrenheit ? 1 : 0;
    store_.WriteSetting(SettingId::TemperatureSystem, live_.temperatureUnit);
    // Takes the up-down's position, not the edit's text: "2" typed after 5 still stores 5.
    live_.storiesPerTopic = stories_.Position();
    store_.WriteStoriesPerTopic(live_.storiesPerTopic);
    // The request builder reads the airports from the store, so the live text is not ours.
    store_.WriteText(settings::names::Airports, NormalizeAirports(controls.airports));
    for (SettingId id : {SettingId::UsHeadlines, SettingId::WorldHeadlines, SettingId::BusinessHeadlines,
                         SettingId::PoliticsHeadlines, SettingId::StockQuotes, SettingId::SportsHeadlines,
                         SettingId::EntertainmentHeadlines, SettingId::TechnologyHeadlines}) {
        bool on = controls.topics[TopicIndex(id)];
        LiveTopic(live_.content, id) = on;
        store_.WriteSetting(id, on ? 1 : 0);
    }
    for (SettingId id : SwatchSettings) live_.colors.Set(id, store_.ReadColor(id));
    // The stored colours are now the live ones: a later Cancel returns to them, so the
    // store never falls behind what the ticker shows.
    TakeSnapshot();

    // Must come before the flag is cleared below. The sheet holds the request until every page has
    // handled the Apply.
    if (state_.refetchPending) sheet_.RequestFetch();
    // Follows the copying of the colours because the repaint takes them from the live settings.
    host_.RebuildFontsAndRepaint();

    bool anySelected = controls.weather || std::any_of(controls.topics.begin(), controls.topics.end(),
                                                       [](bool on) { return on; });
    // Checked only after everything is stored, so an empty selection is kept and the answer merely
    // decides whether the sheet stays open.
    bool valid = live_.useMyOrvia || anySelected;
    if (!valid) dialogs_.ReportEmptySelection();

    sheet_.Unchanged();
    state_.refetchPending = false;
    // Cleared for a refused Apply as well, so the next SetActive shows what was stored.
    loaded_ = false;
    return valid ? ApplyAnswer::Accept : ApplyAnswer::StayOnPage;
}

void NewsPage::Reset() {
    // Only the colours need undoing, since the other settings reach the store in Apply alone. The
    // live colours also change only there and need no restoring.
    for (size_t i = 0; i < SwatchSettings.size(); ++i) store_.WriteColor(SwatchSettings[i], snapshot_[i]);
    loaded_ = false;
    state_.refetchPending = false;
}

void NewsPage::Help() { host_.OpenLink(LinkCode::Help); }

}  // namespace kestrane::prefs
