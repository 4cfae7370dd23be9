// Moving a broken hive file out of the way without losing it.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "kestrane/platform/hive.h"

namespace kestrane::platform {

namespace fs = std::filesystem;

namespace {

constexpr int MaxNameTries = 100;

std::string Stamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Renames without ever replacing `to`; where the file system cannot promise that in
// one step, a hard link and an unlink do the same.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(from.c_str(), to.c_str()) != 0) return false;
    return unlink(from.c_str()) == 0;
}

}  // namespace

fs::path SetAsideBrokenHive(const fs::path& file, std::chrono::system_clock::time_point now) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error))) return {};
    const std::string base = file.string() + ".broken-" + Stamp(now);
    for (int attempt = 1; attempt <= MaxNameTries; ++attempt) {
        const fs::path aside = attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
        if (!RenameNoReplace(file, aside)) {
            if (errno == EEXIST) continue;
            return {};
        }
        // A journal left under the old name would be played into the fresh hive.
        for (const char* suffix : {"-wal", "-shm"}) {
            const fs::path companion = file.string() + suffix;
            if (!fs::exists(fs::symlink_status(companion, error))) continue;
            if (!RenameNoReplace(companion, aside.string() + suffix)) unlink(companion.c_str());
        }
        return aside;
    }
    return {};
}

}  // namespace kestrane::platform
