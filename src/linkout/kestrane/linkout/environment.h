// The environment variables that the link-out reads (the freedesktop directories and
// the proxy variables), captured as a value so that lookups can be tested with any
// environment and never depend on the test process's own.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kestrane::linkout {

class Environment {
public:
    // The variables this library reads, as the running process has them.
    static Environment FromProcess();

    void Set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }
    // Empty when the variable is unset; an empty value counts as unset, as the
    // freedesktop directory rules and the proxy variables both treat it.
    std::string Get(std::string_view name) const;

private:
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace kestrane::linkout
