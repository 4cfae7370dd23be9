// A small INI reader with the lookup rules described in the header.
#include "kestrane/settings/ini_file.h"

#include "kestrane/base/ascii.h"
#include "kestrane/base/file_read.h"
#include "kestrane/base/trim.h"

namespace kestrane::settings {
namespace {

using base::EqualsNoCase;
using base::ReadFileStart;
using base::Trim;

std::string_view Unquote(std::string_view value) {
    // Removes one pair of equal quotes. The size check keeps a lone quote character, which is its
    // own front and back, from being taken for a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::optional<std::string> FindIniValue(std::string_view iniText, std::string_view section, std::string_view key) {
    bool inSection = false;
    while (!iniText.empty()) {
        const size_t end = iniText.find('\n');
        std::string_view line = iniText.substr(0, end);
        iniText = end == std::string_view::npos ? std::string_view() : iniText.substr(end + 1);
        // Trim removes only spaces and tabs, so the carriage return of a Windows line end has to
        // go first.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // For "[ Main ]" the bracket is at 7, so the 6 characters between are trimmed to
            // "Main". A header without a closing bracket ends the current section.
            inSection = close != std::string_view::npos && EqualsNoCase(Trim(line.substr(1, close - 1)), section);
            continue;
        }
        // Splits at the first equals sign, so a value may contain further ones.
        const size_t equals = line.find('=');
        if (!inSection || equals == std::string_view::npos) continue;
        if (EqualsNoCase(Trim(line.substr(0, equals)), key))
            return std::string(Unquote(Trim(line.substr(equals + 1))));
    }
    return std::nullopt;
}

std::string ReadIniText(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view defaultText, size_t maxLength) {
    std::optional<std::string> value;
    if (const auto text = ReadFileStart(file, MaxIniFileBytes)) value = FindIniValue(*text, section, key);
    // A key that is present with no text gives an empty string, not the default. The length limit
    // below applies to both.
    std::string result = value ? std::move(*value) : std::string(defaultText);
    if (result.size() > maxLength) result.resize(maxLength);
    return result;
}

}  // namespace kestrane::settings
