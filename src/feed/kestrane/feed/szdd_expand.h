// Expanding an LZ-compressed program file (the SZDD format of the old COMPRESS.EXE).
//
// The compressed bytes are taken from memory, so what is expanded is exactly what was
// checked before. The expander reports success on a cut-off input, so the length
// written is held against the length the header announces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrane::feed {

// The expanded update, the ticker and its helper, is far below this; a header that
// announces more is refused unwritten.
inline constexpr uint64_t MaxExpandedBytes = 8u * 1024u * 1024u;

// Expands `compressed` into the file at `output` (replaced if present). Returns the
// length written, always the header's and never 0; nullopt, with no output file
// left, for anything that is not SZDD, a header that announces nothing or more
// than MaxExpandedBytes, data that ends early or is corrupt, or a failed write.
std::optional<uint64_t> ExpandSzdd(std::string_view compressed, const std::filesystem::path& output);

}  // namespace kestrane::feed
