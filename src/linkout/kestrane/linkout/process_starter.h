// Starting the browser: an argument vector in, a process out, never a shell. The
// interface lets tests record what would be started; DetachedProcessStarter is the
// Linux one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::linkout {

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts arguments[0] with arguments[1..] and does not wait for it to end; false
    // when it could not be started.
    virtual bool Start(const std::vector<std::string>& arguments) = 0;
};

// The program that a command word names: a word with a "/" is itself (relative to the
// working directory); a bare name is looked up in the directories of searchPath,
// whose empty entries are skipped rather than taken as the working directory.
// nullopt when no executable file is found.
std::optional<std::string> FindProgram(std::string_view word, std::string_view searchPath);

// Starts the program as a grandchild (a double fork) in a session of its own: the
// middle process ends at once and is reaped here, so no zombie is left and no
// SIGCHLD handler is needed, and the browser outlives the ticker. Start returns once
// the program is running (or has failed to run); it never waits for it to end. The
// new program inherits the environment but none of the ticker's open files.
class DetachedProcessStarter final : public ProcessStarter {
public:
    explicit DetachedProcessStarter(std::string searchPath) : searchPath_(std::move(searchPath)) {}
    bool Start(const std::vector<std::string>& arguments) override;

private:
    std::string searchPath_;
};

}  // namespace kestrane::linkout
