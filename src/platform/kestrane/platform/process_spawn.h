// Starting another program directly from an argument vector, never through a shell,
// so no character of a path or an argument can change what is run.
#pragma once

#include <string>
#include <vector>

namespace kestrane::platform {

// Starts `program` (a full path) with the given arguments (argv[1..]); the child
// inherits the environment. Returns false when the process could not be started.
// The new process is not waited for.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace kestrane::platform
