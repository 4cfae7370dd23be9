// Where the running program lives: the cache files, "sponsor.ini", the help page
// and the self-update files are kept beside the executable.
#pragma once

#include <string>

namespace kestrane::platform {

// The directory of the running executable, ending with "/".
std::string ProgramDirectory();

}  // namespace kestrane::platform
