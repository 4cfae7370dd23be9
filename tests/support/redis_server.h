// A Redis server of the test's own: on a Unix socket in a temporary directory, with no
// TCP port and nothing saved to disk, stopped at the end (or when the test says).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace kestrane::testing {

class RedisServer {
public:
    RedisServer() {
        socket_ = (dir_.Path() / "redis.sock").string();
        const std::string dir = dir_.Path().string();
        pid_ = fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execlp("redis-server", "redis-server", "--port", "0", "--unixsocket", socket_.c_str(), "--unixsocketperm",
                   "700", "--save", "", "--appendonly", "no", "--dir", dir.c_str(), "--daemonize", "no", "--loglevel",
                   "warning", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             !std::filesystem::exists(socket_) && std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        }
        started_ = std::filesystem::exists(socket_);
    }
    ~RedisServer() { Stop(); }
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool Started() const { return started_; }
    std::string Url() const { return "redis+unix://" + socket_; }

private:
    TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
    bool started_ = false;
};

}  // namespace kestrane::testing
