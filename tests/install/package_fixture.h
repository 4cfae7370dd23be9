// The package tests' fixture: the package of this build made afresh with CPack and
// unpacked with dpkg -x, and running commands with an environment of their own.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace kestrane::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A child process with its own environment, its output to a file, ended at the end.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const fs::path& output) {
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (std::string& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);
        std::vector<std::string> env = environment;
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawnp(&pid_, args.front().c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, or -1 when it did not exit normally.
    int Wait() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// This process's environment with the given entries added or replaced.
inline std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& change : changes) replaced = replaced || change.rfind(name, 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

struct RunResult {
    int status = -1;
    std::string output;
};

inline RunResult RunCommand(const std::vector<std::string>& argv, const fs::path& scratch,
              const std::vector<std::string>& changes = {}) {
    const fs::path output = scratch / "command.out";
    fs::remove(output);
    Process process(argv, Environment(changes), output);
    RunResult result;
    result.status = process.Wait();
    result.output = ReadFile(output);
    return result;
}

// A port that nothing listens on now: bound, read back and let go.
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Every entry under root with its type, mode, size and modification time.
inline std::map<std::string, std::string> Listing(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        entries[fs::relative(entry.path(), root).string()] =
            std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtime);
    }
    return entries;
}

// The package of this build, made afresh in a directory of the test's own.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const RunResult made =
            RunCommand({"cpack", "--config", std::string(KESTRANE_BUILD_DIR) + "/CPackConfig.cmake", "-B", (dir_ / "cpack")},
                dir_.Path());
        ASSERT_EQ(made.status, 0) << made.output;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_ / "cpack")) {
            if (entry.path().extension() == ".deb") deb_ = entry.path();
        }
        ASSERT_FALSE(deb_.empty()) << made.output;
        ASSERT_EQ(RunCommand({"dpkg-deb", "-x", deb_, Root()}, dir_.Path()).status, 0);
    }

    fs::path Root() const { return dir_ / "root"; }

    TempDir dir_;
    fs::path deb_;
};

}  // namespace kestrane::testing
