// The ticker started where it cannot show itself: no display at all, an X display
// that does not answer, and a Wayland compositor (a real headless sway) without
// XWayland while the session asks Qt for its Wayland platform. Each time one line
// on stderr and in the system log, and exit status 1, never the toolkit's abort.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "sway_session.h"

namespace kestrane {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct Outcome {
    int exitStatus = -1;      // -1: did not exit by itself in time
    std::string standardError;
    std::optional<std::string> logLine;  // nullopt: the log was not watched
};

// A datagram socket standing in for the system log's /dev/log, bound in `dir`.
int BindLogSocket(const std::filesystem::path& path) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    chmod(path.c_str(), 0666);
    return fd;
}

// In the forked child: /dev/log becomes `socketPath`, in a mount namespace of its
// own (a /dev of its own holding only that), so the machine's log is untouched.
void LogInto(const char* socketPath) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(95);
    if (mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=755") != 0) _exit(96);
    const int placeholder = open("/dev/log", O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    if (placeholder < 0) _exit(97);
    close(placeholder);
    if (mount(socketPath, "/dev/log", nullptr, MS_BIND, nullptr) != 0) _exit(98);
}

// Runs the ticker with exactly `environment`; watches the log when this process
// may make a mount namespace (root).
Outcome RunTicker(std::vector<std::string> environment, const testing::TempDir& dir) {
    Outcome outcome;
    const bool watchLog = geteuid() == 0;
    const std::filesystem::path socketPath = dir / "log.socket";
    const int logFd = watchLog ? BindLogSocket(socketPath) : -1;
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) return outcome;
    std::vector<std::string> argv = {std::string(KESTRANE_BIN_DIR) + "/ticker"};
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(environment);
    const std::string socketText = socketPath.string();
    const pid_t pid = fork();
    if (pid == 0) {
        if (logFd >= 0) LogInto(socketText.c_str());
        dup2(errPipe[1], 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(errPipe[1]);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{errPipe[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0) break;
        char chunk[1024];
        const ssize_t got = read(errPipe[0], chunk, sizeof chunk);
        if (got <= 0) break;
        outcome.standardError.append(chunk, size_t(got));
    }
    close(errPipe[0]);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0 && Clock::now() < deadline) usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    } else {
        outcome.exitStatus = 128 + WTERMSIG(status);
    }
    if (logFd >= 0) {
        char line[2048];
        const ssize_t got = recv(logFd, line, sizeof line, MSG_DONTWAIT);
        outcome.logLine = got > 0 ? std::string(line, size_t(got)) : std::string();
        close(logFd);
    }
    return outcome;
}

std::vector<std::string> BaseEnvironment() {
    std::vector<std::string> env;
    for (const char* name : {"HOME", "PATH", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

void ExpectClearFailure(const Outcome& outcome, const std::string& message) {
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardError, "ticker: " + message + "\n") << "one line, nothing of the toolkit's";
    if (!outcome.logLine) {
        std::printf("not root: the system log line was not watched\n");
        return;
    }
    EXPECT_NE(outcome.logLine->find("ticker["), std::string::npos) << *outcome.logLine;
    EXPECT_NE(outcome.logLine->find(": " + message), std::string::npos) << *outcome.logLine;
}

TEST(StartFailure, WithoutAnyDisplayOrWithOneThatDoesNotAnswer) {
    struct Case {
        const char* why;
        std::vector<std::string> extra;
        std::string message;
    };
    const Case cases[] = {
        {"nothing to show on", {}, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"an X server that is not there", {"DISPLAY=:98765"}, "cannot open the X display \":98765\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        testing::TempDir dir;
        std::vector<std::string> env = BaseEnvironment();
        env.insert(env.end(), c.extra.begin(), c.extra.end());
        ExpectClearFailure(RunTicker(env, dir), c.message);
    }
}

TEST(StartFailure, OnACompositorWithoutXWaylandWhileQtIsAskedForWayland) {
    testing::SwaySession sway("1", false);
    ASSERT_TRUE(sway.ok()) << sway.Problem();
    testing::TempDir dir;
    std::vector<std::string> env = BaseEnvironment();
    env.push_back("QT_QPA_PLATFORM=wayland");
    env.push_back("WAYLAND_DISPLAY=" + sway.WaylandDisplay());
    for (const std::string& line : sway.ClientEnvironment()) {
        if (line.rfind("XDG_RUNTIME_DIR=", 0) == 0) env.push_back(line);
    }
    ExpectClearFailure(RunTicker(env, dir), "the Wayland compositor \"" + sway.WaylandDisplay() +
                                                "\" offers no X11 display (XWayland), which the ticker's windows need");
}

}  // namespace
}  // namespace kestrane
