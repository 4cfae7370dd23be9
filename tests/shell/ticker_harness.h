// Test harness for the ticker as a real program: a private Xvfb per test (so tests
// running in parallel never hand off to each other's tickers), a temporary hive, the
// `ticker` binary started as a process, and a few looks at the X window tree.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kestrane/platform/hive.h"
#include "kestrane/platform/instance_messages.h"
#include "kestrane/settings/settings_context.h"
#include "support/temp_dir.h"

namespace kestrane::testing {

using namespace std::chrono_literals;

// How long a ticker asked to close may take until its windows are gone: it stores
// its settings and ends its threads, which on a machine whose CPUs and disk are
// busy with other work takes seconds. The wait ends as soon as they are gone.
inline constexpr auto CloseWait = 30s;

// Xvfb on a display number it picks itself (-displayfd); DISPLAY is set to it for
// this process and every program it starts.
class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& screen = "1024x768x24");
    ~PrivateXServer();
    bool Ready() const { return !display_.empty(); }
    const std::string& Display() const { return display_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A helper program (window manager, tray, ...) on the private display, killed at the end.
class Helper {
public:
    Helper(const std::string& program, const std::vector<std::string>& arguments);
    ~Helper();
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// The local ticker-service with its bundled sample content, on a port of its own
// (port 0, read back from its "listening on" line).
class LocalService {
public:
    // config: a service configuration of the test's own; empty for the sample content.
    explicit LocalService(const std::filesystem::path& logFile, const std::filesystem::path& config = {});
    ~LocalService();
    bool Ready() const { return port_ > 0; }
    // The URL to store as "Data Server", by the name "localhost".
    std::string DataUrl() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A TCP port on 127.0.0.1 that is bound but never listened on: every connection to
// it is refused at once. A ticker pointed here can reach no service at all.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    bool Ready() const { return port_ > 0; }
    std::string Url(const std::string& path) const;

private:
    int socket_ = -1;
    int port_ = 0;
};

// The ticker runs from `hive`'s directory: its program file, a home of its own (HOME
// and the XDG directories) and its stderr, appended to TickerLog(). Its HTTP goes
// through a proxy that refuses, except to "localhost" (LocalService's address), so
// it never reaches the endpoints built into the program.
class TickerProcess {
public:
    // boundByFileRights: file modes bind the ticker even when the tests run as root
    // (it runs in a user namespace of its own, where its files' owner is not mapped).
    // readOnlyProgramFolder: its program directory is a read-only bind mount of
    // itself, in a mount namespace of the ticker's own (needs root: see
    // CanMountReadOnly).
    // launcher: a command line the ticker's is appended to (nsenter into a
    // compositor's namespaces, say).
    // programFile: another program of the ticker's directory, run as the ticker
    // would be (the updater, which starts the ticker in turn).
    TickerProcess(const std::filesystem::path& hive, const std::filesystem::path& runtimeDir,
                  const std::vector<std::string>& arguments = {}, bool boundByFileRights = false,
                  bool readOnlyProgramFolder = false, const std::vector<std::string>& launcher = {},
                  const std::string& programFile = "ticker");
    static bool CanMountReadOnly();
    static std::filesystem::path ProgramDirectory(const std::filesystem::path& hive);
    static std::filesystem::path TickerLog(const std::filesystem::path& hive);
    ~TickerProcess();
    bool Started() const { return pid_ > 0; }
    // true when the process ended within `wait`.
    bool WaitExit(std::chrono::milliseconds wait);
    bool Running();
    pid_t Pid() const { return pid_; }
    // Once ended: its exit code, or 128 + the signal that killed it.
    int ExitCode() const { return exitCode_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int exitCode_ = -1;
};

struct WindowInfo {
    platform::XWindowId id = 0;
    platform::XWindowId parent = 0;
    int x = 0, y = 0, width = 0, height = 0;  // x, y on the root window
};

// Looks at the window tree of the private display with an Xlib connection of its own.
class XLook {
public:
    XLook();
    ~XLook();
    // The first window of that WM_CLASS class in the tree (breadth first), or nullopt.
    std::optional<WindowInfo> FindClass(const std::string& className);
    std::optional<WindowInfo> Info(platform::XWindowId window);
    platform::XWindowId Root() const;
    // Polls until a window of that class exists (and, with a predicate, satisfies it).
    std::optional<WindowInfo> WaitForClass(const std::string& className, std::chrono::milliseconds wait);
    bool WaitForNoClass(const std::string& className, std::chrono::milliseconds wait);
    platform::InstanceMessages& Messages() { return *messages_; }
    // The window's pixels as the server has them (XGetImage), 0xRRGGBB row by row;
    // empty when the window cannot be read.
    std::vector<uint32_t> Capture(platform::XWindowId window, int width, int height);
    // A mapped top-level window of another program with that WM_CLASS class; it
    // lives as long as this XLook.
    platform::XWindowId CreateForeignWindow(const std::string& className);
    // Lays a window of its own over that area of the screen for `time`, then takes
    // it away again, so what lay under it is exposed.
    void Cover(int x, int y, int width, int height, std::chrono::milliseconds time);
    // Runs a command line of xdotool / xset on the display and waits for it.
    static int Run(const std::vector<std::string>& argv);

private:
    void* display_ = nullptr;
    std::unique_ptr<platform::InstanceMessages> messages_;
};

// The ticker processes on that X display that read that hive (found by their
// program file's name, DISPLAY and TICKER_REGISTRY): those a test started and the
// instances they restarted, but none of another test's.
std::vector<pid_t> TickerProcesses(const std::string& display, const std::filesystem::path& hive);
// Ends every one of them (SIGKILL) and waits until none is left, at most `wait`.
bool EndTickerProcesses(const std::string& display, const std::filesystem::path& hive,
                        std::chrono::milliseconds wait);

}  // namespace kestrane::testing
