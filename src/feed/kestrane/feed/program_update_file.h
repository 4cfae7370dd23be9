// A file that the self-update writes beside the program ("ticker.ex_", "ktrtemp.exe",
// and the updater's new program files).
//
// The bytes go to a new private file in the same directory (created exclusively,
// mode 0600, never through a link), which takes the file's name only once it is
// complete. A link planted at the name is replaced, not written through, and no
// reader ever finds half a file there. It does not decide what may be written.
#pragma once

#include <ctime>
#include <filesystem>
#include <string_view>

namespace kestrane::feed {

class ReplacingFile {
public:
    // Creates the private file beside path; IsOpen() says whether that worked.
    explicit ReplacingFile(std::filesystem::path path);
    // Removes the private file unless Commit() put it in place.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    bool Write(std::string_view bytes);
    // Mode 0755, for a program file.
    bool MakeExecutable();
    // The last-write time to give the file; the access time is left as it is.
    bool SetLastWriteTime(const timespec& time);
    // Closes the private file and renames it over path; false (nothing replaced)
    // when anything failed on the way.
    bool Commit();

private:
    std::filesystem::path path_;
    std::filesystem::path private_;
    int fd_ = -1;
    bool failed_ = false;
};

}  // namespace kestrane::feed
