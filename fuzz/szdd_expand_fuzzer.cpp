// Fuzzes SZDD expansion: any bytes either expand to exactly the length the header
// announces, within MaxExpandedBytes, or leave no output file.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "kestrane/feed/szdd_expand.h"

namespace {

// One private directory for the whole run, removed at exit.
struct PrivateDirectory {
    PrivateDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "szdd-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~PrivateDirectory() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

const std::filesystem::path& OutputFile() {
    static const PrivateDirectory directory;
    static const std::filesystem::path file = directory.path / "ktrtemp.exe";
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrane::feed;
    const std::filesystem::path& output = OutputFile();
    const auto written = ExpandSzdd(std::string_view(reinterpret_cast<const char*>(data), size), output);
    std::error_code error;
    if (!written) {
        if (std::filesystem::exists(std::filesystem::symlink_status(output))) std::abort();
        return 0;
    }
    if (*written == 0 || *written > MaxExpandedBytes || std::filesystem::file_size(output, error) != *written)
        std::abort();
    std::filesystem::remove(output);
    return 0;
}
