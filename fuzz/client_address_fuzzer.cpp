// Fuzzes the service's reading of X-Forwarded-For: from a trusted proxy the client is
// the proxy itself or a numeric address the header names; from anyone else the header
// changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/service/http/client_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrane::service;
    const std::string_view forwardedFor(reinterpret_cast<const char*>(data), size);
    static const std::vector<std::string> trusted = {"127.0.0.1", "::1"};

    const std::string client = ClientAddress("127.0.0.1", forwardedFor, trusted);
    if (client != "127.0.0.1" && (!IsNumericAddress(client) || forwardedFor.find(client) == std::string_view::npos))
        std::abort();
    if (ClientAddress("192.0.2.7", forwardedFor, trusted) != "192.0.2.7") std::abort();
    if (ForwardedOverTls("192.0.2.7", forwardedFor, trusted)) std::abort();
    return 0;
}
