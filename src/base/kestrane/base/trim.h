// Cutting blanks off the ends of a text. Which bytes count as blank is the
// caller's: a line of a file may end in "\r", a quoted field in '"'.
#pragma once

#include <string_view>

namespace kestrane::base {

inline constexpr std::string_view Blanks = " \t";

constexpr std::string_view TrimStart(std::string_view text, std::string_view blanks = Blanks) {
    const size_t first = text.find_first_not_of(blanks);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

constexpr std::string_view TrimEnd(std::string_view text, std::string_view blanks = Blanks) {
    const size_t last = text.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

constexpr std::string_view Trim(std::string_view text, std::string_view blanks = Blanks) {
    return TrimEnd(TrimStart(text, blanks), blanks);
}

}  // namespace kestrane::base
