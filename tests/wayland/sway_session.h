// A private sway compositor for one test: headless (no screen, no input device),
// as an unprivileged user with a runtime directory of its own and, when the test
// runs as root, in a private mount and network namespace, so that its XWayland
// takes a display of its own there (the X socket lives in a private
// /tmp/.X11-unix, the abstract one in the private network namespace). Clients
// reach it over its Wayland socket; X11 clients run inside its namespaces
// (InNamespaces). Everything started here ends with the session.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kestrane::testing {

struct SwayRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SwayRect&) const = default;
};

class SwaySession {
public:
    // `outputScale`: the headless output's scale ("1", "2", ...), 1920 x 1080 modes.
    // `xwayland`: whether it offers X11 clients a display.
    explicit SwaySession(const std::string& outputScale = "1", bool xwayland = true);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // The compositor answers on its Wayland socket and its IPC.
    bool ok() const { return !waylandDisplay_.empty(); }
    // What went wrong when !ok(), with the end of sway's log.
    std::string Problem() const;

    // Points WAYLAND_DISPLAY and XDG_RUNTIME_DIR of this process at the compositor.
    void UseInThisProcess() const;
    // KEY=value lines a client of this compositor needs (with PATH and a HOME).
    std::vector<std::string> ClientEnvironment() const;

    // swaymsg with these arguments; its standard output, nullopt when it failed.
    std::optional<std::string> Message(const std::vector<std::string>& arguments) const;
    // The usable rectangle of the focused workspace (the output less every
    // exclusive zone), as `swaymsg -t get_workspaces` gives it.
    std::optional<SwayRect> UsableRect() const;
    // Waits until the usable rectangle is `expected`; false at the deadline.
    bool WaitForUsableRect(const SwayRect& expected,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // A screenshot of `rect` (logical coordinates) at the output's scale, by grim.
    bool Grab(const SwayRect& rect, const std::filesystem::path& png) const;

    const std::string& WaylandDisplay() const { return waylandDisplay_; }
    // The compositor's socket as a path, a WAYLAND_DISPLAY for clients whose own
    // XDG_RUNTIME_DIR is elsewhere.
    std::string WaylandSocketPath() const { return (runtime_ / waylandDisplay_).string(); }
    // The X display of its XWayland ("" when none came up), which admits this
    // process's user.
    std::string XDisplay() const;
    // `argv` run inside the compositor's namespaces (as it is when not root).
    std::vector<std::string> InNamespaces(const std::vector<std::string>& argv) const;

    const std::filesystem::path& Directory() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path runtime_;
    std::string waylandDisplay_;
    std::string swaySocket_;
    pid_t sway_ = 0;
    bool namespaced_ = false;
};

// Runs `argv` with `environment` (KEY=value) to its end or `limit`; its standard
// output, nullopt when it could not run, was stopped or exited non-zero.
std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& environment,
                                        std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace kestrane::testing
