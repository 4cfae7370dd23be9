#include "kestrane/platform/program_directory.h"

#include <filesystem>
#include <system_error>

namespace kestrane::platform {

std::string ProgramDirectory() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "./";
    std::string dir = exe.parent_path().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace kestrane::platform
