// The one-ticker lock: an flock on a file in the runtime directory.
#include "kestrane/platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace kestrane::platform {

namespace fs = std::filesystem;

namespace {

constexpr size_t MaxDisplayPart = 100;
constexpr std::chrono::milliseconds RetryInterval{20};

// A directory of ours that no one else may write into, made when missing; a link in
// its place is refused, so nobody can point the lock file elsewhere.
bool OwnPrivateDirectory(const fs::path& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 022) == 0;
}

int OpenLockFile(const fs::path& directory, std::string_view displayName) {
    if (!OwnPrivateDirectory(directory)) return -1;
    const fs::path file = directory / InstanceLockFileName(displayName);
    return open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

fs::path TickerRuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return fs::path(runtime) / "kestrane";
    return fs::path("/tmp") / ("kestrane-" + std::to_string(geteuid()));
}

std::string InstanceLockFileName(std::string_view displayName) {
    // The screen after the display number names a screen of the same server.
    if (const size_t colon = displayName.rfind(':'); colon != std::string_view::npos) {
        const size_t dot = displayName.find('.', colon);
        if (dot != std::string_view::npos) displayName = displayName.substr(0, dot);
    }
    std::string part(displayName.substr(0, MaxDisplayPart));
    for (char& c : part) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    }
    return "ticker-" + part + ".lock";
}

InstanceLock InstanceLock::Take(const fs::path& directory, std::string_view displayName,
                                std::chrono::milliseconds wait) {
    const int fd = OpenLockFile(directory, displayName);
    if (fd < 0) return InstanceLock(Outcome::Unavailable, -1);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLock(Outcome::Taken, fd);
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            close(fd);
            return InstanceLock(Outcome::HeldElsewhere, -1);
        }
        std::this_thread::sleep_for(RetryInterval);
    }
    close(fd);
    return InstanceLock(Outcome::Unavailable, -1);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : outcome_(other.outcome_), fd_(other.fd_) {
    other.fd_ = -1;
}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

}  // namespace kestrane::platform
