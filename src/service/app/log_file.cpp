// The request log's file, reopened by name.
#include "kestrane/service/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrane::service {
namespace {

// Appending makes the kernel place each write at the file's current end, also when another process
// writes to it. A new file gets mode 0640 less the umask.
int OpenForAppending(const std::filesystem::path& path, std::string& error) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) error = "cannot open the log " + path.string() + ": " + std::strerror(errno);
    return fd;
}

}  // namespace

// On failure the result is null and error says why; otherwise the LogFile owns the descriptor
// until its destructor closes it.
std::unique_ptr<LogFile> LogFile::Open(const std::filesystem::path& path, std::string& error) {
    int fd = OpenForAppending(path, error);
    if (fd < 0) return nullptr;
    return std::unique_ptr<LogFile>(new LogFile(path, fd));
}

LogFile::LogFile(std::filesystem::path path, int fd)
    : path_(std::move(path)), fd_(fd), buffer_(fd), stream_(&buffer_) {}

LogFile::~LogFile() { close(fd_); }

// The new file takes the old one's descriptor number, so that a writer never sees
// a descriptor that has gone.
bool LogFile::Reopen(std::string& error) {
    int fresh = OpenForAppending(path_, error);
    if (fresh < 0) return false;
    // dup3 closes the old file and puts the new one at fd_ in one step, so buffer_ needs no
    // change.
    bool moved = dup3(fresh, fd_, O_CLOEXEC) == fd_;
    // The message is made before close, which could change errno.
    if (!moved) error = "cannot reopen the log " + path_.string() + ": " + std::strerror(errno);
    close(fresh);
    return moved;
}

// Writes straight to the descriptor, going on after a partial write or a signal. A short count
// tells the stream of the failure.
std::streamsize LogFile::Buffer::xsputn(const char* bytes, std::streamsize count) {
    std::streamsize written = 0;
    while (written < count) {
        ssize_t done = write(fd_, bytes + written, static_cast<std::size_t>(count - written));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        written += done;
    }
    return written;
}

LogFile::Buffer::int_type LogFile::Buffer::overflow(int_type c) {
    // Eof means there is no character to write, which counts as success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

}  // namespace kestrane::service
