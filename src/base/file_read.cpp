// Bounded whole-file reads.
#include "kestrane/base/file_read.h"

#include <fstream>

namespace kestrane::base {

// The buffer takes its full `maxBytes` before reading. A file shorter than that makes `read` fail,
// which is no error here: `gcount` still says how many bytes came, and the text is cut to them.
std::optional<std::string> ReadFileStart(const std::filesystem::path& file, size_t maxBytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(maxBytes, '\0');
    in.read(bytes.data(), std::streamsize(maxBytes));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::uintmax_t limit) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > limit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string bytes(size, '\0');
    // A file that shrank since its size was taken, or that did not open, fails here. An empty file
    // reads zero bytes and gives an empty string, not nullopt.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
}

}  // namespace kestrane::base
