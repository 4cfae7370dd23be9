// The package tests' fixture: the package that scripts/package built for the tests
// (ctest's fixture package_build), unpacked with dpkg -x, and running commands with
// an environment of their own.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
    // Standard error goes to `errors`, or with the output when that is empty.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const fs::path& output, const fs::path& errors = {}) {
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
        if (errors.empty()) {
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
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
    std::string errors;  // only when asked for apart from the output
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

// Standard output and standard error apart.
inline RunResult RunSeparately(const std::vector<std::string>& argv, const fs::path& scratch,
                               const std::vector<std::string>& changes = {}) {
    const fs::path output = scratch / "command.out";
    const fs::path errors = scratch / "command.err";
    fs::remove(output);
    Process process(argv, Environment(changes), output, errors);
    RunResult result;
    result.status = process.Wait();
    result.output = ReadFile(output);
    result.errors = ReadFile(errors);
    return result;
}

// This process's environment without the given variables.
inline std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names) {
    std::vector<std::string> env;
    for (const std::string& entry : Environment({})) {
        bool dropped = false;
        for (const std::string& name : names) dropped = dropped || entry.rfind(name + "=", 0) == 0;
        if (!dropped) env.push_back(entry);
    }
    return env;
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

// The packages scripts/package made for the tests, the program's ("kestrane-ticker")
// and its debug symbols' ("kestrane-ticker-dbgsym"), of whatever version; empty when
// there is not exactly one.
inline fs::path BuiltPackage(std::string_view name, const fs::path& dir = KESTRANE_PACKAGE_DIR) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with(std::string(name) + "_") && file.ends_with("_amd64.deb")) found.push_back(entry.path());
    }
    return found.size() == 1 ? found.front() : fs::path();
}

// The program's package, unpacked in a directory of the test's own.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        deb_ = BuiltPackage("kestrane-ticker");
        ASSERT_TRUE(fs::is_regular_file(deb_)) << deb_ << ": the fixture package_build makes it";
        const RunResult unpacked = RunCommand({"dpkg-deb", "-x", deb_, Root()}, dir_.Path());
        ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    }

    fs::path Root() const { return dir_ / "root"; }

    TempDir dir_;
    fs::path deb_;
};

}  // namespace kestrane::testing
