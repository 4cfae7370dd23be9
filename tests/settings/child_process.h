// Running a piece of a test in a child process of its own, to write the hive from two
// processes at once or to kill one mid-write.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kestrane::testing {

// Runs work in a forked child, which exits with work's result (0 = success) and never
// returns into the test framework.
inline pid_t ForkChild(const std::function<int()>& work) {
    pid_t pid = fork();
    if (pid == 0) _exit(work());
    return pid;
}

// The child's exit code, or -1 when it did not exit normally.
inline int WaitChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace kestrane::testing
