// posix_spawn of a program with an argument vector; no shell is involved.
#include "kestrane/platform/process_spawn.h"

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace kestrane::platform {
namespace {

constexpr std::string_view DefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

void ReapWhenItEnds(pid_t child) {
    try {
        std::thread([child] {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until we exit, which is harmless.
    }
}

// Spawn attributes: no blocked signals, default handlers for the ones we change;
// for a detached program a session of its own (no terminal's signals reach it when
// ours ends); for an attached one its stdin and stdout on our channel to it.
struct SpawnAttributes {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t files{};
    bool ready = false;

    explicit SpawnAttributes(std::optional<int> channel = std::nullopt) {
        if (posix_spawnattr_init(&attributes) != 0) return;
        if (posix_spawn_file_actions_init(&files) != 0) {
            posix_spawnattr_destroy(&attributes);
            return;
        }
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGCHLD);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        const short session = channel ? 0 : POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attributes, short(session | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        if (channel) {
            posix_spawn_file_actions_adddup2(&files, *channel, STDIN_FILENO);
            posix_spawn_file_actions_adddup2(&files, *channel, STDOUT_FILENO);
        }
        // Nothing of ours beyond stdin, stdout and stderr reaches the new program.
        posix_spawn_file_actions_addclosefrom_np(&files, 3);
        ready = true;
    }
    ~SpawnAttributes() {
        if (!ready) return;
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// A new process takes the scheduling class and nice value of the thread that starts
// it, and the program's threads run idle. For the time of the spawn the calling
// thread goes back to the normal class and nice 0, as far as the process may undo
// its own lowering, and returns to where it was afterwards (lowering is always
// allowed); so the browser, the updater and a restarted instance run normally.
class NormalSchedulingWhileSpawning {
public:
    NormalSchedulingWhileSpawning()
        : thread_(id_t(syscall(SYS_gettid))), policy_(sched_getscheduler(0)), nice_(ReadNice()) {
        sched_getparam(0, &parameters_);
        if (policy_ != SCHED_OTHER) {
            sched_param normal{};
            sched_setscheduler(0, SCHED_OTHER, &normal);
        }
        if (nice_ > 0) setpriority(PRIO_PROCESS, thread_, 0);
    }
    ~NormalSchedulingWhileSpawning() {
        if (nice_ > 0) setpriority(PRIO_PROCESS, thread_, nice_);
        if (policy_ >= 0 && policy_ != SCHED_OTHER) sched_setscheduler(0, policy_, &parameters_);
    }
    NormalSchedulingWhileSpawning(const NormalSchedulingWhileSpawning&) = delete;
    NormalSchedulingWhileSpawning& operator=(const NormalSchedulingWhileSpawning&) = delete;

private:
    int ReadNice() const {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, thread_);
        return errno == 0 ? nice : 0;
    }

    id_t thread_;
    int policy_;
    int nice_;
    sched_param parameters_{};
};

}  // namespace

bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
    const pid_t child = SpawnInSession(program, arguments);
    if (child <= 0) return false;
    ReapWhenItEnds(child);
    return true;
}

pid_t SpawnInSession(const std::string& program, const std::vector<std::string>& arguments) {
    if (!IsExecutableFile(program)) return -1;
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnAttributes spawn;
    if (!spawn.ready) return -1;
    pid_t child = 0;
    NormalSchedulingWhileSpawning normal;
    // glibc's posix_spawn reports a failed exec as its result, so success means running.
    if (posix_spawn(&child, program.c_str(), &spawn.files, &spawn.attributes, argv.data(), environ) != 0)
        return -1;
    return child;
}

pid_t SpawnAttached(const std::string& program, int channel, int& error) {
    SpawnAttributes spawn(channel);
    if (!spawn.ready) {
        error = ENOMEM;
        return -1;
    }
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    pid_t child = 0;
    error = posix_spawn(&child, path.c_str(), &spawn.files, &spawn.attributes, argv, environ);
    return error == 0 ? child : -1;
}

std::optional<std::string> FindProgram(std::string_view word, std::string_view searchPath) {
    if (word.empty()) return std::nullopt;
    if (word.find('/') != std::string_view::npos) {
        std::string path(word);
        return IsExecutableFile(path) ? std::optional(path) : std::nullopt;
    }
    if (searchPath.empty()) searchPath = DefaultSearchPath;
    while (!searchPath.empty()) {
        size_t colon = searchPath.find(':');
        std::string_view dir = searchPath.substr(0, colon);
        searchPath.remove_prefix(colon == std::string_view::npos ? searchPath.size() : colon + 1);
        if (dir.empty()) continue;
        std::string path = std::string(dir) + "/" + std::string(word);
        if (IsExecutableFile(path)) return path;
    }
    return std::nullopt;
}

}  // namespace kestrane::platform
