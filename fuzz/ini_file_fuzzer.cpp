// Fuzzes the INI reader. Input: the section up to the first line feed, the key up to
// the second, then the file. A value found is one line of the file.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrane/settings/ini_file.h"

namespace {

std::string_view TakeLine(std::string_view& input) {
    const size_t end = std::min(input.find('\n'), input.size());
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view section = TakeLine(input);
    const std::string_view key = TakeLine(input);
    const auto value = kestrane::settings::FindIniValue(input, section, key);
    if (value && (value->size() > input.size() || value->find('\n') != std::string::npos)) std::abort();
    return 0;
}
