// "Update.exe", the updater that the ticker's self-update starts (without arguments)
// once "ktrtemp.exe" beside it holds the new build, right before the ticker closes.
// It waits for the ticker to end, puts the new ticker and helper in place (keeping
// the previous ones), and starts the new ticker; when that one shows no window
// within a bound, the previous files go back and the previous ticker is started.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "kestrane/feed/program_install.h"
#include "kestrane/feed/program_update.h"
#include "kestrane/feed/szdd_expand.h"
#include "kestrane/platform/instance_messages.h"
#include "kestrane/platform/process_spawn.h"
#include "kestrane/platform/program_directory.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace feed = kestrane::feed;
namespace platform = kestrane::platform;

// The ticker ends within some 2 s of its close request (its UpdateThread gets 1.5 s).
constexpr auto TickerEndWait = 30s;
// A ticker that starts shows its window within a few seconds, also on a busy machine.
constexpr auto TickerStartWait = 30s;
constexpr auto PollInterval = 100ms;

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(PollInterval);
    }
    return true;
}

bool IsTickerProcess(pid_t pid) {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && exe.filename() == feed::TickerProgramFile;
}

// The ticker that started us (our parent while it lives) has ended and no ticker
// window is left on the display.
bool WaitForTickerEnd() {
    const pid_t parent = getppid();
    if (IsTickerProcess(parent) && !WaitFor([parent] { return getppid() != parent; }, TickerEndWait)) return false;
    const std::unique_ptr<platform::InstanceMessages> display = platform::InstanceMessages::Open();
    return !display || WaitFor([&] { return display->FindRunningTicker() == 0; }, TickerEndWait);
}

std::optional<std::string> ReadBounded(const fs::path& file, size_t maxBytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    bytes.resize(maxBytes + 1);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    if (bytes.size() > maxBytes) return std::nullopt;
    return bytes;
}

// Starts the ticker in `directory` with its cached text ("R"); true once it shows
// its window. One that ends first or shows nothing in time is ended.
bool StartTicker(const fs::path& directory) {
    const pid_t child = platform::SpawnInSession((directory / feed::TickerProgramFile).string(), {"R"});
    if (child <= 0) return false;
    std::unique_ptr<platform::InstanceMessages> display;
    int status = 0;
    bool ended = false;
    const bool shown = WaitFor(
        [&] {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (ended) return true;
            if (!display) display = platform::InstanceMessages::Open();
            return display && display->FindRunningTicker() != 0;
        },
        TickerStartWait);
    if (shown && !ended) return true;
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    return false;
}

int Fail(const char* why) {
    std::fprintf(stderr, "Update.exe: %s\n", why);
    return 1;
}

}  // namespace

int main() {
    const fs::path directory = platform::ProgramDirectory();
    const fs::path expanded = directory / feed::ExpandedUpdateFile;
    if (!WaitForTickerEnd()) return Fail("the ticker did not end; nothing was replaced");
    const std::optional<std::string> archive = ReadBounded(expanded, size_t(feed::MaxExpandedBytes));
    std::error_code ignored;
    fs::remove(expanded, ignored);  // taken or refused, it is not tried again
    const std::optional<std::vector<feed::UpdateMember>> members =
        archive ? feed::ReadUpdateArchive(*archive) : std::nullopt;
    if (!members) {
        StartTicker(directory);
        return Fail("\"ktrtemp.exe\" holds no ticker and helper; nothing was replaced");
    }
    if (!feed::InstallUpdate(directory, *members)) {
        StartTicker(directory);
        return Fail("the new files could not be put in place; the previous ones stay");
    }
    if (StartTicker(directory)) return 0;
    feed::RollBackUpdate(directory);
    StartTicker(directory);
    return Fail("the new ticker did not start; the previous one is back");
}
