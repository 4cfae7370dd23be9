// posix_spawn of a program with an argument vector; no shell is involved.
#include "kestrane/platform/process_spawn.h"

#include <spawn.h>
#include <sys/types.h>

extern char** environ;

namespace kestrane::platform {

bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A new process group keeps the child alive when the parent's terminal group
    // is signalled as the old instance goes away.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    int result = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return result == 0;
}

}  // namespace kestrane::platform
