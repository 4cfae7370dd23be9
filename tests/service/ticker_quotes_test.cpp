// The real ticker on a private X server, reading its quotes and weather from the
// service, which fetches them from an upstream that the test starts: a price the
// upstream changes reaches the ticker with its next refresh.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "kestrane/settings/settings_context.h"
#include "ticker_harness.h"

// Declared outside the namespaces so that it names the C library's variable; it hands the test's
// environment on to the spawned service.
extern char** environ;

namespace kestrane::testing {
namespace {

using settings::SettingId;

// The upstream: delimited quotes for "/q?s=...", METAR text for "/metar?ids=...".
class Upstream {
public:
    Upstream() {
        server_.Get("/q", [this](const httplib::Request& request, httplib::Response& response) {
            // The server answers on its own threads while the test thread may be in SetPrice, so
            // both take the lock around the price.
            std::lock_guard lock(mutex_);
            std::string text = "Symbol,Close,Previous Close\n";
            // A request that does not name IBM gets the header line alone. The previous close
            // stays at 171.48, so the change the ticker shows depends only on the price set here.
            if (request.get_param_value("s").find("IBM") != std::string::npos) text += "IBM," + price_ + ",171.48\n";
            response.set_content(text, "text/csv");
        });
        server_.Get("/metar", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("METAR KJFK 190251Z 31012KT 10SM FEW045 M02/M09 A3021\n", "text/plain");
        });
        // The port is bound before the thread starts, so Port() is valid as soon as the
        // constructor returns. The thread holds a pointer to this object, which must therefore
        // stay where it is.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Upstream() {
        // Stopping comes first because it makes the listening call return; a join before it would
        // wait forever.
        server_.stop();
        thread_.join();
    }
    int Port() const { return port_; }
    void SetPrice(std::string price) {
        std::lock_guard lock(mutex_);
        price_ = std::move(price);
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string price_ = "171.48";
};

// ticker-service with a configuration of the test's own, on a free port.
class ConfiguredService {
public:
    ConfiguredService(const std::filesystem::path& config, const std::filesystem::path& log) : log_(log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The service's standard error goes to the log file, which is also where the constructor
        // learns the port.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string program = std::string(KESTRANE_BIN_DIR) + "/ticker-service";
        std::vector<std::string> args = {program, "--config", config.string(), "--listen", "127.0.0.1", "--port", "0"};
        std::vector<char*> argv;
        // The pointers refer into the strings of args, so they are taken only once that vector is
        // complete, and it must outlive the spawn call. The list has to end with a null pointer.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number and may leave the pid undefined, so a failure is
        // recorded as -1, which skips the wait below and the kill in the destructor.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        const std::string marker = "listening on 127.0.0.1:";
        // Port 0 lets the system choose, so the log is polled for the number, at most 200 times 50
        // ms, about ten seconds. On a timeout the port stays 0 and Ready() is false.
        for (int i = 0; pid_ > 0 && port_ == 0 && i < 200; ++i) {
            std::this_thread::sleep_for(50ms);
            std::string text = Log();
            if (std::size_t at = text.find(marker); at != std::string::npos) port_ = std::atoi(text.c_str() + at + marker.size());
        }
    }
    ~ConfiguredService() {
        // Without this check, kill with pid -1 would signal every process the user may signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // Waiting reaps the child and holds back the destructor until the service has exited.
        waitpid(pid_, nullptr, 0);
    }
    bool Ready() const { return port_ > 0; }
    // "localhost": the test ticker reaches every other host through a refusing proxy.
    std::string DataUrl() const { return "http://localhost:" + std::to_string(port_) + "/ktr/update"; }
    std::string Log() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "Update Now" from the context menu of the floating strip (its third item).
void UpdateNow() {
    // The point must lie within the strip as the test places it with WritePlacement, so change the
    // two together. The pause gives the menu time to open before the keys arrive.
    XLook::Run({"xdotool", "mousemove", "250", "315", "click", "3", "sleep", "0.5", "key", "Down", "Down", "Down",
                "Return"});
}

TEST(TickerQuotesRoundTrip, APriceTheUpstreamChangesShowsAfterTheNextRefresh) {
    // Locals are destroyed in reverse order: the ticker goes first, then the service, the upstream
    // and the X server, and this directory with their files last.
    TempDir dir;
    PrivateXServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb did not start";
    Upstream upstream;
    ASSERT_GT(upstream.Port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(upstream.Port());
    // The stream is a temporary, closed at the end of this statement, so the whole configuration
    // is on disk before the service starts. The field names must match the header line the
    // upstream sends.
    std::ofstream(dir / "service.conf")
        << "state = " << (dir / "state").string() << "\n"
        << "users = " << (dir / "users.txt").string() << "\n"
        << "quotes upstream = " << base << "/q?s={symbols}\n"
        << "quotes symbol field = Symbol\nquotes price field = Close\nquotes previous close field = Previous Close\n"
        << "quotes fresh = 1\n"
        << "weather upstream = " << base << "/metar?ids={stations}&format=raw\n";
    ConfiguredService service(dir / "service.conf", dir / "service.log");
    ASSERT_TRUE(service.Ready()) << service.Log();

    const std::filesystem::path hive = dir / "registry.sqlite";
    {
        // The inner scope closes the settings before the ticker opens the same file. The service
        // must already be up, since its address contains the port it was given.
        settings::SettingsContext s = settings::OpenSettings(hive);
        s.store.WriteSetting(SettingId::DockInTaskbar, 1);
        s.store.WriteSetting(SettingId::StockQuotes, 1);
        s.store.WriteSetting(SettingId::Weather, 1);
        s.store.WriteStockSymbols("IBM");
        s.store.WriteText(settings::names::Airports, "JFK");
        s.store.WritePlacement(100, 300, 500, 330, {1024, 768});
        s.store.WriteText(settings::names::DataServer, service.DataUrl());
    }
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    XLook look;
    TickerProcess ticker(hive, dir / "runtime");
    ASSERT_TRUE(ticker.Started());
    ASSERT_TRUE(look.WaitForClass("SSBar", 15s));

    // The answer the ticker read and shows is kept beside it.
    const std::filesystem::path answer = dir / "program" / "News.Dat";
    // The cycle runs in the idle class: on a machine whose every CPU is busy it gets
    // the crumbs, and one cycle takes many seconds.
    auto wait_for = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // A file that does not exist yet reads as an empty string, so waiting can begin before the
        // first answer is written.
        while (ReadFile(answer).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    };
    ASSERT_TRUE(wait_for("171.48 0.00")) << ReadFile(answer) << "\nservice log:\n" << service.Log();
    EXPECT_TRUE(wait_for("JFK:")) << ReadFile(answer);
    // \x05 and \x0B are the field and text markers of the answer format. M02 in the METAR becomes
    // -2 C and FEW becomes "Few clouds".
    EXPECT_NE(ReadFile(answer).find("JFK:\x05" "2\x0B-2 C, Few clouds"), std::string::npos)
        << "the airport's weather from the upstream: " << ReadFile(answer);

    upstream.SetPrice("175.00");
    std::this_thread::sleep_for(1200ms);  // past the quote's freshness
    bool changed = false;
    // Each attempt asks for an update and waits up to 60 seconds. The text sought holds price and
    // change together, 175.00 - 171.48 = +3.52, so the earlier answer cannot match.
    for (int attempt = 0; attempt < 3 && !changed; ++attempt) {
        UpdateNow();
        changed = wait_for("175.00 +3.52");
    }
    EXPECT_TRUE(changed) << ReadFile(answer);
    EXPECT_TRUE(ticker.Running());
    platform::XWindowId running = look.Messages().FindRunningTicker();
    ASSERT_NE(running, 0u);
    EXPECT_TRUE(look.Messages().SendCloseRequest(running, CloseWait));
}

}  // namespace
}  // namespace kestrane::testing
