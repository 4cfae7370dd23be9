// Whole-file reads and atomic replacement of the cache files.
#include "kestrane/feed/cache_file.h"

#include <fstream>
#include <random>
#include <system_error>

namespace kestrane::feed {

std::optional<std::string> ReadCacheFile(const std::filesystem::path& file, size_t maxBytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(maxBytes, '\0');
    in.read(bytes.data(), std::streamsize(maxBytes));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

bool WriteCacheFile(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::path temporary = file;
    temporary += "." + std::to_string(std::random_device{}()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (!error) return true;
    std::filesystem::remove(temporary, error);
    return false;
}

}  // namespace kestrane::feed
