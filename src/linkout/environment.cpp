// Capturing the process environment for the link-out's lookups.
#include "kestrane/linkout/environment.h"

#include <array>
#include <cstdlib>

namespace kestrane::linkout {

// Copies a fixed set of variables out of the process environment, so later lookups through Get do
// not see changes made to the process afterwards. Get answers an empty string for a name that is
// not stored, which makes unset and empty look alike.
Environment Environment::FromProcess() {
    static constexpr std::array<const char*, 13> Names = {
        "HOME",          "PATH",        "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
        "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP", "http_proxy", "HTTP_PROXY", "https_proxy",
        "HTTPS_PROXY",   "no_proxy",    "NO_PROXY"};
    Environment environment;
    for (const char* name : Names) {
        if (const char* value = std::getenv(name)) environment.Set(name, value);
    }
    return environment;
}

std::string Environment::Get(std::string_view name) const {
    auto found = values_.find(name);
    return found == values_.end() ? std::string() : found->second;
}

}  // namespace kestrane::linkout
