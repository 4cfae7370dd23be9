// The updater ("Update.exe") as the self-update leaves it: a running ticker, the new
// build in "ktrtemp.exe" beside it, the close request that ends the ticker. The
// updater waits for it to end, puts the new ticker and helper in place and starts
// the new ticker; one that cannot start is rolled back and the previous one runs.
// And the whole way of a published build: scripts/sign-update, a real
// ticker-service, the program's check, the updater, the new ticker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "kestrane/feed/program_update.h"
#include "kestrane/feed/update_signature.h"
#include "kestrane/settings/settings_context.h"
#include "support/temp_dir.h"
#include "ticker_harness.h"
#include "update/service_process.h"
#include "update/short_session.h"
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
        EXPECT_TRUE(look_->Messages().SendCloseRequest(window->id, CloseWait));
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

// The built ticker as a newer build: its version-time mark (read only by
// scripts/sign-update) moved an hour on, digit for digit, so the file is the same
// program and tells itself apart from the running one.
std::string NewerBuild(std::string program) {
    const std::string mark = "kestrane-version-time=" + std::to_string(build::VersionTime) + ";";
    const std::string later = "kestrane-version-time=" + std::to_string(build::VersionTime + 3600) + ";";
    const size_t at = program.find(mark);
    if (at == std::string::npos || later.size() != mark.size()) return {};
    return program.replace(at, mark.size(), later);
}

// The running ticker's own check cannot be pointed at a loopback service with a key of
// the test's (both are fixed when it is built, and a build trusting a test key must
// never exist); the check runs here, on the running ticker's files, as its
// UpdateThread runs it, and everything around it is the real thing.
TEST_F(UpdaterTest, APublishedBuildServedByTheServiceReplacesTheRunningTicker) {
    const fs::path log = dir_.Path() / "sign.log";
    const std::vector<std::string> script = {"/usr/bin/env",
                                             "TICKER_SIGN=" + std::string(KESTRANE_BIN_DIR) + "/ticker-sign",
                                             "KESTRANE_SIGNING_KEY=" + (dir_.Path() / "keys/signing.key").string(),
                                             "HOME=" + (dir_.Path() / "home").string(), "bash", KESTRANE_SIGN_UPDATE};
    auto signUpdate = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), script.begin(), script.end());
        return RunToEnd(arguments, log);
    };
    ASSERT_EQ(signUpdate({"keygen"}), 0);
    std::string publicKey;
    {
        std::ifstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (line.size() == feed::PublicKeyHexDigits) publicKey = line;
    }
    ASSERT_FALSE(publicKey.empty());

    // The new build, as a publisher has it: ticker and helper side by side.
    fs::create_directories(dir_.Path() / "new");
    const std::string newTicker = NewerBuild(ReadAll(fs::path(KESTRANE_BIN_DIR) / "ticker"));
    ASSERT_FALSE(newTicker.empty()) << "the build holds its version-time mark";
    std::ofstream(dir_.Path() / "new/ticker", std::ios::binary) << newTicker;
    fs::copy_file(fs::path(KESTRANE_BIN_DIR) / "ticker-http", dir_.Path() / "new/ticker-http");
    fs::create_directories(dir_.Path() / "updates");
    ASSERT_EQ(signUpdate({"sign", (dir_.Path() / "new/ticker").string(), (dir_.Path() / "updates").string()}), 0);
    EXPECT_LE(fs::file_size(dir_.Path() / "updates/ticker.ex_"), feed::MaxUpdateBytes) << "the real build fits";
    std::ofstream(dir_.Path() / "service.conf") << "updates = " << (dir_.Path() / "updates").string() << "\n";
    ServiceProcess service(dir_.Path() / "service.conf", dir_.Path() / "service.log");
    ASSERT_NE(service.Port(), 0) << "ticker-service did not start";

    auto running = std::make_unique<TickerProcess>(Hive(), Runtime(), std::vector<std::string>{"R"});
    const std::optional<WindowInfo> window = look_->WaitForClass("Ticker", 15s);
    ASSERT_TRUE(window);
    const std::string oldTicker = ReadAll(Program() / "ticker");
    fs::copy_file(fs::path(KESTRANE_BIN_DIR) / "Update.exe", Program() / "Update.exe");
    // The program file is a link to the build's; its date is set on a copy.
    fs::remove(Program() / "ticker");
    std::ofstream(Program() / "ticker", std::ios::binary) << oldTicker;
    fs::permissions(Program() / "ticker", fs::perms::owner_all);
    fs::last_write_time(Program() / "ticker", fs::file_time_type::clock::now() - 24h);

    std::unique_ptr<TickerProcess> updater;
    feed::ProgramUpdateContext context;
    context.openSession = ShortSession;
    context.programFile = Program() / "ticker";
    context.programDirectory = Program();
    context.downloadHost = service.Host();
    context.publicKeyHex = publicKey;
    context.startUpdater = [&](const fs::path& program) {
        EXPECT_EQ(program, Program() / "Update.exe");
        updater = std::make_unique<TickerProcess>(Hive(), Runtime(), std::vector<std::string>{}, false, false,
                                                  std::vector<std::string>{}, "Update.exe");
        return updater->Started();
    };
    context.closeWindow = [&] { EXPECT_TRUE(look_->Messages().SendCloseRequest(window->id, CloseWait)); };
    feed::ProgramUpdateState state;
    ASSERT_EQ(feed::CheckForProgramUpdate(context, state), feed::ProgramUpdateOutcome::UpdaterStarted);
    EXPECT_TRUE(running->WaitExit(15s)) << "the old ticker closes";
    ASSERT_TRUE(updater->WaitExit(90s)) << "the updater ends once a ticker runs";
    EXPECT_EQ(updater->ExitCode(), 0);

    ASSERT_TRUE(look_->WaitForClass("Ticker", 15s)) << "a ticker shows";
    const std::optional<std::string> shown = RunningProgram(server_.Display(), Hive());
    ASSERT_TRUE(shown);
    const std::string newStripped = ReadAll(Program() / "ticker");
    EXPECT_TRUE(*shown == newStripped) << "the new build runs";
    EXPECT_TRUE(newStripped.find("kestrane-version-time=" + std::to_string(build::VersionTime + 3600) + ";") !=
                std::string::npos)
        << "and holds the newer version time";
    EXPECT_TRUE(ReadAll(Program() / "ticker.previous") == oldTicker) << "the old one kept for a roll-back";
    EXPECT_FALSE(fs::exists(Program() / "ktrtemp.exe"));
    EXPECT_FALSE(fs::exists(Program() / "ticker.ex_"));
}

}  // namespace
}  // namespace kestrane::testing
