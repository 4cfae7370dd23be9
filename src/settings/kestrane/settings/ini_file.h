// Reading "sponsor.ini"-style files by the rules programs of this kind have always
// relied on: section names in square brackets, "key=value" lines, section and key
// matched without regard to letter case, blanks around key and value ignored, a
// value in matching quotes taken without them, the first match winning.
// A key that is absent yields the default; one present with an empty value yields
// an empty text. Texts are bytes; nothing assumes UTF-8.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::settings {

// Only this much of a file is read; a longer file is read as if it ended there.
inline constexpr size_t MaxIniFileBytes = 1 << 20;

// The value of key in section, or nullopt when the key is absent.
std::optional<std::string> FindIniValue(std::string_view iniText, std::string_view section, std::string_view key);

// The value, or defaultText when the file or key is absent; at most maxLength bytes.
std::string ReadIniText(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view defaultText, size_t maxLength);

}  // namespace kestrane::settings
