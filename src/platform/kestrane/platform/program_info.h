// --help and --version, answered alike by every program before it does anything
// else: a request for them never opens a display, a file or a running ticker.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::platform {

// The last component of the name the program was started by ("kestrane-service"
// installed, "ticker-service" in a build tree); fallback when there is none.
std::string InvokedName(const char* argv0, std::string_view fallback);

// When the first argument is "--help" or "--version": writes the help text (with
// every "buildName" in it replaced by the invoked name) or "NAME VERSION" to
// stdout and returns the exit status, 0 (1 when stdout cannot be written).
// Otherwise nullopt, and the program goes on.
std::optional<int> AnswerInformationRequest(int argc, char** argv, std::string_view buildName, std::string_view help);

}  // namespace kestrane::platform
