// ClientAddress: whom a request comes from, for the login limits and the log.
//
// Behind a reverse proxy every connection comes from the proxy, so the address it
// names in X-Forwarded-For counts instead: the last entry, the one the proxy itself
// added, and only when the connection really comes from a proxy the configuration
// trusts. Anyone else could write any X-Forwarded-For they like.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrane::service {

std::string ClientAddress(std::string_view peer, std::string_view forwarded_for,
                          const std::vector<std::string>& trusted_proxies);

}  // namespace kestrane::service
