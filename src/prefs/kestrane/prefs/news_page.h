// NewsPage: the "News" tab's logic. Topics, weather, unit, airports and stories are
// stored at Apply; the twelve colours are stored as soon as one is chosen and put
// back from a snapshot by Cancel. An empty selection is stored all the same and then
// keeps the sheet open, unless the personal page chooses the news.
//
// The controls are behind NewsPageView; this class has no widgets.
#pragma once

#include <array>
#include <string>

#include "kestrane/prefs/page_dialogs.h"
#include "kestrane/prefs/page_protocol.h"
#include "kestrane/prefs/preferences_host.h"
#include "kestrane/prefs/preferences_state.h"
#include "kestrane/prefs/up_down.h"
#include "kestrane/settings/settings_store.h"
#include "kestrane/settings/live_settings.h"

namespace kestrane::prefs {

namespace news_ids {
inline constexpr int Airports = 1053, Stories = 1058, StoriesUpDown = 1059, Fahrenheit = 1011, Celsius = 1014;
}  // namespace news_ids

// The eight topic check boxes; each control id is its SettingId.
inline constexpr std::array<settings::SettingId, 8> TopicSettings = {
    settings::SettingId::UsHeadlines,       settings::SettingId::WorldHeadlines,
    settings::SettingId::BusinessHeadlines, settings::SettingId::PoliticsHeadlines,
    settings::SettingId::StockQuotes,       settings::SettingId::SportsHeadlines,
    settings::SettingId::EntertainmentHeadlines, settings::SettingId::TechnologyHeadlines,
};

// The twelve swatches, each id its colour's SettingId, in the order Cancel writes them.
inline constexpr std::array<settings::SettingId, 12> SwatchSettings = {
    settings::SettingId::UsHeadlinesColor,      settings::SettingId::WorldHeadlinesColor,
    settings::SettingId::BusinessHeadlinesColor, settings::SettingId::PoliticsHeadlinesColor,
    settings::SettingId::SportsHeadlinesColor,  settings::SettingId::EntertainmentHeadlinesColor,
    settings::SettingId::TechnologyHeadlinesColor, settings::SettingId::SymbolColor,
    settings::SettingId::QuoteUpColor,          settings::SettingId::QuoteDownColor,
    settings::SettingId::TickerBackgroundColor, settings::SettingId::QuoteNcColor,
};

bool IsSwatch(int controlId);

struct NewsControls {
    std::array<bool, 8> topics{};  // in TopicSettings order
    bool weather = false;
    bool fahrenheit = false;
    std::string airports;  // single bytes as typed
    std::string storiesText;
};

class NewsPageView {
public:
    virtual ~NewsPageView() = default;
    virtual void Show(const NewsControls& controls) = 0;
    virtual NewsControls Read() const = 0;
    virtual void RepaintSwatch(int controlId) = 0;
};

inline constexpr size_t AirportsEditLength = 299;

// The airports text as stored: at most 299 characters; a space becomes ",", then
// every control character or byte outside 7-bit ASCII becomes a space.
std::string NormalizeAirports(std::string_view typed);

class NewsPage : public PropertyPage {
public:
    NewsPage(const settings::SettingsStore& store, settings::LiveSettings& live, PreferencesState& state,
             PreferencesHost& host, SheetSite& sheet, PageDialogs& dialogs, NewsPageView& view);

    void Create() override;
    void SetActive() override;
    ApplyAnswer Apply() override;
    void Reset() override;
    void Help() override;

    // A click or an edit change from a control of the page (a swatch opens the chooser).
    void OnCommand(int controlId);
    void OnStoriesText(std::string_view text) { stories_.OnBuddyText(text); }
    std::string StepStories(int direction) { return stories_.Step(direction); }

    // The stored colour a swatch shows.
    settings::ColorRef SwatchColor(int controlId) const;
    bool Loaded() const { return loaded_; }

private:
    void ReadSwatchColors();
    void TakeSnapshot();

    const settings::SettingsStore& store_;
    settings::LiveSettings& live_;
    PreferencesState& state_;
    PreferencesHost& host_;
    SheetSite& sheet_;
    PageDialogs& dialogs_;
    NewsPageView& view_;
    UpDown stories_{3, 20};
    std::array<settings::ColorRef, 12> swatches_{};  // SwatchSettings order
    std::array<settings::ColorRef, 12> snapshot_{};
    bool loaded_ = false;
};

}  // namespace kestrane::prefs
