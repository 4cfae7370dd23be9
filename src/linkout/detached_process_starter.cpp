// Starting a program by double fork and execve, with an error pipe that reports a
// failed exec. Between fork and exec only async-signal-safe calls are made: everything
// the child needs is prepared before the fork.
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "kestrane/linkout/process_starter.h"

extern char** environ;

namespace kestrane::linkout {
namespace {

constexpr std::string_view DefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

[[noreturn]] void ReportAndExit(int errorFd, int status) {
    int error = errno;
    ssize_t ignored = write(errorFd, &error, sizeof error);
    (void)ignored;
    _exit(status);
}

// Runs in the grandchild: a clean signal state and no inherited files, then the program.
[[noreturn]] void ExecProgram(const char* program, char* const* argv, int errorFd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaults, nullptr);
    sigaction(SIGCHLD, &defaults, nullptr);
    // Every descriptor above stderr closes at exec; the error pipe already does.
    syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    execve(program, argv, environ);
    ReportAndExit(errorFd, 127);
}

}  // namespace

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

bool DetachedProcessStarter::Start(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    std::optional<std::string> program = FindProgram(arguments.front(), searchPath_);
    if (!program) return false;
    std::vector<std::string> owned = arguments;
    std::vector<char*> argv;
    for (std::string& argument : owned) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) return false;
    const pid_t middle = fork();
    if (middle < 0) {
        close(errorPipe[0]);
        close(errorPipe[1]);
        return false;
    }
    if (middle == 0) {
        close(errorPipe[0]);
        setsid();  // no terminal's signals reach the browser when the ticker's session ends
        const pid_t browser = fork();
        if (browser < 0) ReportAndExit(errorPipe[1], 1);
        if (browser == 0) ExecProgram(program->c_str(), argv.data(), errorPipe[1]);
        _exit(0);
    }
    close(errorPipe[1]);
    // End of file: the program is running (the pipe closed at its exec). An errno: it is not.
    int childError = 0;
    ssize_t got = 0;
    do {
        got = read(errorPipe[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    close(errorPipe[0]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return got == 0;
}

}  // namespace kestrane::linkout
