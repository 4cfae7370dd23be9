// The client's address, through a trusted reverse proxy.
#include "kestrane/service/http/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <optional>

namespace kestrane::service {
namespace {

// An address as 16 bytes, IPv4 as IPv4-mapped IPv6, so that each address has one form.
std::optional<std::array<unsigned char, 16>> Canonical(std::string_view text) {
    if (text.size() > INET6_ADDRSTRLEN) return std::nullopt;
    // inet_pton needs a zero-ended string, which a string_view need not be; the length test above
    // keeps this copy short.
    const std::string zero_ended(text);
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, zero_ended.c_str(), bytes.data()) == 1) return bytes;
    // An IPv4 address fills bytes 12 to 15, behind ten zeros and two 0xFF bytes. Its "::ffff:"
    // IPv6 spelling gives the same 16 bytes, so both spellings compare equal.
    bytes[10] = bytes[11] = 0xFF;
    if (inet_pton(AF_INET, zero_ended.c_str(), bytes.data() + 12) == 1) return bytes;
    return std::nullopt;
}

std::string LastHop(std::string_view forwarded_for) {
    const std::size_t comma = forwarded_for.rfind(',');
    std::string_view hop = comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1);
    while (!hop.empty() && hop.front() == ' ') hop.remove_prefix(1);
    while (!hop.empty() && hop.back() == ' ') hop.remove_suffix(1);
    return std::string(hop.substr(0, 64));
}

bool Trusted(std::string_view peer, const std::vector<std::string>& trustedProxies) {
    const auto address = Canonical(peer);
    // The peer must parse first: two failed parses are both nullopt and compare equal, so an
    // unreadable peer would otherwise match an unreadable list entry.
    return address && std::any_of(trustedProxies.begin(), trustedProxies.end(),
                                  [&](const std::string& proxy) { return Canonical(proxy) == address; });
}

}  // namespace

bool IsNumericAddress(std::string_view text) { return Canonical(text).has_value(); }

bool IsTrustedProxy(std::string_view peer, const std::vector<std::string>& trustedProxies) {
    return Trusted(peer, trustedProxies);
}

std::string ClientAddress(std::string_view peer, std::string_view forwarded_for,
                          const std::vector<std::string>& trustedProxies) {
    if (!Trusted(peer, trustedProxies) || forwarded_for.empty()) return std::string(peer);
    // Only the last entry counts, the one the connected proxy added; if it is empty or not
    // numeric, the peer's address is used.
    std::string client = LastHop(forwarded_for);
    return IsNumericAddress(client) ? client : std::string(peer);
}

bool ForwardedOverTls(std::string_view peer, std::string_view forwarded_proto,
                      const std::vector<std::string>& trustedProxies) {
    // The value is believed only from a listed proxy, and only as exactly "https" in lower case.
    return Trusted(peer, trustedProxies) && forwarded_proto == "https";
}

}  // namespace kestrane::service
