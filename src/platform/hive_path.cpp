// Where the hive file of the current user lives.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "kestrane/platform/hive.h"

namespace kestrane::platform {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::filesystem::path HomeDirectory() {
    std::string home = Environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return ".";
}

}  // namespace

std::filesystem::path DefaultHivePath() {
    std::string overridden = Environment("TICKER_REGISTRY");
    if (!overridden.empty()) return overridden;
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
    std::filesystem::path config = Environment("XDG_CONFIG_HOME");
    if (config.empty() || config.is_relative()) config = HomeDirectory() / ".config";
    return config / "kestrane" / "registry.sqlite";
}

}  // namespace kestrane::platform
