// The lock that keeps one ticker per user and X display. The running ticker holds
// an flock on a file in the user's runtime directory named after the display; of any
// number of starts at the same moment exactly one takes it, and the others give way
// as to a ticker that will not close. The kernel drops the lock with its process, so
// a ticker that crashed or was killed never holds up the next start.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane::platform {

// $XDG_RUNTIME_DIR/kestrane when XDG_RUNTIME_DIR is an absolute path, else
// /tmp/kestrane-<uid>.
std::filesystem::path TickerRuntimeDirectory();

// "ticker-<display>.lock": the display's host and number without the screen
// (":0.0" and ":0" are one display), every byte outside [A-Za-z0-9_-] as "_".
std::string InstanceLockFileName(std::string_view displayName);

class InstanceLock {
public:
    enum class Outcome {
        Taken,         // this process holds the lock
        HeldElsewhere, // another ticker holds it
        Unavailable,   // no lock file could be made; nothing is decided
    };

    // Tries for the lock until `wait` has passed (polling, never blocking), so a
    // ticker that was just asked to close has time to let go of it. The directory
    // is made owner-only when missing; an existing one must be a directory of this
    // user that nobody else may write.
    static InstanceLock Take(const std::filesystem::path& directory, std::string_view displayName,
                             std::chrono::milliseconds wait);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&&) = delete;
    ~InstanceLock();

    Outcome outcome() const { return outcome_; }
    // Lets go of the lock at once (a closing ticker, before it waits for its threads).
    void Release();

private:
    InstanceLock(Outcome outcome, int fd) : outcome_(outcome), fd_(fd) {}

    Outcome outcome_;
    int fd_;
};

}  // namespace kestrane::platform
