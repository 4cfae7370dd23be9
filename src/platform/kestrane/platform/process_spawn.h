// Starting another program directly from an argument vector, never through a shell,
// so no character of a path or an argument can change what is run.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::platform {

// Starts `program` (a path) with the given arguments (argv[1..]) in a session of its
// own, with a clean signal state, none of our open files and the normal scheduling
// class and nice value (as far as this process may restore them), whatever the
// calling thread runs at; the environment is inherited. Returns once the program runs, or false when it could not be started
// (a missing or non-executable file included). The program is not waited for: a
// thread of ours reaps it when it ends, so no zombie is left behind, and it outlives us.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments);

// As SpawnDetached, but the caller is given the program's pid (or -1) and waits for
// it (waitpid) itself.
pid_t SpawnInSession(const std::string& program, const std::vector<std::string>& arguments);

// Starts `program` (a path, no arguments) with `channel` as its stdin and stdout,
// our stderr and environment, a clean signal state and none of our other files, in
// our session and at the calling thread's scheduling. Returns its pid, which the
// caller waits for, or -1 with the reason (an errno value) in `error`.
pid_t SpawnAttached(const std::string& program, int channel, int& error);

// The program that a command word names: a word with a "/" is itself (relative to the
// working directory); a bare name is looked up in the directories of searchPath
// ("/usr/local/bin:/usr/bin:/bin" when empty), whose empty entries are skipped rather
// than taken as the working directory. nullopt when no executable file is found.
std::optional<std::string> FindProgram(std::string_view word, std::string_view searchPath);

}  // namespace kestrane::platform
