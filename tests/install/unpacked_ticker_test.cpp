// The unpacked package's ticker in a root it cannot write: on a private X server
// with a temporary home, it shows the answer of the unpacked service that socket
// activation starts on the user's socket in the runtime directory (the built-in
// endpoint, no TCP port), keeps its cache in the home and opens its help page from
// the data directory.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include "kestrane/linkout/browser_command.h"
#include "kestrane/settings/settings_context.h"
#include "package_fixture.h"
#include "shell/ticker_harness.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using settings::SettingId;

constexpr auto StartWait = 20s;

// The unpacked ticker in a root it cannot write, with a home of its own.
class UnpackedTickerTest : public PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        if (HasFailure()) return;
        ASSERT_TRUE(server_.Ready()) << "Xvfb did not start";
        for (const char* d : {"home", "cache", "config", "state", "data", "runtime"}) fs::create_directories(dir_ / d);
        fs::permissions(dir_ / "runtime", fs::perms::owner_all);
        // As the socket unit makes it (DirectoryMode=0700).
        fs::create_directories(ServiceSocket().parent_path());
        fs::permissions(ServiceSocket().parent_path(), fs::perms::owner_all);
        ASSERT_EQ(RunCommand({"chmod", "-R", "a-w", Root()}, dir_.Path()).status, 0);
    }
    void TearDown() override { RunCommand({"chmod", "-R", "u+w", Root()}, dir_.Path()); }

    std::vector<std::string> Home() const {
        return {"HOME=" + (dir_ / "home").string(),          "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
                "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "XDG_STATE_HOME=" + (dir_ / "state").string(),
                "XDG_DATA_HOME=" + (dir_ / "data").string(),     "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                // The user's manager and session bus are looked for in the runtime
                // directory only, never in the session that runs the tests.
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "runtime/bus").string(), "QT_QPA_PLATFORM=xcb"};
    }
    fs::path Hive() const { return dir_ / "config/kestrane/registry.sqlite"; }
    fs::path ServiceSocket() const { return dir_ / "runtime/kestrane/service.socket"; }
    // Where systemctl --user reaches the user's systemd manager.
    fs::path ManagerSocket() const { return dir_ / "runtime/systemd/private"; }

    // Floating at (100, 300), 400 x 30, US headlines from the built-in service, with a
    // browser that only writes down its arguments.
    void PrepareSettings() const {
        settings::SettingsContext s = settings::OpenSettings(Hive());
        s.store.WriteSetting(SettingId::UsHeadlines, 1);
        s.store.WriteSetting(SettingId::DockInTaskbar, 1);
        s.store.WritePlacement(100, 300, 500, 330, {1024, 768});
        const fs::path browser = dir_ / "browser.sh";
        std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << Recorded().string() << "\n";
        fs::permissions(browser, fs::perms::owner_all);
        const std::string command = browser.string();
        s.hive->SetValue(linkout::HttpCommandKey, "", platform::HiveValue::Sz(command, command.size() + 1));
    }
    fs::path Recorded() const { return dir_ / "browser.out"; }

    // The ticker without the capabilities that let root write anywhere, so that the
    // read-only root binds it as it binds a user.
    std::vector<std::string> TickerCommand() const {
        const std::string ticker = (Root() / "usr/bin/kestrane-ticker").string();
        if (geteuid() != 0) return {ticker};
        const std::string caps = "-dac_override,-dac_read_search,-fowner";
        return {"setpriv", "--inh-caps=" + caps, "--bounding-set=" + caps, ticker};
    }

    PrivateXServer server_;
};

TEST_F(UnpackedTickerTest, ShowsTheActivatedServicesAnswer_KeepsItsCacheInTheHomeAndOpensItsHelpPage) {
    PrepareSettings();
    const std::map<std::string, std::string> before = Listing(Root());
    // As the socket unit starts it: the service takes the listening socket it is
    // handed. Its own port 0 keeps a service that would bind one off every real port.
    // The ticker's settings name no data server: the built-in one is the socket's.
    Process service({"systemd-socket-activate", "-l", ServiceSocket().string(),
                     (Root() / "usr/bin/kestrane-service").string(), "--sample", "--listen", "127.0.0.1", "--port", "0"},
                    Environment(Home()), dir_ / "service.log");
    Process ticker(TickerCommand(), Environment(Home()), dir_ / "ticker.log");
    XLook look;
    ASSERT_TRUE(look.WaitForClass("Ticker", StartWait)) << ReadFile(dir_ / "ticker.log");

    const fs::path cache = dir_ / "cache/kestrane/News.Dat";
    std::optional<std::string> statusLine;
    for (auto deadline = std::chrono::steady_clock::now() + StartWait;
         !statusLine && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
        statusLine = settings::OpenSettings(Hive()).store.ReadLastUpdate();
    }
    ASSERT_TRUE(statusLine) << "no answer shown\n" << ReadFile(dir_ / "service.log") << ReadFile(dir_ / "ticker.log");
    EXPECT_EQ(statusLine->rfind("LAST UPDATED: ", 0), 0u) << *statusLine;
    EXPECT_NE(ReadFile(cache).find("https://news.example.org/"), std::string::npos) << "the answer is kept in the cache";
    struct stat info {};
    ASSERT_EQ(stat(cache.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the cache directory is the user's only";

    // Help... is the second item from the menu's end.
    for (int i = 0; i < 20 && ReadFile(Recorded()).empty(); ++i) {
        if (i % 5 == 0) XLook::Run({"xdotool", "mousemove", "250", "315", "click", "3", "sleep", "0.5", "key", "Up", "Up",
                                    "Return"});
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_EQ(ReadFile(Recorded()), (Root() / "usr/share/kestrane/ktrhelp.html").string() + "\n")
        << "the help page from the data directory";

    // Asked for its help and version, a second ticker answers and leaves the running one alone.
    for (const char* request : {"--help", "--version"}) {
        const RunResult answered = RunCommand({(Root() / "usr/bin/kestrane-ticker").string(), request}, dir_.Path(), Home());
        EXPECT_EQ(answered.status, 0) << request << answered.output;
    }
    platform::XWindowId running = look.Messages().FindRunningTicker();
    ASSERT_NE(running, 0u) << "the running ticker stays";
    EXPECT_TRUE(look.Messages().SendCloseRequest(running, CloseWait));
    EXPECT_EQ(ticker.Wait(), 0);
    EXPECT_EQ(Listing(Root()), before) << "nothing written beside the program";
    EXPECT_FALSE(fs::exists(dir_ / "home/.cache")) << "XDG_CACHE_HOME is honoured";
}

// A listening Unix socket at that path (-1 when it cannot be made); the caller closes it.
int ListenOn(const fs::path& path) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0) {
        close(listener);
        return -1;
    }
    return listener;
}

// Takes one connection within `wait` and closes it unanswered; false when none came.
bool RefuseOneConnection(int listener, std::chrono::milliseconds wait) {
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, int(wait.count())) != 1) return false;
    close(accept(listener, nullptr, nullptr));
    return true;
}

// Started before its service (as from the menu right after the package is installed),
// the ticker asks the user's systemd manager to start the socket, has nothing to show
// and tries again 10 s later, so the service that comes up meanwhile fills the strip
// long before the 30-minute first-run refresh. The manager is stood in for by a
// listening socket where systemctl looks for it: no user manager runs in the tests.
TEST_F(UnpackedTickerTest, StartedBeforeItsServiceAsksForItTriesAgainSoonAndShowsTheContent) {
    PrepareSettings();
    fs::create_directories(ManagerSocket().parent_path());
    const int manager = ListenOn(ManagerSocket());
    ASSERT_GE(manager, 0);
    Process ticker(TickerCommand(), Environment(Home()), dir_ / "ticker.log");
    XLook look;
    ASSERT_TRUE(look.WaitForClass("Ticker", StartWait)) << ReadFile(dir_ / "ticker.log");
    auto lastUpdate = [&] { return settings::OpenSettings(Hive()).store.ReadLastUpdate(); };
    {
        // No service yet: the socket takes the first cycle's request and closes it unanswered.
        const int listener = ListenOn(ServiceSocket());
        ASSERT_GE(listener, 0);
        EXPECT_TRUE(RefuseOneConnection(listener, StartWait)) << "no first cycle";
        close(listener);
        fs::remove(ServiceSocket());
    }
    EXPECT_TRUE(RefuseOneConnection(manager, StartWait)) << "systemctl --user was not run\n" << ReadFile(dir_ / "ticker.log");
    close(manager);
    EXPECT_FALSE(lastUpdate()) << "nothing to show yet";
    Process service({"systemd-socket-activate", "-l", ServiceSocket().string(),
                     (Root() / "usr/bin/kestrane-service").string(), "--sample", "--listen", "127.0.0.1", "--port", "0"},
                    Environment(Home()), dir_ / "service.log");
    std::optional<std::string> statusLine;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !statusLine && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
        statusLine = lastUpdate();
    }
    ASSERT_TRUE(statusLine) << "no retry reached the service\n" << ReadFile(dir_ / "service.log") << ReadFile(dir_ / "ticker.log");
    EXPECT_EQ(statusLine->rfind("LAST UPDATED: ", 0), 0u) << *statusLine;
}

}  // namespace
}  // namespace kestrane::testing
