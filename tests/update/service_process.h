// Programs that update tests run: a script to its end, and a real ticker-service on
// a free loopback port.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Starts child programs with posix_spawn and this process's environment, in two ways. RunToEnd
// blocks until its child ends and gives the exit code, while ServiceProcess keeps its child
// running as long as the object lives. The service chooses its own port, so the constructor learns
// it by polling the child's log for the line that announces it, and Port and Host rest on that
// number.
extern char** environ;

namespace kestrane::testing {

using namespace std::chrono_literals;

// Runs a program to its end; its exit code, or -1. Output goes to `log`.
inline int RunToEnd(std::vector<std::string> arguments, const std::filesystem::path& log) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Appends, so the output of several runs gathers in one log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must follow the open: standard error becomes a copy of descriptor 1, which by then is the
    // log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: after a failed start `child` may still be 0, and waitpid(0) would wait
    // for any child in the process group. A child ended by a signal also gives -1.
    if (started != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// ticker-service on a free loopback port with the given config; stopped at the end.
class ServiceProcess {
public:
    ServiceProcess(const std::filesystem::path& config, const std::filesystem::path& log) {
        std::vector<std::string> arguments = {std::string(KESTRANE_BIN_DIR) + "/ticker-service", "--config",
                                              config.string(), "--listen", "127.0.0.1", "--port", "0"};
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Emptied at each start, so a port announced by an earlier run cannot be taken for this
        // one's.
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        const std::string marker = "listening on 127.0.0.1:";
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // After a failed start or 30 seconds without the marker, port_ stays 0, which callers test
        // for.
        while (pid_ > 0 && port_ == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);)
                if (const size_t at = line.find(marker); at != std::string::npos)
                    port_ = std::atoi(line.c_str() + at + marker.size());
        }
    }
    ~ServiceProcess() {
        // kill(0) would signal the whole process group, this test included.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // A copy would stop and wait for the same child a second time.
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    int Port() const { return port_; }
    std::string Host() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace kestrane::testing
