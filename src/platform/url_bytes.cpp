// The bytes of a URL that the wire cannot carry, escaped; see http.h.
#include "kestrane/platform/http.h"

namespace kestrane::platform {

std::string EscapeUnsafeUrlBytes(std::string_view url) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(url.size());
    for (const char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b > ' ' && b < 0x7F) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += Hex[b >> 4];
            escaped += Hex[b & 0x0F];
        }
    }
    return escaped;
}

}  // namespace kestrane::platform
