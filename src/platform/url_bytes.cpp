// The bytes of a URL that the wire cannot carry, escaped, header text split into
// lines, and the URLs that go to the local service's socket; see http.h.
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

bool GoesToLocalService(const HttpSessionOptions& options, std::string_view url) {
    const std::string_view origin = options.localServiceOrigin;
    if (origin.empty() || options.localServiceSocket.empty() || !url.starts_with(origin)) return false;
    const std::string_view rest = url.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::vector<std::string> SplitHeaderLines(std::string_view headers) {
    std::vector<std::string> lines;
    while (!headers.empty()) {
        const size_t end = headers.find_first_of("\r\n");
        const std::string_view line = headers.substr(0, end);
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        headers.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace kestrane::platform
