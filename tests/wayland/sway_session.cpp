// The private compositor of one test: see sway_session.h.
#include "sway_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

// Forks a headless sway, waits for it to answer, questions it through helper programs and ends it
// with the session. The constructor prepares a directory tree and a config, starts the child and
// polls the runtime directory for its two sockets; each early return leaves `waylandDisplay_`
// empty, which is how failure shows. Queries go through `Message`, which hands the recorded socket
// to swaymsg by way of `RunForOutput`. `sway_` is zero whenever there is no child to stop, and the
// destructor relies on that.
extern char** environ;

namespace kestrane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The result points into `strings`, so that vector must outlive it unchanged. The closing null
// ends the list for the exec and spawn calls.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void Pause() {
    struct timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

// The child is checked before the clock, so even an expired deadline gets one look. True also
// covers a failing waitpid, which leaves `*status` as the caller set it.
bool WaitExit(pid_t pid, Clock::time_point deadline, int* status) {
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid || done < 0) return true;
        if (Clock::now() >= deadline) return false;
        Pause();
    }
}

// Allows five seconds after SIGTERM, then kills; the last waitpid blocks so that no zombie
// remains.
void StopProcess(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    if (!WaitExit(pid, Clock::now() + std::chrono::seconds(5), &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

// The first entry of `dir` whose name starts with `prefix` and does not end in
// `unlessSuffix`.
std::string FindEntry(const std::filesystem::path& dir, const std::string& prefix, const std::string& unlessSuffix) {
    // With the error code, a directory that cannot be opened yields no entries instead of
    // throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        // The length test keeps the subtraction from wrapping. For "wayland-1.lock" (14
        // characters) and ".lock" (5), the comparison starts at 9 and matches, so the lock file is
        // passed over.
        const bool suffixed = name.size() >= unlessSuffix.size() &&
                              name.compare(name.size() - unlessSuffix.size(), unlessSuffix.size(), unlessSuffix) == 0;
        if (name.rfind(prefix, 0) == 0 && !suffixed) return name;
    }
    return {};
}

// In the forked child: a private mount and network namespace with an X socket
// directory of its own, then the unprivileged user. Only system calls here.
void EnterPrivateNamespaces(uid_t uid, gid_t gid) {
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) _exit(90);
    // Without private propagation the tmpfs mounted below could also appear in the machine's own
    // mount namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(91);
    // The result is ignored because the directory may already exist; if it is absent after all,
    // the mount fails with 92.
    mkdir("/tmp/.X11-unix", 01777);
    if (mount("tmpfs", "/tmp/.X11-unix", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) _exit(92);
    // The user goes last: once root is given up, the groups could no longer be changed, nor the
    // mounts above made.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(93);
}

}  // namespace

std::optional<std::string> RunForOutput(const std::vector<std::string>& argvIn,
                                        const std::vector<std::string>& environment,
                                        std::chrono::milliseconds limit) {
    std::vector<std::string> argv = argvIn;
    std::vector<std::string> env = environment;
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    int out[2];
    // Both ends close on exec; only the copy that dup2 puts on descriptor 1 survives in the child.
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, read would never report end of file.
    close(out[1]);
    if (error != 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::string text;
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd fd{out[0], POLLIN, 0};
        if (poll(&fd, 1, int(left.count())) <= 0) break;
        char chunk[4096];
        const ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, size_t(got));
    }
    close(out[0]);
    int status = 0;
    // Reading and exiting share one deadline: a child that closes its output early has only the
    // remaining time to exit.
    if (!WaitExit(pid, deadline, &status)) {
        StopProcess(pid);
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

SwaySession::SwaySession(const std::string& outputScale, bool xwayland) {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrane-sway-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    runtime_ = dir_ / "runtime";
    std::filesystem::create_directories(runtime_);
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "shared");
    // Explicit modes, since the umask trims those of new directories. The unprivileged sway must
    // pass through `dir_`, and its commands write into "shared".
    chmod(dir_.c_str(), 0755);
    chmod((dir_ / "shared").c_str(), 0777);
    chmod(runtime_.c_str(), 0700);
    {
        // The inner scope closes the stream, so the config is on disk before sway reads it.
        std::ofstream config(dir_ / "config");
        config << "output HEADLESS-1 resolution 1920x1080 position 0 0 scale " << outputScale << "\n"
               << "xwayland " << (xwayland ? "enable" : "disable") << "\n";
    }
    chmod((dir_ / "config").c_str(), 0644);

    // Root runs it as nobody in namespaces of its own; anyone else is unprivileged already.
    namespaced_ = geteuid() == 0;
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (namespaced_) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) return;
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        chown(runtime_.c_str(), uid, gid);
        chown((dir_ / "home").c_str(), uid, gid);
    }

    std::vector<std::string> argv = {"sway", "-c", (dir_ / "config").string()};
    // Built from nothing, so no display variable of the calling session reaches sway.
    std::vector<std::string> env = {"HOME=" + (dir_ / "home").string(), "XDG_RUNTIME_DIR=" + runtime_.string(),
                                    "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                                    "PATH=/usr/local/bin:/usr/bin:/bin"};
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    const std::string log = (dir_ / "sway.log").string();
    // Opened before the fork, while still privileged: the child's later user may not create files
    // in `dir_`.
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool namespaced = namespaced_;
    sway_ = fork();
    if (sway_ == 0) {
        if (namespaced) EnterPrivateNamespaces(uid, gid);
        dup2(logFd, 1);
        dup2(logFd, 2);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (logFd >= 0) close(logFd);
    if (sway_ < 0) {
        // A failed fork gives -1, and kill with -1 would signal every process the caller may
        // signal.
        sway_ = 0;
        return;
    }

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    std::string display, ipc;
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(sway_, &status, WNOHANG) == sway_) {
            // The child is already reaped, so its number may be reused; zero keeps the destructor
            // from signalling a stranger.
            sway_ = 0;
            return;
        }
        display = FindEntry(runtime_, "wayland-", ".lock");
        ipc = FindEntry(runtime_, "sway-ipc.", ".lock");
        if (!display.empty() && !ipc.empty()) break;
        Pause();
    }
    // On a timeout `sway_` stays set, so the destructor still stops the silent compositor.
    if (display.empty() || ipc.empty()) return;
    swaySocket_ = (runtime_ / ipc).string();
    waylandDisplay_ = display;
    // A socket file can exist before anything answers on it, hence a real request. Both members
    // must be set first, as `Message` uses them.
    if (!Message({"-t", "get_version"})) waylandDisplay_.clear();
}

SwaySession::~SwaySession() {
    // Stopped first, so that sway no longer writes into the tree being removed.
    if (sway_ != 0) StopProcess(sway_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string SwaySession::Problem() const {
    std::ifstream in(dir_ / "sway.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    // Keeps the last 3000 bytes: a log of 5000 is cut from offset 2000, a shorter one is given
    // whole.
    return "sway did not come up; its log ends:\n" + log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}

void SwaySession::UseInThisProcess() const {
    setenv("WAYLAND_DISPLAY", waylandDisplay_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
}

std::vector<std::string> SwaySession::ClientEnvironment() const {
    std::vector<std::string> env = {"WAYLAND_DISPLAY=" + waylandDisplay_, "XDG_RUNTIME_DIR=" + runtime_.string(),
                                    "SWAYSOCK=" + swaySocket_, "HOME=" + (dir_ / "home").string()};
    if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
    return env;
}

std::optional<std::string> SwaySession::Message(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"swaymsg", "-s", swaySocket_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunForOutput(argv, ClientEnvironment());
}

std::optional<SwayRect> SwaySession::UsableRect() const {
    const std::optional<std::string> answer = Message({"-r", "-t", "get_workspaces"});
    if (!answer) return std::nullopt;
    // Exceptions are off, so malformed text becomes a discarded value, which the array test
    // rejects.
    const nlohmann::json workspaces = nlohmann::json::parse(*answer, nullptr, false);
    if (!workspaces.is_array()) return std::nullopt;
    for (const nlohmann::json& workspace : workspaces) {
        if (!workspace.value("focused", false)) continue;
        const nlohmann::json& rect = workspace["rect"];
        return SwayRect{rect.value("x", 0), rect.value("y", 0), rect.value("width", 0), rect.value("height", 0)};
    }
    return std::nullopt;
}

bool SwaySession::WaitForUsableRect(const SwayRect& expected, std::chrono::milliseconds limit) const {
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        // An empty optional never equals a rectangle, so a failed query counts as not yet and is
        // retried.
        if (UsableRect() == expected) return true;
        if (Clock::now() >= deadline) return false;
        Pause();
    }
}

bool SwaySession::Grab(const SwayRect& rect, const std::filesystem::path& png) const {
    // A rectangle at 20, 1056 of 1600 by 24 becomes "20,1056 1600x24".
    const std::string geometry = std::to_string(rect.x) + "," + std::to_string(rect.y) + " " +
                                 std::to_string(rect.width) + "x" + std::to_string(rect.height);
    return RunForOutput({"grim", "-g", geometry, png.string()}, ClientEnvironment()).has_value();
}

std::string SwaySession::XDisplay() const {
    const std::filesystem::path file = dir_ / "shared" / "display";
    // XWayland admits its own user only; the test's clients run as root.
    const std::string admitRoot = namespaced_ ? "xhost +si:localuser:root >/dev/null && " : "";
    // The command runs in sway's own session, where DISPLAY is set. The && withholds the name
    // until root has been admitted.
    if (!Message({"exec", admitRoot + "printenv DISPLAY > " + file.string()})) return {};
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        std::ifstream in(file);
        std::string display;
        // The shell creates the file before printenv fills it, so an empty file means waiting on.
        if (std::getline(in, display) && !display.empty()) return display;
        Pause();
    }
    return {};
}

std::vector<std::string> SwaySession::InNamespaces(const std::vector<std::string>& argv) const {
    if (!namespaced_) return argv;
    // An empty `argv` gives just this prefix, for callers that append their own command; "--"
    // keeps that command's options from nsenter.
    std::vector<std::string> entered = {"nsenter", "-t", std::to_string(sway_), "-m", "-n", "--"};
    entered.insert(entered.end(), argv.begin(), argv.end());
    return entered;
}

}  // namespace kestrane::testing
