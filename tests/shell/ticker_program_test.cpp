// The ticker program as a user's desktop sees it: each test runs the real `ticker`
// binary on a private X server with a hive of its own, and watches its windows
// and its stored settings.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "kestrane/linkout/browser_command.h"

#include "kestrane/settings/settings_context.h"
#include "ticker_harness.h"

namespace kestrane::testing {
namespace {

using settings::SettingId;

constexpr auto StartWait = 15s;  // the hand-off alone takes about 2 s

class TickerProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Ready()) << "Xvfb did not start";
        look_ = std::make_unique<XLook>();
        std::filesystem::create_directories(Runtime());
        std::filesystem::permissions(Runtime(), std::filesystem::perms::owner_all);
    }

    std::filesystem::path Hive() const { return dir_.Path() / "registry.sqlite"; }
    std::filesystem::path Runtime() const { return dir_.Path() / "runtime"; }
    settings::SettingsContext Settings() const { return settings::OpenSettings(Hive()); }

    std::unique_ptr<TickerProcess> Start(const std::vector<std::string>& arguments = {}) {
        auto ticker = std::make_unique<TickerProcess>(Hive(), Runtime(), arguments);
        EXPECT_TRUE(ticker->Started());
        return ticker;
    }

    // Floating, not a first run.
    void PrepareFloating() const {
        settings::SettingsContext s = Settings();
        s.store.WriteSetting(SettingId::Weather, 1);
        s.store.WriteSetting(SettingId::DockInTaskbar, 1);
    }

    // Closes whatever ticker runs on the display, as a new instance would.
    void CloseRunningTicker() {
        platform::XWindowId running = look_->Messages().FindRunningTicker();
        ASSERT_NE(running, 0u);
        EXPECT_TRUE(look_->Messages().SendCloseRequest(running, 5000ms));
    }

    std::vector<std::string> StoredNames() const {
        settings::SettingsContext s = Settings();
        std::vector<std::string> names;
        for (const platform::NamedValue& v : s.hive->ListValues(settings::TickerKeyPath)) names.push_back(v.name);
        return names;
    }

    TempDir dir_;
    PrivateXServer server_;
    std::unique_ptr<XLook> look_;
};

TEST_F(TickerProgramTest, SecondInstanceReplacesTheFirst) {
    PrepareFloating();
    auto first = Start();
    auto firstBar = look_->WaitForClass("SSBar", StartWait);
    ASSERT_TRUE(firstBar);
    auto second = Start();
    EXPECT_TRUE(first->WaitExit(StartWait)) << "the running ticker closes at the hand-off";
    auto secondBar = look_->WaitForClass("SSBar", StartWait);
    ASSERT_TRUE(secondBar);
    EXPECT_NE(secondBar->id, firstBar->id);
    std::this_thread::sleep_for(2500ms);  // past the whole hand-off of the second
    EXPECT_TRUE(second->Running()) << "the new instance survives";
    auto ticker = look_->FindClass("Ticker");
    ASSERT_TRUE(ticker);
    EXPECT_EQ(ticker->parent, secondBar->id) << "the TickerWindow is the HostBar's child";
    CloseRunningTicker();
    EXPECT_TRUE(second->WaitExit(5s));
}

TEST_F(TickerProgramTest, FirstRunStoresExactlyTheDefaults) {
    auto ticker = Start();
    ASSERT_TRUE(look_->WaitForClass("Ticker", StartWait));
    CloseRunningTicker();
    ASSERT_TRUE(ticker->WaitExit(5s));

    // Sorted by name; a docked first run (floating for want of a tray) stores no placement.
    const std::vector<std::string> expected = {
        "Airports",     "Auto Update",       "Bold Font",          "Business Headlines", "Dock in Taskbar",
        "News Refresh", "Show in Screen Saver", "Stock Quotes",    "Stories per Topic", "Technology Headlines",
        "Temperature System", "Ticker Speed", "US Headlines",       "Weather"};
    EXPECT_EQ(StoredNames(), expected);
    settings::SettingsContext s = Settings();
    EXPECT_EQ(s.store.ReadSetting(SettingId::AutoUpdate), 1);
    EXPECT_EQ(s.store.ReadSetting(SettingId::DockInTaskbar), 0);
    EXPECT_EQ(s.store.ReadSetting(SettingId::UsHeadlines), 1);
    EXPECT_EQ(s.store.ReadSetting(SettingId::StockQuotes), 1);
    EXPECT_EQ(s.store.ReadSetting(SettingId::BoldFont), 1);
    EXPECT_EQ(s.store.ReadSetting(SettingId::ShowInScreenSaver), 1);
    EXPECT_EQ(s.store.ReadSetting(SettingId::Weather), 1);
    EXPECT_EQ(s.store.ReadSetting(SettingId::BusinessHeadlines), 1);
    EXPECT_EQ(s.store.ReadSetting(SettingId::TechnologyHeadlines), 1);
    EXPECT_EQ(s.store.ReadSetting(SettingId::TemperatureSystem), 1);
    EXPECT_EQ(s.store.ReadNewsRefresh(), 30);
    EXPECT_EQ(s.store.ReadSetting(SettingId::TickerSpeed), 2);
    EXPECT_EQ(s.store.ReadText(settings::names::Airports), "JFK,SFO,LAX");
    EXPECT_EQ(s.store.ReadStoriesPerTopic(), 10);
}

TEST_F(TickerProgramTest, OnlyWeatherIsNoFirstRunAndMyOrviaNeedsALogin) {
    {
        settings::SettingsContext s = Settings();
        s.store.WriteSetting(SettingId::Weather, 1);
        s.store.WriteSetting(SettingId::MyOrvia, 1);
        s.store.WriteText(settings::names::UserId, "someone");
        s.store.WriteSetting(SettingId::RegisterForMyOrvia, 1);
    }
    auto ticker = Start();
    ASSERT_TRUE(look_->WaitForClass("Ticker", StartWait));
    CloseRunningTicker();
    ASSERT_TRUE(ticker->WaitExit(5s));
    settings::SettingsContext s = Settings();
    EXPECT_EQ(s.store.ReadSetting(SettingId::MyOrvia), 0) << "no password: switched off and stored off";
    EXPECT_EQ(s.store.ReadSetting(SettingId::RegisterForMyOrvia), 0) << "the sign-up page opens once";
    EXPECT_FALSE(s.hive->QueryValue(settings::TickerKeyPath, "Auto Update")) << "no first-run defaults";
}

TEST_F(TickerProgramTest, FloatingStoresItsPlacementOnClose) {
    PrepareFloating();
    Settings().store.WritePlacement(100, 120, 500, 150, {1024, 768});
    auto ticker = Start();
    auto bar = look_->WaitForClass("SSBar", StartWait);
    ASSERT_TRUE(bar);
    EXPECT_EQ(XLook::Run({"xdotool", "windowmove", std::to_string(bar->id), "200", "220"}), 0);
    std::this_thread::sleep_for(500ms);
    CloseRunningTicker();
    ASSERT_TRUE(ticker->WaitExit(5s));
    auto placement = Settings().store.ReadPlacement();
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->x, 200);
    EXPECT_EQ(placement->y, 220);
    EXPECT_EQ(placement->width, 400);
    EXPECT_EQ(placement->height, 30);
}

TEST_F(TickerProgramTest, DockedTickerLiesInThePanelAndStoresNoPlacement) {
    Helper windowManager("openbox", {});
    ASSERT_TRUE(windowManager.Started());
    std::this_thread::sleep_for(1s);
    Helper panel("tint2", {});
    ASSERT_TRUE(panel.Started());
    auto panelWindow = look_->WaitForClass("Tint2", 10s);
    ASSERT_TRUE(panelWindow) << "tint2 did not come up";
    {
        settings::SettingsContext s = Settings();
        s.store.WriteSetting(SettingId::Weather, 1);
        s.store.WriteSetting(SettingId::DockInTaskbar, 0);
    }
    auto ticker = Start();
    std::optional<WindowInfo> docked;
    for (auto deadline = std::chrono::steady_clock::now() + StartWait;
         !docked && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        auto found = look_->FindClass("Ticker");
        if (found && found->parent == panelWindow->id) docked = found;
    }
    ASSERT_TRUE(docked) << "the TickerWindow inside the panel";
    EXPECT_FALSE(look_->FindClass("SSBar")) << "no HostBar when docked";
    EXPECT_GE(docked->width, 1024 / 3 - 3 - 22) << "about a third of the screen";
    CloseRunningTicker();
    ASSERT_TRUE(ticker->WaitExit(5s));
    EXPECT_FALSE(Settings().store.ReadPlacement()) << "a docked ticker stores no placement";
}

TEST_F(TickerProgramTest, StoredPlacementNearTheRightEdgeGivesTheDefaultWindow) {
    struct Case { int x; bool stored; const char* why; };
    const Case cases[] = {{1024 - 31, true, "width - 31: the stored window"},
                          {1024 - 30, false, "width - 30: the default window"}};
    PrepareFloating();
    for (const Case& c : cases) {
        settings::SettingsContext s = Settings();
        s.hive->SetValue(settings::TickerKeyPath, "Ticker X", platform::HiveValue::Dword(uint32_t(c.x)));
        s.hive->SetValue(settings::TickerKeyPath, "Ticker Y", platform::HiveValue::Dword(40));
        s.hive->SetValue(settings::TickerKeyPath, "Ticker Width", platform::HiveValue::Dword(300));
        s.hive->SetValue(settings::TickerKeyPath, "Ticker Height", platform::HiveValue::Dword(30));
        auto ticker = Start();
        auto bar = look_->WaitForClass("SSBar", StartWait);
        ASSERT_TRUE(bar) << c.why;
        std::this_thread::sleep_for(300ms);
        bar = look_->Info(bar->id);
        if (c.stored) {
            EXPECT_EQ(bar->x, c.x) << c.why;
            EXPECT_EQ(bar->y, 40) << c.why;
            EXPECT_EQ(bar->width, 300) << c.why;
        } else {
            EXPECT_EQ(bar->x, 1024 / 2 - 1024 / 4) << c.why;
            EXPECT_EQ(bar->y, 768 / 2) << c.why;
            EXPECT_EQ(bar->width, 1024 - 1024 / 3) << c.why;
        }
        // Killed, not closed: this run must not store a placement of its own.
        ticker.reset();
        ASSERT_TRUE(look_->WaitForNoClass("SSBar", 5s));
    }
}

TEST_F(TickerProgramTest, SizingBorderKeepsTheLimits) {
    PrepareFloating();
    Settings().store.WritePlacement(100, 100, 500, 130, {1024, 768});
    auto ticker = Start();
    auto bar = look_->WaitForClass("SSBar", StartWait);
    ASSERT_TRUE(bar);
    auto drag = [&](int fromX, int fromY, int toX, int toY) {
        XLook::Run({"xdotool", "mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1",
                    "mousemove", std::to_string((fromX + toX) / 2), std::to_string((fromY + toY) / 2),
                    "mousemove", std::to_string(toX), std::to_string(toY), "mouseup", "1"});
        std::this_thread::sleep_for(400ms);
        return look_->Info(bar->id);
    };
    auto taller = drag(300, 129, 300, 200);  // the bottom border, down to 100 high
    EXPECT_EQ(taller->height, 50);
    auto lower = drag(300, 149, 300, 105);  // up to 5 high
    EXPECT_EQ(lower->height, 25);
    auto narrow = drag(100, 110, 450, 110);  // the left border, to 50 wide
    EXPECT_EQ(narrow->width, 150);
    EXPECT_EQ(narrow->x + narrow->width, 500) << "the right edge stays";
}

// The captionless floating window: the sizing border is 3 pixels, the strip inside.
TEST_F(TickerProgramTest, DraggingPastTheTopMovesTheFloatingWindow) {
    PrepareFloating();
    Settings().store.WritePlacement(100, 300, 500, 330, {1024, 768});
    auto ticker = Start();
    auto bar = look_->WaitForClass("SSBar", StartWait);
    ASSERT_TRUE(bar);
    XLook::Run({"xdotool", "mousemove", "300", "315", "mousedown", "1", "mousemove", "300", "290",
                "mouseup", "1"});
    std::this_thread::sleep_for(400ms);
    auto moved = look_->Info(bar->id);
    ASSERT_TRUE(moved);
    EXPECT_LT(moved->y, 300) << "the window went up by the overshoot";
    EXPECT_EQ(moved->x, 100) << "only upward";
    EXPECT_EQ(moved->height, 30) << "size kept";
}

TEST_F(TickerProgramTest, DockButtonRestartsIntoTheOtherMode) {
    PrepareFloating();
    Settings().store.WritePlacement(100, 300, 500, 330, {1024, 768});
    auto ticker = Start();
    auto bar = look_->WaitForClass("SSBar", StartWait);
    ASSERT_TRUE(bar);
    // The TickerWindow is 394 x 24 at (103, 303); the dock button is its lower half
    // at W - 75 < x <= W - 65, here x = 103 + 324.
    XLook::Run({"xdotool", "mousemove", "427", "320", "click", "1"});
    EXPECT_TRUE(ticker->WaitExit(StartWait)) << "the restarted instance closes this one";
    EXPECT_EQ(Settings().store.ReadSetting(SettingId::DockInTaskbar), 0) << "docking asked for";
    EXPECT_TRUE(look_->WaitForClass("Ticker", StartWait)) << "the new instance runs (floating: no tray here)";
    CloseRunningTicker();
}

TEST_F(TickerProgramTest, ScreenSaverRestartsIntoAndOutOfTheOverlay) {
    PrepareFloating();
    Settings().store.WriteSetting(SettingId::ShowInScreenSaver, 1);
    auto ticker = Start();
    auto floating = look_->WaitForClass("SSBar", StartWait);
    ASSERT_TRUE(floating);
    ASSERT_EQ(XLook::Run({"xset", "s", "activate"}), 0);

    auto inSaver = [&] {
        auto bar = look_->FindClass("SSBar");
        return bar && bar->id != floating->id && bar->height == 30 ? bar : std::nullopt;
    };
    std::optional<WindowInfo> overlay;
    for (auto deadline = std::chrono::steady_clock::now() + StartWait;
         !overlay && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        overlay = inSaver();
    }
    ASSERT_TRUE(overlay) << "a bar 30 high over the saver";
    EXPECT_TRUE(ticker->WaitExit(5s)) << "the old instance is closed by the new one";
    EXPECT_EQ(overlay->y, 768 - 30);
    EXPECT_EQ(overlay->width, 1024);
    auto strip = look_->FindClass("Ticker");
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->height, 21);
    EXPECT_EQ(Settings().store.ReadSetting(SettingId::ScreenSaverMode), 1);

    ASSERT_EQ(XLook::Run({"xset", "s", "reset"}), 0);
    std::optional<WindowInfo> back;
    for (auto deadline = std::chrono::steady_clock::now() + StartWait;
         !back && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        auto bar = look_->FindClass("SSBar");
        if (bar && bar->id != overlay->id && bar->height != 30) back = bar;
    }
    ASSERT_TRUE(back) << "out of the overlay into the floating window";
    EXPECT_EQ(Settings().store.ReadSetting(SettingId::ScreenSaverMode), 0);
    EXPECT_TRUE(look_->WaitForClass("Ticker", 5s));
    CloseRunningTicker();
}

// The joints to the panel, the link-out and the Preferences sheet, as a user meets them.
class TickerJointsTest : public TickerProgramTest {
protected:
    // Floating at (100, 300), 400 x 30, reading the local service.
    void PrepareFloatingWithService() const {
        PrepareFloating();
        settings::SettingsContext s = Settings();
        s.store.WritePlacement(100, 300, 500, 330, {1024, 768});
        s.store.WriteText(settings::names::DataServer, service_.DataUrl());
    }

    // A browser that only writes down its arguments, one a line.
    std::filesystem::path InstallRecordingBrowser() const {
        const std::filesystem::path script = dir_.Path() / "browser.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << Recorded().string() << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const std::string command = script.string();
        Settings().hive->SetValue(linkout::HttpCommandKey, "", platform::HiveValue::Sz(command, command.size() + 1));
        return script;
    }
    std::filesystem::path Recorded() const { return dir_.Path() / "browser.out"; }
    std::string RecordedArguments() const {
        std::ifstream in(Recorded());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    LocalService service_{dir_.Path() / "service.log"};
};

TEST_F(TickerJointsTest, DoubleClickOnAHeadlineOpensItsUrlInTheBrowser) {
    ASSERT_TRUE(service_.Ready()) << "ticker-service did not start";
    PrepareFloatingWithService();
    {
        // Headlines only, so that every link on the strip is a story's or its topic's.
        settings::SettingsContext s = Settings();
        s.store.WriteSetting(SettingId::Weather, 0);
        s.store.WriteSetting(SettingId::UsHeadlines, 1);
    }
    InstallRecordingBrowser();
    auto ticker = Start();
    ASSERT_TRUE(look_->WaitForClass("Ticker", StartWait));
    // Until the first text has come in, a double-click finds no link.
    for (int i = 0; i < 40 && RecordedArguments().empty(); ++i) {
        XLook::Run({"xdotool", "mousemove", "250", "315", "click", "--repeat", "2", "--delay", "80", "1"});
        std::this_thread::sleep_for(500ms);
    }
    const std::string url = RecordedArguments();
    EXPECT_EQ(url.rfind("https://news.example.org/", 0), 0u) << url;
    EXPECT_EQ(std::count(url.begin(), url.end(), '\n'), 1) << "one URL, as one argument: " << url;
    CloseRunningTicker();
}

TEST_F(TickerJointsTest, HoveringTheDockButtonShowsATip) {
    ASSERT_TRUE(service_.Ready()) << "ticker-service did not start";
    PrepareFloatingWithService();
    auto ticker = Start();
    ASSERT_TRUE(look_->WaitForClass("SSBar", StartWait));
    EXPECT_FALSE(look_->FindClass("kestrane-ticker")) << "no tip before the pointer comes";
    XLook::Run({"xdotool", "mousemove", "427", "320"});
    auto tip = look_->WaitForClass("kestrane-ticker", 5s);
    ASSERT_TRUE(tip) << "the tip window shows";
    EXPECT_GE(tip->y, 320) << "below the pointer";
    EXPECT_GT(tip->width, 100) << "a line of text";
    CloseRunningTicker();
}

TEST_F(TickerJointsTest, PreferencesFromTheMenuStoreAChangedSpeed) {
    ASSERT_TRUE(service_.Ready()) << "ticker-service did not start";
    PrepareFloatingWithService();
    Settings().store.WriteSetting(SettingId::TickerSpeed, 2);
    auto ticker = Start();
    ASSERT_TRUE(look_->WaitForClass("SSBar", StartWait));
    // The second item of the menu is "Preferences...".
    XLook::Run({"xdotool", "mousemove", "250", "315", "click", "3", "sleep", "0.5", "key", "Down", "Down", "Return"});
    // The speed slider's thumb lies at (141, 184) of the sheet; End takes it to 4,
    // Return presses OK.
    EXPECT_EQ(XLook::Run({"timeout", "10", "xdotool", "search", "--sync", "--name", "^Preferences$", "sleep", "0.5",
                          "mousemove", "--window", "%1", "141", "184", "click", "1", "key", "End", "Return"}),
              0)
        << "the sheet opened";
    for (int i = 0; i < 50 && Settings().store.ReadSetting(SettingId::TickerSpeed) != 4; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(Settings().store.ReadSetting(SettingId::TickerSpeed), 4);
    EXPECT_TRUE(ticker->Running());
    CloseRunningTicker();
}

}  // namespace
}  // namespace kestrane::testing
