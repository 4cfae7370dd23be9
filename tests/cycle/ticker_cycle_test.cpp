// The update cycle in the real `ticker`: on a private X server, with a hive of its
// own and a content service on loopback, the fresh content scrolls in its colours,
// and the program closes promptly while a download hangs.
//
// Each test runs its own link to the binary from a private directory, so the
// cache files it writes beside itself belong to that test alone.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "answer_bytes.h"
#include "kestrane/settings/settings_context.h"
#include "loopback_server.h"
#include "ticker_harness.h"
#include "fake_service.h"

// After the HTTP server's header: Xlib's macros (Success, Status) would break it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using feed::testing::FakeService;
using feed::testing::LoopbackServer;
using settings::SettingId;

// A cached answer of one headline, drawn without the quote colours.
std::string CachedAnswer() {
    using namespace feed::testing;
    return Section + "rt" + Field + "1" + Text + "US News:" + Field + "2" + Text + "Cached headline" + Link +
           "news.example/cached\n";
}

template <class Condition>
bool WaitFor(Condition&& condition, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The program as a child process that the test can wait for. It starts with "R", as
// every restart does: the first cycle builds from the cache and the program-update
// check, whose host is built in, is left out, so the test reaches only its own server.
class Program {
public:
    explicit Program(const fs::path& file) {
        std::string path = file.string();
        std::string rebuild = "R";
        char* argv[] = {path.data(), rebuild.data(), nullptr};
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ > 0 && !WaitExit(0ms)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return pid_ > 0; }
    bool WaitExit(std::chrono::milliseconds wait) {
        if (exited_) return true;
        exited_ = WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, wait);
        return exited_;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// Pixels of a window's area, read from the screen.
class Screen {
public:
    Screen() : display_(XOpenDisplay(nullptr)) {}
    ~Screen() {
        if (display_) XCloseDisplay(display_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Each pixel as 0xRRGGBB, row by row.
    std::vector<uint32_t> Grab(const WindowInfo& area) {
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, unsigned(area.width),
                                  unsigned(area.height), AllPlanes, ZPixmap);
        if (!image) return pixels;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

private:
    Display* display_;
};

size_t CountColor(const std::vector<uint32_t>& pixels, uint32_t rgb) {
    return size_t(std::count(pixels.begin(), pixels.end(), rgb));
}

class TickerCycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xServer_.Ready()) << "Xvfb did not start";
        fs::create_directories(Runtime());
        fs::permissions(Runtime(), fs::perms::owner_all);
        fs::create_directories(ProgramDir());
        for (const char* name : {"ticker", "ticker-http"}) {
            std::error_code linked;
            fs::create_hard_link(fs::path(KESTRANE_BIN_DIR) / name, ProgramDir() / name, linked);
            if (linked) fs::copy_file(fs::path(KESTRANE_BIN_DIR) / name, ProgramDir() / name);
        }
        setenv("TICKER_REGISTRY", (dir_.Path() / "registry.sqlite").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", Runtime().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);

        settings::SettingsContext s = Settings();
        s.store.WriteSetting(SettingId::StockQuotes, 1);  // not a first run
        s.store.WriteSetting(SettingId::DockInTaskbar, 1);  // floating
        s.store.WriteSetting(SettingId::TickerSpeed, 2);    // stored as 0 (standing) when absent
        s.hive->SetValue(settings::TickerKeyPath, settings::names::DataServer,
                         platform::HiveValue::Sz(server_.Url("/ktr/update"), 100));
        service_.Answer("/ktr/update", feed::testing::WorkedAnswer());
        WriteFile(ProgramDir() / "News.Dat", CachedAnswer());
    }
    void TearDown() override { service_.Release(); }

    fs::path Runtime() const { return dir_.Path() / "runtime"; }
    fs::path ProgramDir() const { return dir_.Path() / "bin"; }
    settings::SettingsContext Settings() const { return settings::OpenSettings(dir_.Path() / "registry.sqlite"); }

    static void WriteFile(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::optional<std::string> StoredStatusLine() const { return Settings().store.ReadLastUpdate(); }

    TempDir dir_;
    PrivateXServer xServer_;
    FakeService service_;
    LoopbackServer server_{[this](httplib::Server& s) {
        s.Get("/ktr/update", [this](const httplib::Request&, httplib::Response& res) {
            service_.Handle("/ktr/update", res);
        });
    }};
};

constexpr uint32_t QuoteUpGreen = 0x00FF00;

TEST_F(TickerCycleTest, FreshContentScrollsInItsColours) {
    Program ticker(ProgramDir() / "ticker");
    ASSERT_TRUE(ticker.Started());
    XLook look;
    const std::optional<WindowInfo> window = look.WaitForClass("Ticker", 15s);
    ASSERT_TRUE(window);

    std::this_thread::sleep_for(1500ms);  // the first cycle, from the cache
    EXPECT_TRUE(service_.Log().empty()) << "the cache is shown without a request";
    // "Update Now", the third item of the floating ticker's menu, fetches fresh content.
    const std::string x = std::to_string(window->x + window->width / 2), y = std::to_string(window->y + 10);
    XLook::Run({"xdotool", "mousemove", x, y, "click", "3", "sleep", "0.5", "key", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(WaitFor([&] { return StoredStatusLine().value_or("").rfind("LAST UPDATED: ", 0) == 0; }, 15s));
    Screen screen;
    std::vector<uint32_t> first;
    ASSERT_TRUE(WaitFor([&] { return CountColor(first = screen.Grab(*window), QuoteUpGreen) > 0; }, 5s))
        << "no quote in the quote-up colour on screen";
    std::this_thread::sleep_for(500ms);
    EXPECT_NE(screen.Grab(*window), first) << "the text does not move";
    EXPECT_EQ(service_.Log(), std::vector<std::string>{"/ktr/update"});

    if (const char* shots = std::getenv("KESTRANE_SCREENSHOT_DIR"))
        XLook::Run({"import", "-window", "root", (fs::path(shots) / "ticker-cycle.png").string()});
}

TEST_F(TickerCycleTest, ClosesPromptlyWhileADownloadHangs) {
    service_.Stall("/ktr/update");
    fs::remove(ProgramDir() / "News.Dat");  // so the first cycle downloads
    Program ticker(ProgramDir() / "ticker");
    ASSERT_TRUE(ticker.Started());
    XLook look;
    ASSERT_TRUE(look.WaitForClass("Ticker", 15s));
    ASSERT_TRUE(service_.WaitForStalledRequest());

    const platform::XWindowId running = look.Messages().FindRunningTicker();
    ASSERT_NE(running, 0u);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(look.Messages().SendCloseRequest(running, CloseWait));
    EXPECT_TRUE(ticker.WaitExit(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 4s);
    EXPECT_FALSE(StoredStatusLine());
}

}  // namespace
}  // namespace kestrane::testing
