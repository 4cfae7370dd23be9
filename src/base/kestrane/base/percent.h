// Percent-encoding ("%XX", upper-case hex). Which bytes stay as they are differs
// by use (a URL's unsafe bytes, a query value, a file URI), so the caller names
// them.
#pragma once

#include <string>
#include <string_view>

namespace kestrane::base {

inline void AppendPercentEscape(std::string& out, unsigned char byte) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    out += '%';
    out += Hex[byte >> 4];
    out += Hex[byte & 0x0F];
}

// The bytes a URL can carry as they are: printable ASCII, no space.
constexpr bool IsVisibleAscii(unsigned char byte) { return byte > 0x20 && byte < 0x7F; }

// RFC 3986's unreserved bytes: letters, digits, '-', '.', '_' and '~'.
constexpr bool IsUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// `text` with every byte for which `plain(byte)` is false written as "%XX".
template <class Plain>
std::string PercentEncode(std::string_view text, Plain plain, std::string out = {}) {
    out.reserve(out.size() + text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (plain(byte)) out += c;
        else AppendPercentEscape(out, byte);
    }
    return out;
}

// The query form of a user id or password: each space becomes "+", nothing else
// changes.
inline std::string QueryForm(std::string text) {
    for (char& c : text)
        if (c == ' ') c = '+';
    return text;
}

}  // namespace kestrane::base
