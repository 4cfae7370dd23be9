// The ticker program as a user's desktop sees it: each test runs the real `ticker`
// binary on a private X server with a hive of its own, and watches its windows
// and its stored settings.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "kestrane/linkout/browser_command.h"

#include "kestrane/settings/settings_context.h"
#include "session_manager.h"
#include "support/saver_probe.h"
#include "ticker_harness.h"

namespace kestrane::testing {
namespace {

using settings::SettingId;

constexpr auto StartWait = 15s;  // the hand-off alone takes about 2 s

std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::filesystem::path> SetAsideFiles(const std::filesystem::path& hive) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(hive.parent_path())) {
        if (entry.path().filename().string().rfind(hive.filename().string() + ".broken-", 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// The error notices' colour: "Politics Headlines Color", blue by default.
bool ErrorNoticeBlue(uint32_t pixel) { return (pixel & 0xFF) > 200 && (pixel >> 8 & 0xFF) < 60 && (pixel >> 16) < 60; }

// Captures the TickerWindow until a pixel passes `wanted`; the frames seen, for
// telling whether the strip moves.
bool StripShows(XLook& look, const std::function<bool(uint32_t)>& wanted, std::chrono::milliseconds wait,
                std::vector<std::vector<uint32_t>>* frames = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    do {
        if (auto strip = look.FindClass("Ticker")) {
            std::vector<uint32_t> pixels = look.Capture(strip->id, strip->width, strip->height);
            const bool shown = std::any_of(pixels.begin(), pixels.end(), wanted);
            if (frames) frames->push_back(std::move(pixels));
            if (shown) return true;
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Two captures some ticks apart differ: the text moves.
bool StripMoves(XLook& look) {
    auto strip = look.FindClass("Ticker");
    if (!strip) return false;
    const std::vector<uint32_t> before = look.Capture(strip->id, strip->width, strip->height);
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(100ms);
        if (look.Capture(strip->id, strip->width, strip->height) != before) return true;
    }
    return false;
}

class TickerProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Ready()) << "Xvfb did not start";
        ASSERT_TRUE(refusing_.Ready());
        look_ = std::make_unique<XLook>();
        std::filesystem::create_directories(Runtime());
        std::filesystem::permissions(Runtime(), std::filesystem::perms::owner_all);
        PointAwayFromTheBuiltInEndpoints();
    }

    // A restarted instance of this test's ticker must not outlive its X server, or it
    // could come up on the next test's server that takes the same display number.
    void TearDown() override { EXPECT_TRUE(EndTickerProcesses(server_.Display(), Hive(), 5s)); }

    // No test ticker may reach the built-in service (another one may run on this
    // machine): content and login go to an address that refuses unless a test
    // gives its own server, and the browser only writes down what it is given.
    void PointAwayFromTheBuiltInEndpoints() const {
        settings::SettingsContext s = Settings();
        s.store.WriteText(settings::names::DataServer, refusing_.Url("/ktr/update"));
        s.store.WriteText(settings::names::LoginServer, refusing_.Url("/bin/ktrlogin?login="));
        InstallRecordingBrowser();
    }

    // xdotool's actions on the first window of that name ("%1"). Polls: the search
    // fails with an X error when a window (the closing menu) vanishes under it, and
    // then none of the actions has run.
    static bool OnWindowNamed(const std::string& pattern, const std::vector<std::string>& actions,
                              std::chrono::milliseconds wait) {
        std::vector<std::string> command = {"xdotool", "search", "--name", pattern};
        command.insert(command.end(), actions.begin(), actions.end());
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (XLook::Run(command) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    // Polls: one search may fail when a window (the closing menu) vanishes under it.
    static bool WaitForWindowNamed(const std::string& pattern, std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (XLook::Run({"xdotool", "search", "--name", pattern}) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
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

    std::filesystem::path Hive() const { return dir_.Path() / "registry.sqlite"; }
    std::filesystem::path Runtime() const { return dir_.Path() / "runtime"; }
    settings::SettingsContext Settings() const { return settings::OpenSettings(Hive()); }

    // "R", as every restart of the program: the first cycle builds from the cache and
    // skips the program-update check, whose host is built in.
    std::unique_ptr<TickerProcess> Start(const std::vector<std::string>& arguments = {"R"}) {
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

    // Closes whatever ticker runs on the display, as a new instance would. A ticker that
    // has just taken over shows its windows only after the hand-off, so they are waited for.
    void CloseRunningTicker() {
        platform::XWindowId running = look_->Messages().FindRunningTicker();
        for (auto deadline = std::chrono::steady_clock::now() + StartWait;
             running == 0 && std::chrono::steady_clock::now() < deadline;
             running = look_->Messages().FindRunningTicker()) {
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_NE(running, 0u);
        EXPECT_TRUE(look_->Messages().SendCloseRequest(running, CloseWait));
    }

    std::vector<std::string> StoredNames() const {
        settings::SettingsContext s = Settings();
        std::vector<std::string> names;
        for (const platform::NamedValue& v : s.hive->ListValues(settings::TickerKeyPath)) names.push_back(v.name);
        return names;
    }

    TempDir dir_;
    PrivateXServer server_;
    RefusingPort refusing_;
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

    // Sorted by name; a docked first run (floating for want of a tray) stores no
    // placement. "Data Server" and "Login Server" are the fixture's own.
    const std::vector<std::string> expected = {
        "Airports",     "Auto Update",       "Bold Font",          "Business Headlines", "Data Server",
        "Dock in Taskbar", "Login Server", "News Refresh", "Show in Screen Saver", "Stock Quotes",
        "Stories per Topic", "Technology Headlines", "Temperature System", "Ticker Speed", "US Headlines",
        "Weather"};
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

// At scale 2 the stored place is the same place on the server and the size is
// twice as large there; closing stores both as they were.
TEST_F(TickerProgramTest, AtScaleTwoTheStoredPlacementIsTheSamePlaceOnTheScreen) {
    PrepareFloating();
    Settings().store.WritePlacement(100, 120, 500, 150, {1024, 768});
    setenv("QT_SCALE_FACTOR", "2", 1);
    auto ticker = Start();
    unsetenv("QT_SCALE_FACTOR");
    auto bar = look_->WaitForClass("SSBar", StartWait);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->x, 100);
    EXPECT_EQ(bar->y, 120);
    EXPECT_EQ(bar->width, 800);
    EXPECT_EQ(bar->height, 60);
    CloseRunningTicker();
    ASSERT_TRUE(ticker->WaitExit(5s));
    auto placement = Settings().store.ReadPlacement();
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->x, 100);
    EXPECT_EQ(placement->y, 120);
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

// Polls `condition` until it holds or `limit` passes.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit) {
    for (const auto deadline = std::chrono::steady_clock::now() + limit;; std::this_thread::sleep_for(50ms)) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

// The desktop's work area (_NET_WORKAREA of desktop 0), as its window manager keeps it.
std::vector<long> WorkArea() {
    Display* display = XOpenDisplay(nullptr);
    std::vector<long> area;
    if (display == nullptr) return area;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success && data) {
        const long* values = reinterpret_cast<const long*>(data);
        area.assign(values, values + items);
    }
    if (data) XFree(data);
    XCloseDisplay(display);
    return area;
}

// At the bottom unless "Docked Edge" says the top.
TEST_F(TickerProgramTest, DockedWithoutATrayIsAStripAtTheBottomThatKeepsItsRoomUntilExit) {
    Helper windowManager("openbox", {});
    ASSERT_TRUE(windowManager.Started());
    const std::vector<long> fullArea = {0, 0, 1024, 768};
    struct Case {
        const char* why;
        std::optional<int32_t> edge;  // "Docked Edge", unset when none
        int stripY;
        std::vector<long> workArea;
    };
    const Case cases[] = {{"fresh settings: the bottom", std::nullopt, 768 - 24, {0, 0, 1024, 744}},
                          {"\"Docked Edge\" 1: the top", 1, 0, {0, 24, 1024, 744}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(Eventually([&] { return WorkArea() == fullArea; }, 10s));
        {
            settings::SettingsContext s = Settings();
            s.store.WriteSetting(SettingId::Weather, 1);
            s.store.WriteSetting(SettingId::DockInTaskbar, 0);
            if (c.edge) s.store.WriteSetting(SettingId::DockedEdge, *c.edge);
        }
        auto ticker = Start();
        std::optional<WindowInfo> strip;
        EXPECT_TRUE(Eventually([&] {
            strip = look_->FindClass("Ticker");
            return strip && strip->y == c.stripY && strip->x == 0 && strip->width == 1024 && strip->height == 24;
        }, StartWait)) << (strip ? std::to_string(strip->x) + "," + std::to_string(strip->y) + " " +
                                       std::to_string(strip->width) + "x" + std::to_string(strip->height)
                                 : std::string("no TickerWindow"));
        EXPECT_FALSE(look_->FindClass("SSBar")) << "docked: no HostBar";
        EXPECT_TRUE(Eventually([&] { return WorkArea() == c.workArea; }, 10s)) << "maximized windows stop beside it";
        CloseRunningTicker();
        ASSERT_TRUE(ticker->WaitExit(5s));
        EXPECT_TRUE(Eventually([&] { return WorkArea() == fullArea; }, 10s)) << "Exit gives the room back";
        EXPECT_FALSE(Settings().store.ReadPlacement()) << "a docked ticker stores no placement";
    }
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
    ASSERT_TRUE(WaitForWindowNamed("^Preferences$", 10s)) << "the sheet opened";
    EXPECT_TRUE(OnWindowNamed("^Preferences$", {"sleep", "0.5", "mousemove", "--window", "%1", "141", "184", "click", "1"},
                              10s));
    // Typed as the keyboard types, to the sheet that has the focus: sent to the
    // window, Return's release would meet a sheet already gone.
    EXPECT_EQ(XLook::Run({"xdotool", "key", "End", "Return"}), 0);
    for (int i = 0; i < 50 && Settings().store.ReadSetting(SettingId::TickerSpeed) != 4; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(Settings().store.ReadSetting(SettingId::TickerSpeed), 4);
    EXPECT_TRUE(ticker->Running());
    CloseRunningTicker();
}


// The portable folder on read-only media: the ticker reads the service through the
// helper beside it and keeps its cache in the user's cache directory.
TEST_F(TickerJointsTest, AReadOnlyPortableFolderWorksAndKeepsItsCacheInTheHome) {
    if (!TickerProcess::CanMountReadOnly()) GTEST_SKIP() << "a read-only bind mount needs root";
    ASSERT_TRUE(service_.Ready()) << "ticker-service did not start";
    PrepareFloatingWithService();
    Settings().store.WriteSetting(SettingId::UsHeadlines, 1);
    Settings().store.WriteSetting(SettingId::TickerSpeed, 2);
    const std::filesystem::path program = TickerProcess::ProgramDirectory(Hive());
    const std::filesystem::path cache = Hive().parent_path() / "home/.cache/kestrane/News.Dat";
    TickerProcess ticker(Hive(), Runtime(), {}, false, true);
    ASSERT_TRUE(ticker.Started());
    ASSERT_TRUE(look_->WaitForClass("SSBar", StartWait)) << FileBytes(TickerProcess::TickerLog(Hive()));
    for (auto deadline = std::chrono::steady_clock::now() + StartWait;
         !std::filesystem::exists(cache) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(std::filesystem::exists(cache)) << "the answer came and was cached in the home";
    EXPECT_FALSE(std::filesystem::exists(program / "News.Dat")) << "nothing written beside the program";
    EXPECT_TRUE(StripMoves(*look_));
    CloseRunningTicker();
    EXPECT_TRUE(ticker.WaitExit(5s));
}

// No HTTP helper where it is looked for: the strip says which file is missing.
TEST_F(TickerJointsTest, AMissingHelperIsNamedInTheStrip) {
    PrepareFloatingWithService();
    const std::filesystem::path program = TickerProcess::ProgramDirectory(Hive());
    std::filesystem::create_directories(program);
    std::ofstream(program / "ticker-http") << "";  // a file that cannot be run is no helper
    std::filesystem::permissions(program / "ticker-http", std::filesystem::perms::owner_read);
    Settings().store.WriteSetting(SettingId::TickerSpeed, 4);  // the notice follows the contacting one
    auto ticker = Start({});
    ASSERT_TRUE(look_->WaitForClass("Ticker", StartWait));
    EXPECT_TRUE(StripShows(*look_, ErrorNoticeBlue, 30s)) << "the notice in the strip";
    const std::string log = FileBytes(TickerProcess::TickerLog(Hive()));
    EXPECT_NE(log.find("missing " + (program / "ticker-http").string()), std::string::npos) << log;
    EXPECT_TRUE(ticker->Running());
    CloseRunningTicker();
}

// A ticker lives exactly as long as its windows can be seen or reached, under a real
// window manager and real panels; every case counts the ticker processes of the display.
class TickerLifecycleTest : public TickerProgramTest {
protected:
    int Tickers() const { return int(TickerProcesses(server_.Display(), Hive()).size()); }

    // Polls until `count` tickers run, then checks that it stays so past a hand-off.
    bool SettlesAt(int count, std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (Tickers() != count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(2500ms);
        return Tickers() == count;
    }

    void StartWindowManager() {
        windowManager_ = std::make_unique<Helper>("openbox", std::vector<std::string>{});
        ASSERT_TRUE(windowManager_->Started());
        std::this_thread::sleep_for(1s);
    }

    // tint2 at the bottom; its panel window once it is up.
    std::optional<WindowInfo> StartPanel() {
        panel_ = std::make_unique<Helper>("tint2", std::vector<std::string>{});
        return look_->WaitForClass("Tint2", 10s);
    }

    // The floating HostBar at (100, 300), 400 x 30, captionless.
    std::optional<WindowInfo> StartFloating(std::unique_ptr<TickerProcess>& ticker) {
        PrepareFloating();
        Settings().store.WritePlacement(100, 300, 500, 330, {1024, 768});
        ticker = Start();
        return look_->WaitForClass("SSBar", StartWait);
    }

    std::optional<WindowInfo> WaitForDockedIn(platform::XWindowId panel) {
        for (auto deadline = std::chrono::steady_clock::now() + StartWait; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(100ms)) {
            auto found = look_->FindClass("Ticker");
            if (found && found->parent == panel) return found;
        }
        return std::nullopt;
    }

    std::unique_ptr<Helper> windowManager_;
    std::unique_ptr<Helper> panel_;
};

// The close request of a new instance is honoured while a modal dialog is open.
TEST_F(TickerLifecycleTest, CloseRequestEndsTheTickerWhateverDialogIsOpen) {
    struct Case { const char* dialog; std::vector<std::string> menuKeys; };
    const Case cases[] = {{"About", {"Up", "Up", "Up", "Return"}},
                          {"Preferences", {"Down", "Down", "Return"}}};
    StartWindowManager();
    for (const Case& c : cases) {
        std::unique_ptr<TickerProcess> first;
        ASSERT_TRUE(StartFloating(first)) << c.dialog;
        std::vector<std::string> open = {"xdotool", "mousemove", "250", "315", "click", "3", "sleep", "0.5", "key"};
        open.insert(open.end(), c.menuKeys.begin(), c.menuKeys.end());
        XLook::Run(open);
        ASSERT_TRUE(WaitForWindowNamed(std::string("^") + c.dialog + "$", 10s)) << c.dialog << " opened";
        auto second = Start();
        // The second gives up after some 2 s of attempts: were the first left, two would run.
        EXPECT_TRUE(first->WaitExit(StartWait)) << "with " << c.dialog << " open, the first ends at the hand-off";
        EXPECT_TRUE(SettlesAt(1, StartWait)) << c.dialog << ": one ticker, " << Tickers() << " run";
        EXPECT_TRUE(second->Running()) << c.dialog << ": the second one shows";
        CloseRunningTicker();
        ASSERT_TRUE(second->WaitExit(5s)) << c.dialog;
    }
}

// Windows destroyed or closed by someone else end the program as "Exit" does.
TEST_F(TickerLifecycleTest, TickerEndsWhenItsWindowsAreTakenFromOutside) {
    StartWindowManager();
    auto panel = StartPanel();
    ASSERT_TRUE(panel) << "tint2 did not come up";
    struct Case {
        const char* why;
        bool docked;
        std::function<void(const WindowInfo& window)> act;
        bool storesPlacement;
    };
    const Case cases[] = {
        {"Alt+F4 on the floating window", false,
         [](const WindowInfo& bar) {
             XLook::Run({"xdotool", "windowactivate", "--sync", std::to_string(bar.id), "key", "alt+F4"});
         },
         true},
        {"the panel's program ends while docked", true,
         [this](const WindowInfo&) { panel_.reset(); }, false},
    };
    for (const Case& c : cases) {
        settings::SettingsContext(Settings()).hive->DeleteValue(settings::TickerKeyPath, "Ticker X");
        std::unique_ptr<TickerProcess> ticker;
        std::optional<WindowInfo> window;
        if (c.docked) {
            {
                settings::SettingsContext s = Settings();
                s.store.WriteSetting(SettingId::Weather, 1);
                s.store.WriteSetting(SettingId::DockInTaskbar, 0);
            }
            ticker = Start();
            window = WaitForDockedIn(panel->id);
        } else {
            window = StartFloating(ticker);
        }
        ASSERT_TRUE(window) << c.why;
        c.act(*window);
        EXPECT_TRUE(ticker->WaitExit(5s)) << c.why << ": the process ends with its windows";
        EXPECT_EQ(Tickers(), 0) << c.why;
        EXPECT_EQ(bool(Settings().store.ReadPlacement()), c.storesPlacement) << c.why;
    }
}

TEST_F(TickerLifecycleTest, TwoSaverCyclesLeaveOneTicker) {
    StartWindowManager();
    std::unique_ptr<TickerProcess> first;
    Settings().store.WriteSetting(SettingId::ShowInScreenSaver, 1);
    ASSERT_TRUE(StartFloating(first));
    for (int cycle = 1; cycle <= 2; ++cycle) {
        ASSERT_EQ(XLook::Run({"xset", "s", "activate"}), 0);
        std::optional<WindowInfo> overlay;
        for (auto deadline = std::chrono::steady_clock::now() + StartWait;
             !overlay && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
            auto bar = look_->FindClass("SSBar");
            if (bar && bar->height == 30 && bar->width == 1024 && bar->y == 768 - 30) overlay = bar;
        }
        ASSERT_TRUE(overlay) << "cycle " << cycle << ": the bar over the bottom of the saver";
        EXPECT_TRUE(SettlesAt(1, StartWait)) << "cycle " << cycle << " in the saver: " << Tickers() << " run";
        ASSERT_EQ(XLook::Run({"xset", "s", "reset"}), 0);
        std::optional<WindowInfo> back;
        for (auto deadline = std::chrono::steady_clock::now() + StartWait;
             !back && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
            auto bar = look_->FindClass("SSBar");
            if (bar && bar->id != overlay->id && bar->y == 300) back = bar;
        }
        ASSERT_TRUE(back) << "cycle " << cycle << ": out of the saver into the floating window";
        EXPECT_TRUE(SettlesAt(1, StartWait)) << "cycle " << cycle << " after the saver: " << Tickers() << " run";
    }
    CloseRunningTicker();
    EXPECT_TRUE(SettlesAt(0, 5s));
}

// Three starts at the same moment with none running (a double-click on the menu
// entry, autostart and a manual start): whatever the mode, one ticker is left.
TEST_F(TickerLifecycleTest, SimultaneousStartsLeaveOneTickerInEveryMode) {
    struct Case {
        const char* why;
        std::function<void()> prepare;
        std::function<bool()> shows;
    };
    auto floating = [this] { return bool(look_->FindClass("SSBar")); };
    std::optional<WindowInfo> panel;
    const Case cases[] = {
        {"floating on a bare X server", [this] { PrepareFloating(); }, floating},
        {"floating under a window manager", [this] { StartWindowManager(); }, floating},
        {"docked in a panel",
         [&] {
             panel = StartPanel();
             ASSERT_TRUE(panel) << "tint2 did not come up";
             Settings().store.WriteSetting(SettingId::DockInTaskbar, 0);
         },
         [&] {
             auto ticker = look_->FindClass("Ticker");
             return ticker && panel && ticker->parent == panel->id;
         }},
        {"over the screen saver",
         [this] {
             settings::SettingsContext s = Settings();
             s.store.WriteSetting(SettingId::ShowInScreenSaver, 1);
             s.store.WriteSetting(SettingId::ScreenSaverMode, 1);
             ASSERT_EQ(XLook::Run({"xset", "s", "activate"}), 0);
         },
         [this] {
             auto bar = look_->FindClass("SSBar");
             return bar && bar->height == 30 && bar->y == 768 - 30;
         }},
    };
    for (const Case& c : cases) {
        c.prepare();
        ASSERT_FALSE(HasFatalFailure()) << c.why;
        std::vector<std::unique_ptr<TickerProcess>> starts;
        for (int i = 0; i < 3; ++i) starts.push_back(Start());
        EXPECT_TRUE(SettlesAt(1, StartWait)) << c.why << ": " << Tickers() << " tickers run; "
                                             << FileBytes(TickerProcess::TickerLog(Hive()));
        bool shown = false;
        for (auto deadline = std::chrono::steady_clock::now() + 5s; !shown && std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(100ms)) {
            shown = c.shows();
        }
        EXPECT_TRUE(shown) << c.why << ": the one left shows its windows";
        // Every start but the one left has ended. The one left may be none of them but
        // a restart of one: over the saver, on a busy machine, a ticker is seen to
        // start itself anew right after the hand-off.
        const std::vector<pid_t> running = TickerProcesses(server_.Display(), Hive());
        int exited = 0;
        for (auto& start : starts) {
            const bool left = std::find(running.begin(), running.end(), start->Pid()) != running.end();
            const bool ended = start->WaitExit(0ms);
            exited += ended ? 1 : 0;
            EXPECT_TRUE(left || ended) << c.why << ": the others gave way";
        }
        EXPECT_GE(exited, 2) << c.why;
        CloseRunningTicker();
        EXPECT_TRUE(SettlesAt(0, 5s)) << c.why;
    }
}

// What a session manager sends at logout, a terminal's Ctrl+C and a hang-up end the
// ticker as "Exit" does: the moved window's place is stored and the status is 0.
TEST_F(TickerLifecycleTest, EndingSignalsStoreThePlacementAsExitDoes) {
    StartWindowManager();
    struct Case { int signal; const char* name; };
    const Case cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const Case& c : cases) {
        PrepareFloating();
        Settings().store.WritePlacement(100, 100, 500, 130, {1024, 768});
        auto ticker = Start();
        auto bar = look_->WaitForClass("SSBar", StartWait);
        ASSERT_TRUE(bar) << c.name;
        ASSERT_EQ(XLook::Run({"xdotool", "windowmove", "--sync", std::to_string(bar->id), "300", "400"}), 0);
        for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(50ms)) {
            if (auto moved = look_->Info(bar->id); moved && moved->x == 300 && moved->y == 400) break;
        }
        ASSERT_EQ(kill(ticker->Pid(), c.signal), 0);
        ASSERT_TRUE(ticker->WaitExit(5s)) << c.name << ": it ends";
        EXPECT_EQ(ticker->ExitCode(), 0) << c.name << ": as at Exit, not killed";
        auto placement = Settings().store.ReadPlacement();
        ASSERT_TRUE(placement) << c.name;
        EXPECT_EQ(placement->x, 300) << c.name << ": where it was put";
        EXPECT_EQ(placement->y, 400) << c.name;
    }
}

// "Show in Screen Saver" turned off in Preferences while the ticker runs gives up its
// hold on the saver at once: the saver that comes next is the server's own, and the
// window manager neither frames nor lists its window.
TEST_F(TickerLifecycleTest, SaverOptionTurnedOffInPreferencesLeavesTheSaverAlone) {
    StartWindowManager();
    Display* display = XOpenDisplay(server_.Display().c_str());
    ASSERT_NE(display, nullptr);
    std::unique_ptr<Display, int (*)(Display*)> closing(display, XCloseDisplay);
    auto until = [](const std::function<bool()>& condition, std::chrono::milliseconds wait) {
        for (auto deadline = std::chrono::steady_clock::now() + wait; !condition();
             std::this_thread::sleep_for(100ms)) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
        return true;
    };
    Settings().store.WriteSetting(SettingId::ShowInScreenSaver, 1);
    std::unique_ptr<TickerProcess> ticker;
    ASSERT_TRUE(StartFloating(ticker));
    ASSERT_TRUE(until([&] { return !SaverAttributesFree(display); }, StartWait)) << "held while the option is on";

    // The second item of the menu is "Preferences..."; the option's box lies at
    // (198, 169) of the sheet, and Return presses OK.
    XLook::Run({"xdotool", "mousemove", "250", "315", "click", "3", "sleep", "0.5", "key", "Down", "Down", "Return"});
    ASSERT_TRUE(WaitForWindowNamed("^Preferences$", 10s)) << "the sheet opened";
    EXPECT_TRUE(OnWindowNamed("^Preferences$", {"sleep", "0.5", "mousemove", "--window", "%1", "198", "169", "click", "1"},
                              10s));
    EXPECT_EQ(XLook::Run({"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(until([&] { return Settings().store.ReadSetting(SettingId::ShowInScreenSaver) == 0; }, 10s))
        << "the option was turned off";
    EXPECT_TRUE(until([&] { return SaverAttributesFree(display); }, 10s)) << "given up at once";

    ASSERT_EQ(XLook::Run({"xset", "s", "activate"}), 0);
    ASSERT_TRUE(until([&] { return RunningSaverWindow(display) != 0; }, 5s)) << "the saver runs";
    const Window saver = RunningSaverWindow(display);
    // Openbox takes a new client within a few event rounds; two seconds are ample.
    EXPECT_FALSE(until([&] { return SaverWindowFramed(display); }, 2s)) << "the saver's window is not framed";
    const std::vector<Window> clients = ManagedClients(display);
    EXPECT_EQ(std::find(clients.begin(), clients.end(), saver), clients.end()) << "nor listed";
    auto bar = look_->FindClass("SSBar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->y, 300) << "the ticker stays in its floating window";
    ASSERT_EQ(XLook::Run({"xset", "s", "reset"}), 0);
    CloseRunningTicker();
    EXPECT_TRUE(ticker->WaitExit(5s));
}

// Under a session manager: a checkpoint stores the moved window's place and the
// ticker runs on; the save before logout stores it again, and the session's end
// closes the ticker as "Exit" does.
TEST_F(TickerLifecycleTest, TheSessionsSavesStoreThePlacementAndItsEndClosesAsExitDoes) {
    StartWindowManager();
    SessionManager session;
    ASSERT_FALSE(session.Address().empty()) << "the session manager did not listen";
    PrepareFloating();
    Settings().store.WritePlacement(100, 100, 500, 130, {1024, 768});
    TickerProcess ticker(Hive(), Runtime(), {}, false, false, {"env", "SESSION_MANAGER=" + session.Address()});
    ASSERT_TRUE(ticker.Started());
    auto bar = look_->WaitForClass("SSBar", StartWait);
    ASSERT_TRUE(bar);
    ASSERT_TRUE(session.WaitForClient(StartWait)) << "the ticker joined the session";
    auto moveTo = [&](int x, int y) {
        ASSERT_EQ(XLook::Run({"xdotool", "windowmove", "--sync", std::to_string(bar->id), std::to_string(x),
                              std::to_string(y)}),
                  0);
        for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(50ms)) {
            if (auto moved = look_->Info(bar->id); moved && moved->x == x && moved->y == y) return;
        }
        FAIL() << "not moved to " << x << "," << y;
    };
    auto storedAt = [&](int x, int y) {
        auto placement = Settings().store.ReadPlacement();
        return placement && placement->x == x && placement->y == y;
    };

    ASSERT_NO_FATAL_FAILURE(moveTo(300, 400));
    ASSERT_TRUE(session.Save(false, 5s)) << "a checkpoint";
    EXPECT_TRUE(storedAt(300, 400)) << "the checkpoint stored the place";
    EXPECT_FALSE(ticker.WaitExit(1s)) << "and the ticker runs on";

    ASSERT_NO_FATAL_FAILURE(moveTo(200, 250));
    ASSERT_TRUE(session.Save(true, 5s)) << "the save before logout";
    EXPECT_TRUE(storedAt(200, 250));
    ASSERT_NO_FATAL_FAILURE(moveTo(250, 350));  // after the save, before the end
    session.Die();
    ASSERT_TRUE(ticker.WaitExit(2s)) << "the session's end ends it";
    EXPECT_EQ(ticker.ExitCode(), 0) << "as at Exit";
    EXPECT_TRUE(storedAt(250, 350)) << "where it was at the end";
}

// A ticker killed outright leaves no lock behind: the next start comes up.
TEST_F(TickerLifecycleTest, AKilledTickerDoesNotHoldTheNextStart) {
    std::unique_ptr<TickerProcess> first;
    ASSERT_TRUE(StartFloating(first));
    first.reset();  // SIGKILL
    ASSERT_TRUE(look_->WaitForNoClass("SSBar", 5s));
    auto second = Start();
    EXPECT_TRUE(look_->WaitForClass("SSBar", StartWait)) << "the next start shows its window";
    EXPECT_TRUE(SettlesAt(1, StartWait));
    CloseRunningTicker();
    EXPECT_TRUE(second->WaitExit(5s));
}

TEST_F(TickerLifecycleTest, ForeignWindowsOfOurClassesDoNotHoldTheStart) {
    StartWindowManager();
    const platform::XWindowId foreignTicker = look_->CreateForeignWindow("Ticker");
    const platform::XWindowId foreignBar = look_->CreateForeignWindow("SSBar");
    EXPECT_EQ(look_->Messages().FindRunningTicker(), 0u) << "neither is taken for a ticker";
    PrepareFloating();
    const auto started = std::chrono::steady_clock::now();
    auto ticker = Start();
    platform::XWindowId ours = 0;
    while (ours == 0 && std::chrono::steady_clock::now() - started < StartWait) {
        ours = look_->Messages().FindRunningTicker();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(ours, 0u) << "the ticker comes up";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s) << "the hand-off's 2 s, not a wait on the foreign windows";
    EXPECT_NE(ours, foreignTicker);
    EXPECT_TRUE(look_->Info(foreignTicker) && look_->Info(foreignBar)) << "nobody closed them";
    EXPECT_TRUE(ticker->Running());
    CloseRunningTicker();
    EXPECT_TRUE(ticker->WaitExit(5s));
}

// A tray only as wide as its icons in the bottom right corner is a bottom panel.
TEST_F(TickerLifecycleTest, NarrowTrayInTheBottomRightCornerIsNoSidePanel) {
    Helper tray("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request"});
    ASSERT_TRUE(tray.Started());
    auto panel = look_->WaitForClass("trayer", 10s);
    ASSERT_TRUE(panel) << "trayer did not come up";
    {
        settings::SettingsContext s = Settings();
        s.store.WriteSetting(SettingId::Weather, 1);
        s.store.WriteSetting(SettingId::DockInTaskbar, 0);
    }
    auto ticker = Start();
    std::optional<WindowInfo> docked;
    for (auto deadline = std::chrono::steady_clock::now() + StartWait; !docked && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
        auto found = look_->FindClass("Ticker");
        if (found && found->parent != look_->Root()) docked = found;
    }
    EXPECT_TRUE(docked) << "docked in the tray";
    EXPECT_NE(XLook::Run({"xdotool", "search", "--name", "^STARTUP:  Kestrane Ticker$"}), 0) << "no side-panel message";
    EXPECT_EQ(Settings().store.ReadSetting(SettingId::DockInTaskbar), 0) << "docking stays asked for";
    std::this_thread::sleep_for(1500ms);  // the upkeep's edge test runs every 500 ms
    EXPECT_TRUE(ticker->Running()) << "no restart into floating";
    EXPECT_EQ(Settings().store.ReadSetting(SettingId::DockInTaskbar), 0);
    CloseRunningTicker();
    EXPECT_TRUE(ticker->WaitExit(5s));
}

// "News.Dat" as a named pipe: nothing ever writes it, and closing must not wait on it.
TEST_F(TickerLifecycleTest, NamedPipeAsTheCacheHoldsNeitherTheTickerNorItsExit) {
    PrepareFloating();
    const std::filesystem::path program = TickerProcess::ProgramDirectory(Hive());
    std::filesystem::create_directories(program);
    ASSERT_EQ(mkfifo((program / "News.Dat").c_str(), 0600), 0);
    auto ticker = Start({"R"});
    ASSERT_TRUE(look_->WaitForClass("Ticker", StartWait));
    std::this_thread::sleep_for(1s);  // the first cycle has looked at the cache by now
    CloseRunningTicker();
    EXPECT_TRUE(ticker->WaitExit(5s)) << "the exit does not hang on the pipe";
}

// The first floating start opens the captioned window; the next one opens the stored,
// captionless one, which must show the strip where and as large as the first did.
TEST_F(TickerLifecycleTest, TheNextFloatingWindowShowsWhatTheLastOneShowed) {
    StartWindowManager();
    PrepareFloating();
    auto look = [&] {
        std::this_thread::sleep_for(800ms);  // placed by the window manager by now
        return look_->FindClass("Ticker");
    };
    auto first = Start();
    ASSERT_TRUE(look_->WaitForClass("SSBar", StartWait));
    auto before = look();
    ASSERT_TRUE(before);
    CloseRunningTicker();
    ASSERT_TRUE(first->WaitExit(5s));
    ASSERT_TRUE(Settings().store.ReadPlacement());
    auto second = Start();
    ASSERT_TRUE(look_->WaitForClass("SSBar", StartWait));
    auto after = look();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->x, before->x);
    EXPECT_EQ(after->y, before->y);
    EXPECT_EQ(after->width, before->width);
    EXPECT_EQ(after->height, before->height) << "no taller by the title bar";
    CloseRunningTicker();
    EXPECT_TRUE(second->WaitExit(5s));
}

// A hive that cannot be read is moved aside whole; the ticker starts afresh on the
// first-run values, scrolls, and says once, in the strip, where the old file is.
TEST_F(TickerLifecycleTest, ABrokenHiveIsSetAsideTheTickerScrollsAndSaysWhereTheOldOneIs) {
    struct Case { std::string bytes; const char* why; };
    const Case cases[] = {{std::string(4096, 'x'), "4 KB of garbage"},
                          {std::string("SQLite format 3") + '\0' + std::string(8176, '\x7f'), "a hive cut short"}};
    // On the first-run values the content would come from the built-in service; an
    // empty cache makes the first display instead, and no refresh falls due in the test.
    const std::filesystem::path program = TickerProcess::ProgramDirectory(Hive());
    std::filesystem::create_directories(program);
    std::ofstream(program / "News.Dat") << "";
    for (const Case& c : cases) {
        for (const auto& old : SetAsideFiles(Hive())) std::filesystem::remove(old);
        std::filesystem::remove(Hive());
        std::ofstream(Hive(), std::ios::binary | std::ios::trunc) << c.bytes;
        std::ofstream(TickerProcess::TickerLog(Hive()), std::ios::trunc);
        auto ticker = Start();
        ASSERT_TRUE(look_->WaitForClass("Ticker", StartWait)) << c.why << ": it runs all the same";
        EXPECT_TRUE(StripShows(*look_, ErrorNoticeBlue, 30s)) << c.why << ": the notice in the strip";
        EXPECT_TRUE(StripMoves(*look_)) << c.why << ": the strip scrolls";
        CloseRunningTicker();
        ASSERT_TRUE(ticker->WaitExit(5s));
        const std::vector<std::filesystem::path> aside = SetAsideFiles(Hive());
        ASSERT_EQ(aside.size(), 1u) << c.why;
        EXPECT_EQ(FileBytes(aside.front()), c.bytes) << c.why << ": the old file is kept whole";
        EXPECT_EQ(Settings().store.ReadSetting(SettingId::TickerSpeed), 2) << c.why << ": the first-run values";
        const std::string log = FileBytes(TickerProcess::TickerLog(Hive()));
        EXPECT_NE(log.find("kept as " + aside.front().string()), std::string::npos) << log;

        auto next = Start();
        ASSERT_TRUE(look_->WaitForClass("Ticker", StartWait)) << c.why;
        CloseRunningTicker();
        ASSERT_TRUE(next->WaitExit(5s));
        EXPECT_EQ(SetAsideFiles(Hive()).size(), 1u) << c.why << ": nothing more is moved";
        const std::string both = FileBytes(TickerProcess::TickerLog(Hive()));
        EXPECT_EQ(both.find("kept as"), both.rfind("kept as")) << c.why << ": said once, not at every start";
    }
}

TEST_F(TickerLifecycleTest, AReadOnlyHiveIsReadAndKept) {
    PrepareFloating();
    Settings().store.WritePlacement(100, 300, 500, 330, {1024, 768});
    const std::string before = FileBytes(Hive());
    std::filesystem::permissions(Hive(), std::filesystem::perms::owner_read);
    TickerProcess ticker(Hive(), Runtime(), {"R"}, true);
    ASSERT_TRUE(ticker.Started());
    auto bar = look_->WaitForClass("SSBar", StartWait);
    ASSERT_TRUE(bar) << "floating, as the hive says";
    EXPECT_EQ(bar->x, 100) << "the stored placement was read";
    EXPECT_EQ(bar->y, 300);
    CloseRunningTicker();
    ASSERT_TRUE(ticker.WaitExit(5s));
    EXPECT_EQ(FileBytes(Hive()), before);
    EXPECT_EQ(FileBytes(TickerProcess::TickerLog(Hive())).find("settings unavailable"), std::string::npos);
}

}  // namespace
}  // namespace kestrane::testing
