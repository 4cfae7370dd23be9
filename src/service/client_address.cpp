// The client's address, through a trusted reverse proxy.
#include "kestrane/service/client_address.h"

#include <arpa/inet.h>

#include <algorithm>

namespace kestrane::service {
namespace {

// Decides which address counts as the client's and whether the client came over TLS, believing
// forwarded values only when the connected peer is in the proxy list. Both public functions ask
// Trusted first; ClientAddress then takes LastHop's text and keeps it only if inet_pton reads it
// as IPv4 or IPv6, else it returns the peer.
bool IsIpAddress(const std::string& text) {
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), bytes) == 1 || inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

std::string LastHop(std::string_view forwarded_for) {
    const std::size_t comma = forwarded_for.rfind(',');
    // From "a, b" this takes " b", trimmed below to "b". Entries further left were there before
    // the nearest proxy added its own.
    std::string_view hop = comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1);
    while (!hop.empty() && hop.front() == ' ') hop.remove_prefix(1);
    while (!hop.empty() && hop.back() == ' ') hop.remove_suffix(1);
    return std::string(hop.substr(0, 64));
}

bool Trusted(std::string_view peer, const std::vector<std::string>& trusted_proxies) {
    return std::find(trusted_proxies.begin(), trusted_proxies.end(), peer) != trusted_proxies.end();
}

}  // namespace

std::string ClientAddress(std::string_view peer, std::string_view forwarded_for,
                          const std::vector<std::string>& trusted_proxies) {
    if (!Trusted(peer, trusted_proxies) || forwarded_for.empty()) return std::string(peer);
    std::string client = LastHop(forwarded_for);
    return IsIpAddress(client) ? client : std::string(peer);
}

bool ForwardedOverTls(std::string_view peer, std::string_view forwarded_proto,
                      const std::vector<std::string>& trusted_proxies) {
    return Trusted(peer, trusted_proxies) && forwarded_proto == "https";
}

}  // namespace kestrane::service
