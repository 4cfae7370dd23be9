// Starting the browser: an argument vector in, a process out, never a shell. The
// interface lets tests record what would be started; DetachedProcessStarter is the
// Linux one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::linkout {

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts arguments[0] with arguments[1..] and does not wait for it to end; false
    // when it could not be started.
    virtual bool Start(const std::vector<std::string>& arguments) = 0;
};

// Starts the program that arguments[0] names (looked up in searchPath as
// platform::FindProgram does) through the platform's detached spawn: a session of its
// own, none of our open files, reaped when it ends, outliving the ticker. Start
// returns once the program runs (or has failed to); it never waits for it to end.
class DetachedProcessStarter final : public ProcessStarter {
public:
    explicit DetachedProcessStarter(std::string searchPath) : searchPath_(std::move(searchPath)) {}
    bool Start(const std::vector<std::string>& arguments) override;

private:
    std::string searchPath_;
};

}  // namespace kestrane::linkout
