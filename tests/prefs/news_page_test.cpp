// The "News" page's logic over a real hive: loading, warnings, the airports rule,
// colour choices with their Cancel snapshot, and the empty selection.
#include <gtest/gtest.h>

#include "kestrane/prefs/news_page.h"
#include "prefs_fixture.h"

namespace kestrane::prefs {
namespace {

using settings::ColorRef;
using settings::SettingId;

// Runs the news page against a real settings store, with its view replaced by a plain struct. A
// test prepares the store and live flags, then opens the page, which hands its loaded values to
// Show. The test changes that copy as a user would, announces edits through OnCommand, and ends
// with Apply or Reset. Results are then read from the store, the live settings and the counters of
// the recording sheet and dialogs.
struct ControlsView : NewsPageView {
    NewsControls controls;
    std::vector<int> repainted;
    void Show(const NewsControls& c) override { controls = c; }
    NewsControls Read() const override { return controls; }
    void RepaintSwatch(int id) override { repainted.push_back(id); }
};

class NewsPageTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, and page is built from w and view, so both
    // must stay above it.
    testing::PrefsWorld w;
    ControlsView view;
    NewsPage page{w.store, w.live, w.state, w.host, w.sheet, w.dialogs, view};

    // Settings a test wants loaded must be written before this call.
    void Open() {
        page.Create();
        page.SetActive();
    }
    // Reads the store and not the page's swatches, in SwatchSettings order, so that two results
    // can be compared element by element.
    std::array<ColorRef, 12> StoredColors() {
        std::array<ColorRef, 12> colors{};
        for (size_t i = 0; i < colors.size(); ++i) colors[i] = w.store.ReadColor(SwatchSettings[i]);
        return colors;
    }
};

TEST(NormalizeAirports, SpacesBecomeCommasAndOddBytesSpaces) {
    struct Case {
        std::string typed, stored;
    };
    const Case cases[] = {
        {"SFO LAX JFK", "SFO,LAX,JFK"},
        {"", ""},
        {"SFO,LAX", "SFO,LAX"},
        {"SFO\tLAX", "SFO LAX"},           // a control character
        {"SFO\x7F\xE9LAX", "SFO  LAX"},    // DEL and a byte outside 7-bit ASCII
        {std::string(320, 'A'), std::string(299, 'A')},  // the edit holds 299 characters
    };
    // A tab ends as a space and not as a comma, so spaces that replace odd bytes must not go
    // through the space-to-comma step. Each odd byte gives its own space: DEL and E9 together
    // leave two.
    for (const Case& c : cases) EXPECT_EQ(NormalizeAirports(c.typed), c.stored) << c.typed;
}

TEST_F(NewsPageTest, LoadsTopicsUnitAirportsAndStories) {
    w.store.WriteSetting(SettingId::UsHeadlines, 1);
    w.store.WriteSetting(SettingId::PoliticsHeadlines, 1);
    w.store.WriteSetting(SettingId::Weather, 1);
    w.store.WriteSetting(SettingId::TemperatureSystem, 0);
    w.store.WriteText(settings::names::Airports, "JFK,SFO");
    w.store.WriteStoriesPerTopic(25);
    Open();
    EXPECT_TRUE(view.controls.topics[0]);  // Top Stories
    EXPECT_TRUE(view.controls.topics[3]);  // Politics
    EXPECT_FALSE(view.controls.topics[1]);
    EXPECT_TRUE(view.controls.weather);
    EXPECT_FALSE(view.controls.fahrenheit) << "a stored 0 shows C";
    EXPECT_EQ(view.controls.airports, "JFK,SFO");
    // 25 lies outside the 3 to 20 accepted from typing, yet a stored value is shown as it is.
    EXPECT_EQ(view.controls.storiesText, "25");
    // No Apply has run here: the live flags must match the store after loading alone.
    EXPECT_TRUE(w.live.content.usHeadlines && w.live.content.politicsHeadlines);
}

TEST_F(NewsPageTest, ApplyStoresEverythingAndAsksForAFetchOnlyAfterAnEdit) {
    Open();
    // The array is positional. Entries 0, 4 and 7 must come back below as UsHeadlines, StockQuotes
    // and TechnologyHeadlines, so a new topic order in the page changes what this line ticks.
    view.controls.topics = {true, false, false, false, true, false, false, true};
    view.controls.weather = true;
    view.controls.fahrenheit = true;
    view.controls.airports = "SFO LAX JFK";
    page.OnStoriesText("2");   // outside 3 to 20: ignored
    // An ignored text leaves the last accepted number in place, so 12 survives the 25 that
    // follows.
    page.OnStoriesText("12");
    page.OnStoriesText("25");  // likewise
    // Assigning to view.controls calls nothing in the page, so the edit has to be announced as the
    // real control would do it.
    page.OnCommand(news_ids::Airports);
    EXPECT_EQ(page.Apply(), ApplyAnswer::Accept);
    EXPECT_EQ(w.store.ReadText(settings::names::Airports), "SFO,LAX,JFK");
    EXPECT_EQ(w.store.ReadStoriesPerTopic(), 12);
    EXPECT_EQ(w.live.storiesPerTopic, 12);
    EXPECT_EQ(w.store.ReadSetting(SettingId::TemperatureSystem), 1);
    EXPECT_EQ(w.store.ReadSetting(SettingId::UsHeadlines), 1);
    EXPECT_EQ(w.store.ReadSetting(SettingId::StockQuotes), 1);
    EXPECT_EQ(w.store.ReadSetting(SettingId::TechnologyHeadlines), 1);
    EXPECT_EQ(w.store.ReadSetting(SettingId::WorldHeadlines), 0);
    EXPECT_TRUE(w.live.content.technologyHeadlines && w.live.content.weather);
    EXPECT_EQ(w.live.temperatureUnit, 1);
    EXPECT_EQ(w.sheet.fetches, 1);
    EXPECT_TRUE(w.host.Called("RebuildFonts"));
    EXPECT_FALSE(w.state.refetchPending);

    // Stands for the sheet activating the page again after its Apply button. The first Apply
    // cleared refetchPending and no command follows, so the count stays at 1.
    page.SetActive();
    page.Apply();
    EXPECT_EQ(w.sheet.fetches, 1) << "no edit, no fetch";
}

TEST_F(NewsPageTest, EmptyAirportsAreStoredEmpty) {
    w.store.WriteText(settings::names::Airports, "JFK");
    Open();
    // One ticked topic keeps the selection from being empty, which would take Apply down its
    // rejecting path.
    view.controls.topics[0] = true;
    view.controls.airports = "";
    page.Apply();
    EXPECT_EQ(w.store.ReadText(settings::names::Airports), "");
}

TEST_F(NewsPageTest, EmptySelectionIsStoredAndRejectedOnlyWithoutThePersonalPage) {
    for (bool myOrvia : {false, true}) {
        SCOPED_TRACE(myOrvia ? "with My Orvia!" : "without");
        // Each pass gets its own hive and counters, so the zeros stored by the first cannot
        // satisfy the checks of the second.
        testing::PrefsWorld world;
        ControlsView controls;
        NewsPage news{world.store, world.live, world.state, world.host, world.sheet, world.dialogs, controls};
        // Both settings start at 1, so reading 0 afterwards proves that Apply wrote them even when
        // it answered StayOnPage.
        world.store.WriteSetting(SettingId::UsHeadlines, 1);
        world.store.WriteSetting(SettingId::Weather, 1);
        world.live.useMyOrvia = myOrvia;
        news.Create();
        news.SetActive();
        controls.controls.topics = {};
        controls.controls.weather = false;
        EXPECT_EQ(news.Apply(), myOrvia ? ApplyAnswer::Accept : ApplyAnswer::StayOnPage);
        EXPECT_EQ(world.dialogs.selectionErrors, myOrvia ? 0 : 1);
        EXPECT_EQ(world.store.ReadSetting(SettingId::UsHeadlines), 0) << "stored all the same";
        EXPECT_EQ(world.store.ReadSetting(SettingId::Weather), 0);
        // Holds in both passes: a rejected Apply also reports Unchanged and clears the loaded
        // flag.
        EXPECT_EQ(world.sheet.unchanged, 1);
        EXPECT_FALSE(news.Loaded());
    }
}

TEST_F(NewsPageTest, EveryEditWarnsWhileThePersonalPageChooses) {
    w.live.useMyOrvia = true;
    Open();
    // The warning is not limited to one per opening: 3 airport edits and 1 weather edit give 4.
    for (int i = 0; i < 3; ++i) page.OnCommand(news_ids::Airports);  // three letters typed
    page.OnCommand(int(SettingId::Weather));
    EXPECT_EQ(w.dialogs.newsWarnings, 4);
    EXPECT_EQ(w.sheet.changed, 4);
    EXPECT_TRUE(w.state.refetchPending);
}

TEST_F(NewsPageTest, AChosenColourIsStoredAtOnceAndReachesTheTickerAtApply) {
    Open();
    w.dialogs.chooserAnswer = settings::Rgb(1, 2, 3);
    page.OnCommand(int(SettingId::QuoteNcColor));
    EXPECT_EQ(w.dialogs.chooserStart, settings::Rgb(255, 255, 0)) << "opened on the stored colour";
    EXPECT_EQ(w.store.ReadColor(SettingId::QuoteNcColor), settings::Rgb(1, 2, 3));
    EXPECT_EQ(page.SwatchColor(int(SettingId::QuoteNcColor)), settings::Rgb(1, 2, 3));
    EXPECT_EQ(view.repainted, std::vector<int>{int(SettingId::QuoteNcColor)});
    // The dereference relies on QuoteNcColor having a slot among the live colours.
    EXPECT_NE(w.live.colors[*display::SlotForSetting(SettingId::QuoteNcColor)], settings::Rgb(1, 2, 3)) << "not before Apply";
    view.controls.topics[0] = true;
    page.Apply();
    EXPECT_EQ(w.live.colors[*display::SlotForSetting(SettingId::QuoteNcColor)], settings::Rgb(1, 2, 3));

    // chooserAnswer still holds (1, 2, 3), but a cancelled chooser hands back its starting colour.
    // White in the store therefore shows that the old value was kept.
    w.dialogs.chooserCancels = true;
    page.SetActive();
    page.OnCommand(int(SettingId::SymbolColor));
    EXPECT_EQ(w.store.ReadColor(SettingId::SymbolColor), settings::Rgb(255, 255, 255)) << "a cancelled chooser";
}

TEST_F(NewsPageTest, CancelRestoresAllTwelveColoursOfTheLoad) {
    // A colour other than the default makes the test fail if Reset were to restore defaults
    // instead of the loaded values.
    w.store.WriteColor(SettingId::QuoteNcColor, settings::Rgb(9, 9, 9));
    Open();
    std::array<ColorRef, 12> loaded = StoredColors();
    ColorRef answer = 0x000010;
    for (SettingId id : SwatchSettings) {
        // The twelve swatches get twelve different colours, 0x000010 to 0x00001B.
        w.dialogs.chooserAnswer = answer++;
        page.OnCommand(int(id));
    }
    EXPECT_NE(StoredColors(), loaded);
    page.Reset();
    EXPECT_EQ(StoredColors(), loaded);
    EXPECT_FALSE(w.state.refetchPending);
}

TEST_F(NewsPageTest, CancelAfterAnApplyKeepsTheAppliedColours) {
    Open();
    view.controls.topics[0] = true;
    w.dialogs.chooserAnswer = settings::Rgb(10, 20, 30);
    page.OnCommand(int(SettingId::SportsHeadlinesColor));
    page.Apply();  // by the Apply button while another page is shown: no new load
    // The colours loaded by Open predate the chosen one. Once Apply has passed the choice to the
    // live settings, Reset must not write the older ones back.
    page.Reset();
    EXPECT_EQ(w.store.ReadColor(SettingId::SportsHeadlinesColor), settings::Rgb(10, 20, 30))
        << "the store keeps what the ticker shows";
}

TEST_F(NewsPageTest, SwatchAfterARejectedApplyStillChoosesButNeitherWarnsNorEnablesApply) {
    w.live.useMyOrvia = false;
    Open();
    page.Apply();  // empty selection: rejected, loaded flag clear
    // With this flag on, an edit on a loaded page warns, so the zero below comes from the cleared
    // loaded flag alone.
    w.live.useMyOrvia = true;
    int changed = w.sheet.changed;
    page.OnCommand(int(SettingId::UsHeadlinesColor));
    EXPECT_EQ(w.dialogs.chooserOpened, 1);
    EXPECT_EQ(w.dialogs.newsWarnings, 0);
    EXPECT_EQ(w.sheet.changed, changed);
}

}  // namespace
}  // namespace kestrane::prefs
