// --help and --version; see program_info.h.
#include "kestrane/platform/program_info.h"

#include <cstdio>

#include "kestrane/build_settings.h"

namespace kestrane::platform {

namespace {

// Answers --help and --version on stdout under the name the program was invoked by.
// AnswerInformationRequest looks at the first argument only and returns an exit code, or nothing
// when the program should run on. Replaced puts the invoked name into the help text; an empty
// search text leaves it unchanged.
std::string Replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    for (size_t at = 0;;) {
        const size_t found = from.empty() ? std::string_view::npos : text.find(from, at);
        // Without a match the count is npos - at, which substr cuts to the rest of the text.
        out += text.substr(at, found - at);
        if (found == std::string_view::npos) return out;
        out += to;
        at = found + from.size();
    }
}

int WriteAll(const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // Flushing brings out write errors that buffering hid from fwrite, such as a full disk.
    return std::fflush(stdout) == 0 && written ? 0 : 1;
}

}  // namespace

std::string InvokedName(const char* argv0, std::string_view fallback) {
    std::string_view name = argv0 ? argv0 : "";
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return std::string(name.empty() ? fallback : name);
}

std::optional<int> AnswerInformationRequest(int argc, char** argv, std::string_view buildName, std::string_view help) {
    if (argc < 2) return std::nullopt;
    const std::string_view request = argv[1];
    const std::string name = InvokedName(argv[0], buildName);
    if (request == "--help") return WriteAll(Replaced(help, buildName, name));
    if (request == "--version") return WriteAll(name + " " + std::string(build::Version) + "\n");
    return std::nullopt;
}

}  // namespace kestrane::platform
