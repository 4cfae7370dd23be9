// Writing a self-update file through a private file renamed into place.
#include "kestrane/feed/program_update_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace kestrane::feed {

ReplacingFile::ReplacingFile(std::filesystem::path path) : path_(std::move(path)) {
    // mkostemp creates with O_EXCL and mode 0600, under a name nobody could have
    // prepared, so nothing already there (a link included) is ever opened.
    std::string name = path_.string() + ".XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) private_ = name;
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) close(fd_);
    if (!private_.empty()) unlink(private_.c_str());
}

bool ReplacingFile::Write(std::string_view bytes) {
    while (IsOpen() && !failed_ && !bytes.empty()) {
        const ssize_t wrote = write(fd_, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) failed_ = true;
        else bytes.remove_prefix(size_t(wrote));
    }
    return IsOpen() && !failed_;
}

bool ReplacingFile::MakeExecutable() {
    if (!IsOpen() || fchmod(fd_, 0755) != 0) failed_ = true;
    return !failed_;
}

bool ReplacingFile::SetLastWriteTime(const timespec& time) {
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    if (!IsOpen() || futimens(fd_, times) != 0) failed_ = true;
    return !failed_;
}

bool ReplacingFile::Commit() {
    if (!IsOpen()) return false;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (failed_ || !closed || std::rename(private_.c_str(), path_.c_str()) != 0) return false;
    private_.clear();
    return true;
}

}  // namespace kestrane::feed
