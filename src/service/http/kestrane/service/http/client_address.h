// ClientAddress and ForwardedOverTls: whom a request comes from (for the login limits
// and the log) and whether it reached us over TLS (for the session cookie and links).
//
// Behind a reverse proxy every connection comes from the proxy, so what it says counts
// instead: the address it names last in X-Forwarded-For (the entry it added itself)
// and the scheme it names in X-Forwarded-Proto, and only when the connection really
// comes from a proxy the configuration trusts. Anyone else could write anything there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrane::service {

// An IPv4 or IPv6 address in numbers, as a trusted proxy must be given.
bool IsNumericAddress(std::string_view text);

// Whether peer is one of the trusted proxies (in any of an address's forms).
bool IsTrustedProxy(std::string_view peer, const std::vector<std::string>& trustedProxies);

std::string ClientAddress(std::string_view peer, std::string_view forwarded_for,
                          const std::vector<std::string>& trustedProxies);

bool ForwardedOverTls(std::string_view peer, std::string_view forwarded_proto,
                      const std::vector<std::string>& trustedProxies);

}  // namespace kestrane::service
