// An HTTP session for update tests against a loopback server: one try, short bounds,
// so a test that goes wrong fails in seconds instead of the program's minutes.
#pragma once

#include <chrono>
#include <memory>

#include "kestrane/platform/http.h"

namespace kestrane::testing {

inline std::unique_ptr<platform::HttpSession> ShortSession() {
    using namespace std::chrono_literals;
    platform::HttpSessionOptions options;
    options.connectTimeout = 2000ms;
    options.connectRetries = 0;
    options.stallTimeout = 2s;
    options.transferTimeout = 5000ms;
    return platform::OpenHttpSession(options);
}

}  // namespace kestrane::testing
