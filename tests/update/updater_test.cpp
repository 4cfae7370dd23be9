// The updater ("Update.exe") as the self-update leaves it: a running ticker, the new
// build in "ktrtemp.exe" beside it, the close request that ends the ticker. The
// updater waits for it to end, puts the new ticker and helper in place and starts
// the new ticker; one that cannot start is rolled back and the previous one runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "kestrane/settings/settings_context.h"
#include "ticker_harness.h"
#include "update/update_archive.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using settings::SettingId;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program file of the one ticker that runs on the display with that hive.
std::optional<std::string> RunningProgram(const std::string& display, const fs::path& hive) {
    const std::vector<pid_t> running = TickerProcesses(display, hive);
    if (running.size() != 1) return std::nullopt;
    return ReadAll("/proc/" + std::to_string(running.front()) + "/exe");
}

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Ready()) << "Xvfb did not start";
        fs::create_directories(Runtime());
        fs::permissions(Runtime(), fs::perms::owner_all);
        settings::SettingsContext s = settings::OpenSettings(Hive());
        s.store.WriteSetting(SettingId::StockQuotes, 1);
        s.store.WriteText(settings::names::DataServer, "http://127.0.0.1:1/ktr/update");  // refused
        look_ = std::make_unique<XLook>();
    }
    void TearDown() override { EndTickerProcesses(server_.Display(), Hive(), 10s); }

    fs::path Hive() const { return dir_.Path() / "registry.sqlite"; }
    fs::path Runtime() const { return dir_.Path() / "runtime"; }
    fs::path Program() const { return TickerProcess::ProgramDirectory(Hive()); }

    TempDir dir_;
    PrivateXServer server_;
    std::unique_ptr<XLook> look_;
};

TEST_F(UpdaterTest, TheNewTickerRunsOrThePreviousOneComesBack) {
    const std::string oldTicker = ReadAll(fs::path(KESTRANE_BIN_DIR) / "ticker");
    const std::string oldHelper = ReadAll(fs::path(KESTRANE_BIN_DIR) / "ticker-http");
    // Stripped, as scripts/sign-update publishes them; bytes after the end leave a
    // program as it runs, and tell the new build apart.
    for (const char* name : {"ticker", "ticker-http"}) {
        ASSERT_EQ(XLook::Run({"strip", "--strip-all", "-o", (dir_.Path() / name).string(),
                              (fs::path(KESTRANE_BIN_DIR) / name).string()}),
                  0);
    }
    const std::string newTicker = ReadAll(dir_.Path() / "ticker") + "a newer build";
    const std::string newHelper = ReadAll(dir_.Path() / "ticker-http") + "a newer build";
    struct Case {
        const char* why;
        std::string ticker;
        bool taken;
    } cases[] = {
        {"a ticker that starts", newTicker, true},
        {"a ticker that cannot start", "#!/bin/sh\nexit 3\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<TickerProcess> running = std::make_unique<TickerProcess>(Hive(), Runtime(),
                                                                               std::vector<std::string>{"R"});
        const std::optional<WindowInfo> window = look_->WaitForClass("Ticker", 15s);
        ASSERT_TRUE(window);
        fs::copy_file(fs::path(KESTRANE_BIN_DIR) / "Update.exe", Program() / "Update.exe",
                      fs::copy_options::overwrite_existing);
        std::ofstream(Program() / "ktrtemp.exe", std::ios::binary)
            << UstarArchive({{"ticker", c.ticker}, {"ticker-http", newHelper}});

        // As the self-update does: the updater first, then the close request.
        TickerProcess updater(Hive(), Runtime(), {}, false, false, {}, "Update.exe");
        ASSERT_TRUE(updater.Started());
        EXPECT_TRUE(look_->Messages().SendCloseRequest(window->id, 10s));
        EXPECT_TRUE(running->WaitExit(15s));
        ASSERT_TRUE(updater.WaitExit(90s)) << "the updater ends once a ticker runs";

        // Compared as truth values: a report of two programs' differences would never end.
        EXPECT_TRUE(ReadAll(Program() / "ticker") == (c.taken ? c.ticker : oldTicker)) << "the ticker in place";
        EXPECT_TRUE(ReadAll(Program() / "ticker-http") == (c.taken ? newHelper : oldHelper)) << "its helper with it";
        EXPECT_FALSE(fs::exists(Program() / "ktrtemp.exe"));
        ASSERT_TRUE(look_->WaitForClass("Ticker", 15s)) << "a ticker shows";
        const std::optional<std::string> shown = RunningProgram(server_.Display(), Hive());
        ASSERT_TRUE(shown) << TickerProcesses(server_.Display(), Hive()).size() << " tickers run";
        EXPECT_TRUE(*shown == (c.taken ? newTicker : oldTicker)) << "the ticker that runs";
        if (c.taken) {
            EXPECT_TRUE(ReadAll(Program() / "ticker.previous") == oldTicker) << "kept for one roll-back";
            EXPECT_TRUE(ReadAll(Program() / "ticker-http.previous") == oldHelper);
        }
        ASSERT_TRUE(EndTickerProcesses(server_.Display(), Hive(), 10s));
        // The next case starts from this build again.
        for (const char* name : {"ticker", "ticker-http", "ticker.previous", "ticker-http.previous"})
            fs::remove(Program() / name);
    }
}

}  // namespace
}  // namespace kestrane::testing
