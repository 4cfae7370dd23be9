// A private X server for one test, and the helper programs a test runs on it.
//
// Trays and the screen saver are server-wide (one tray owner per screen, one saver),
// so tests that run in parallel cannot share one server: each test starts its own
// Xvfb, which picks a free display number itself (-displayfd), and points DISPLAY
// at it for this process. Everything started here is stopped when the session ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>
#include <time.h>

namespace kestrane::testing {

class XSession {
public:
    XSession();  // check ok() before use
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

    // Starts a program on this server in the background; 0 on failure.
    pid_t Start(const std::vector<std::string>& argv);
    // Runs a program to its end (at most `limit`); true when it exited with 0.
    bool Run(const std::vector<std::string>& argv,
             std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Stops a program started with Start (SIGTERM, then SIGKILL).
    void Stop(pid_t pid);

    // Tray hosts as the tests know them.
    bool StartTrayer(const std::vector<std::string>& options);
    bool StartTint2UnderOpenbox();
    // openbox, once it has announced itself as the window manager.
    bool StartOpenbox();
    // Waits until some client owns the tray selection of screen 0.
    bool WaitForTray(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Saves a screenshot of the root window as PNG (for looking at, not for asserts).
    void Screenshot(const std::string& name);

private:
    std::vector<std::string> Environment() const;

    std::filesystem::path home_;
    std::string display_;
    pid_t server_ = 0;
    std::vector<pid_t> started_;
};

// Polls `condition` until it holds or `limit` passes.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        struct timespec pause{0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace kestrane::testing
