// Reading a small file whole, with a bound on what is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrane::base {

// The first `maxBytes` bytes of `file` (all of it when shorter); nullopt when it
// cannot be opened.
std::optional<std::string> ReadFileStart(const std::filesystem::path& file, size_t maxBytes);

// All of `file`; nullopt when it is no regular file, cannot be read or is larger
// than `limit`.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::uintmax_t limit);

}  // namespace kestrane::base
