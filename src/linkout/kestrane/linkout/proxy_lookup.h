// FindProxy: the HTTP proxy that the update cycle and the program update use, as
// "host:port".
//
// When the hive holds the Netscape Navigator proxy key, its rules decide alone: a
// manual proxy with a host, and only while the default browser's command names
// NETSCAPE. Otherwise the standard proxy environment: https_proxy (HTTPS_PROXY) for an
// https request, http_proxy (HTTP_PROXY) for an http one, none for a host that no_proxy
// (NO_PROXY) lists. Read afresh at every call, kept nowhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kestrane/linkout/environment.h"

namespace kestrane::platform {
class Hive;
}

namespace kestrane::linkout {

inline constexpr std::string_view NetscapeProxyKey =
    "HKEY_USERS\\.Default\\Software\\Netscape\\Netscape Navigator\\Proxy Information";

// Room of the proxy field for the host; a longer host is no proxy.
inline constexpr size_t MaxProxyHostLength = 259;
// What an environment proxy without a port gets, as the HTTP library would give it.
inline constexpr unsigned DefaultProxyPort = 1080;

// The proxy for requests to requestUrl, or nullopt when there is none. hive may be null.
std::optional<std::string> FindProxy(platform::Hive* hive, const Environment& environment, std::string_view requestUrl);

// "host:port" from a proxy variable ("http://proxy:3128/", "proxy:3128", "proxy").
// User information is kept before the host ("user:secret@proxy:3128"): without it
// every request would be refused by the proxy. A value with a scheme other than
// http ("socks5://...", "https://...") is returned whole, so the HTTP library speaks
// that protocol. nullopt when the value names no usable proxy.
std::optional<std::string> ProxyFromVariable(std::string_view value);

// Whether `host` is one that a no_proxy list exempts: "*", the host itself, or a
// domain it lies in ("example.com" and ".example.com" both cover "a.example.com").
bool HostBypassesProxy(std::string_view host, std::string_view noProxy);

}  // namespace kestrane::linkout
