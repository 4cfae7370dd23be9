// The files the feed step keeps beside the program ("News.Dat", "Sponsor.Dat") and
// the small files it reads: whole files as bytes, bounded on reading and replaced
// in one step on writing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::feed {

// At most maxBytes of the file; nullopt when it cannot be opened or read, or is not
// a regular file (a named pipe, a device, a directory): reading never waits for a
// writer.
std::optional<std::string> ReadCacheFile(const std::filesystem::path& file, size_t maxBytes);

// Writes bytes to a temporary file beside `file` and renames it over `file`, so a
// crash leaves the old file or the new one, never half of one. false on failure.
bool WriteCacheFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace kestrane::feed
