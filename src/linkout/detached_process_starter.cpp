// The browser is started through the platform's spawn: an argument vector, no shell.
#include "kestrane/linkout/process_starter.h"
#include "kestrane/platform/process_spawn.h"

namespace kestrane::linkout {

bool DetachedProcessStarter::Start(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    std::optional<std::string> program = platform::FindProgram(arguments.front(), searchPath_);
    if (!program) return false;
    return platform::SpawnDetached(*program, {arguments.begin() + 1, arguments.end()});
}

}  // namespace kestrane::linkout
