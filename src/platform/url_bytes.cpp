// The bytes of a URL that the wire cannot carry, escaped, header text split into
// lines, and the URLs that go to the local service's socket; see http.h.
#include "kestrane/platform/http.h"

#include "kestrane/base/percent.h"

namespace kestrane::platform {

std::string EscapeUnsafeUrlBytes(std::string_view url) {
    return base::PercentEncode(url, base::IsVisibleAscii);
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
