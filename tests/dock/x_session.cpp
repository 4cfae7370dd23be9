// The private X server of one test: see x_session.h.
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <random>

// Gives one test a private X server and runs desktop programs against it. The constructor starts
// Xvfb, learns which display number it chose and puts that in DISPLAY, so connections opened
// afterwards reach this server. Start records each program's pid in started_, Stop removes and
// reaps it, and the destructor ends those programs before the server they depend on. Being spawned
// does not mean being ready, so the helpers for trays and the window manager poll the server until
// the program has announced itself.
extern char** environ;

namespace kestrane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The result points into the given strings, so they must outlive it unchanged. The closing null is
// how the spawned program finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

bool WaitExit(pid_t pid, Clock::time_point deadline, int* status) {
    for (;;) {
        pid_t done = waitpid(pid, status, WNOHANG);
        // A negative result means there is no such child left to wait for, which counts as ended;
        // status then keeps the caller's value.
        if (done == pid || done < 0) return true;
        if (Clock::now() >= deadline) return false;
        struct timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

XSession::XSession() {
    std::random_device random;
    home_ = std::filesystem::temp_directory_path() /
            ("kestrane-dock-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(home_);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps just the write end, whose number it is told through -displayfd.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // With -displayfd the server picks a free display itself, so tests can run side by side.
    // -noreset keeps it from resetting when its last client leaves, as happens when a helper
    // closes its short-lived connection.
    std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(pipeFds[1]),
                                     "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
    std::vector<char*> args = Pointers(argv);
    if (posix_spawnp(&server_, "Xvfb", &actions, nullptr, args.data(), environ) != 0) server_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, a server that dies early shows up as end of file on the pipe
    // instead of costing the full 15 seconds.
    close(pipeFds[1]);

    std::string number;
    auto deadline = Clock::now() + std::chrono::seconds(15);
    while (server_ != 0 && Clock::now() < deadline) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        char c = 0;
        // The number ends with a newline: reading "99" and then the newline gives the display
        // ":99".
        if (read(pipeFds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(pipeFds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

XSession::~XSession() {
    while (!started_.empty()) Stop(started_.back());
    if (server_ != 0) {
        kill(server_, SIGTERM);
        int status = 0;
        if (!WaitExit(server_, Clock::now() + std::chrono::seconds(5), &status)) {
            kill(server_, SIGKILL);
            waitpid(server_, &status, 0);
        }
    }
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

// Built from scratch rather than inherited, so the programs read their settings from the temporary
// home and not from the user's own.
std::vector<std::string> XSession::Environment() const {
    std::vector<std::string> env = {
        "DISPLAY=" + display_, "HOME=" + home_.string(),
        "XDG_CONFIG_HOME=" + (home_ / "config").string(),
        "XDG_CACHE_HOME=" + (home_ / "cache").string(),
        "XDG_RUNTIME_DIR=" + home_.string()};
    if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
    return env;
}

pid_t XSession::Start(const std::vector<std::string>& argvIn) {
    // Copied because the spawn call takes pointers to writable strings, which have to live until
    // it returns.
    std::vector<std::string> argv = argvIn;
    std::vector<std::string> env = Environment();
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp returns the error itself instead of setting errno. Callers of Start see a
    // failure as pid 0.
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return 0;
    started_.push_back(pid);
    return pid;
}

bool XSession::Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    pid_t pid = Start(argv);
    if (pid == 0) return false;
    int status = 0;
    bool exited = WaitExit(pid, Clock::now() + limit, &status);
    if (!exited) {
        Stop(pid);
        return false;
    }
    // WaitExit has already reaped the process, so a pid left in the list could later make the
    // destructor signal an unrelated process that reuses the number.
    std::erase(started_, pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void XSession::Stop(pid_t pid) {
    std::erase(started_, pid);
    // Start returns 0 on failure, and kill with pid 0 would signal the test's own process group.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    if (!WaitExit(pid, Clock::now() + std::chrono::seconds(3), &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

bool XSession::StartTrayer(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"trayer"};
    argv.insert(argv.end(), options.begin(), options.end());
    return Start(argv) != 0 && WaitForTray();
}

bool XSession::StartTint2UnderOpenbox() {
    // tint2 asks for the window manager at start; give openbox a moment to be it.
    return StartOpenbox() && Start({"tint2", "-c", "/etc/xdg/tint2/tint2rc"}) != 0 && WaitForTray();
}

bool XSession::StartOpenbox() {
    if (Start({"openbox"}) == 0) return false;
    Display* display = XOpenDisplay(display_.c_str());
    if (display == nullptr) return false;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool announced = Eventually([&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data);
        if (data != nullptr) XFree(data);
        // The property holds one window id once a window manager has announced itself; while it is
        // absent the count stays 0.
        return count == 1;
    }, std::chrono::seconds(10));
    XCloseDisplay(display);
    return announced;
}

bool XSession::WaitForTray(std::chrono::milliseconds limit) {
    Display* display = XOpenDisplay(display_.c_str());
    if (display == nullptr) return false;
    Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    // A tray host announces itself by owning this selection, so a nonzero owner means it is ready
    // for dock requests.
    bool found = Eventually([&] { return XGetSelectionOwner(display, selection) != 0; }, limit);
    XCloseDisplay(display);
    return found;
}

void XSession::Screenshot(const std::string& name) {
    const char* dir = getenv("KESTRANE_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    // The result is ignored, so a failed capture does not fail the test.
    Run({"import", "-window", "root", (std::filesystem::path(dir) / (name + ".png")).string()});
}

}  // namespace kestrane::testing
