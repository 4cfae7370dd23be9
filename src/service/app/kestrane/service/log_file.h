// LogFile: the request log in a file of its own, which can be opened again by its
// name, so that a log moved aside (rotated) is followed by a fresh one.
//
// Writes go straight to the file, unbuffered, each as one write: a line is never
// split by the program. A failed write (a full disk) fails the stream's write, which
// LineWriter counts and clears.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace kestrane::service {

class LogFile {
public:
    // The file opened for appending (created when missing), or null with the reason in error.
    static std::unique_ptr<LogFile> Open(const std::filesystem::path& path, std::string& error);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens the file by its name again; later writes go there, also those of a write
    // already under way in another thread once it returns. False, with the reason in
    // error, when it cannot: writing then goes on to the file open before.
    bool Reopen(std::string& error);
    std::ostream& Stream() { return stream_; }

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(int fd) : fd_(fd) {}
    protected:
        std::streamsize xsputn(const char* bytes, std::streamsize count) override;
        int_type overflow(int_type c) override;
    private:
        int fd_;
    };

    LogFile(std::filesystem::path path, int fd);

    std::filesystem::path path_;
    int fd_;
    Buffer buffer_;
    std::ostream stream_;
};

}  // namespace kestrane::service
