// The proxy from the hive's Netscape Navigator settings or the proxy environment.
#include "kestrane/linkout/proxy_lookup.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "kestrane/base/ascii.h"
#include "kestrane/base/trim.h"
#include "kestrane/linkout/browser_command.h"
#include "kestrane/platform/hive.h"

namespace kestrane::linkout {
namespace {

std::string Lower(std::string_view text) { return base::AsciiLower(text); }
std::string Upper(std::string_view text) { return base::AsciiUpper(text); }
std::string_view Trim(std::string_view text) { return base::Trim(text, " \t\n\v\f\r"); }

// The four bytes are read lowest first, whatever the machine's byte order: 38 0C 00 00 (hex) is 56
// + 12 * 256 = 3128. Another type or size counts as no value.
std::optional<uint32_t> HiveDword(platform::Hive& hive, std::string_view name) {
    std::optional<platform::HiveValue> value = hive.QueryValue(NetscapeProxyKey, name);
    if (!value || value->type != platform::ValueType::Dword || value->data.size() != 4) return std::nullopt;
    uint32_t number = 0;
    for (size_t i = 0; i < 4; ++i) number |= uint32_t(value->data[i]) << (8 * i);
    return number;
}

std::optional<std::string> HiveText(platform::Hive& hive, std::string_view name) {
    std::optional<platform::HiveValue> value = hive.QueryValue(NetscapeProxyKey, name);
    if (!value || value->type != platform::ValueType::Sz) return std::nullopt;
    // Stored text may carry a terminating NUL; everything from the first one on is dropped, or
    // else it would end up inside "host:port". Without a NUL, find gives npos and the full size
    // stays.
    std::string text(value->data.begin(), value->data.end());
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

std::optional<std::string> NetscapeProxy(platform::Hive& hive, const Environment& environment) {
    // Matched in upper case anywhere in the command text, so a directory name in the path counts
    // as well.
    if (Upper(BrowserCommand(&hive, environment).text).find("NETSCAPE") == std::string::npos) return std::nullopt;
    // A missing value compares unequal to 1 too, so it also means no proxy.
    if (HiveDword(hive, "Proxy Type") != 1u) return std::nullopt;  // 1: manual configuration
    std::optional<std::string> host = HiveText(hive, "HTTP_Proxy");
    std::optional<uint32_t> port = HiveDword(hive, "http_ProxyPort");
    // The port has no default here, unlike in ProxyFromVariable: a host without one is no proxy.
    if (!host || host->empty() || host->size() > MaxProxyHostLength || !port) return std::nullopt;
    return *host + ":" + std::to_string(*port);
}

// The host of an http or https URL, lower case; IPv6 addresses keep their brackets.
std::string UrlHost(std::string_view url) {
    size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') return Lower(rest.substr(0, rest.find(']') + 1));
    return Lower(rest.substr(0, rest.find(':')));
}

// Rejects blanks, control characters and bytes beyond ASCII, whether char is signed (negative, so
// below ' ') or unsigned (above 0x7F).
bool IsHostText(std::string_view host) {
    return !host.empty() && host.size() <= MaxProxyHostLength &&
           std::all_of(host.begin(), host.end(), [](char c) { return c > ' ' && c < 0x7F && c != '/' && c != '@'; });
}

// The lower-case name wins. Environment::Get gives an empty string for an unset variable, so one
// that is set but empty also yields to the upper-case name.
std::string FirstSet(const Environment& environment, const char* lower, const char* upper) {
    std::string value = environment.Get(lower);
    return value.empty() ? environment.Get(upper) : value;
}

}  // namespace

std::optional<std::string> ProxyFromVariable(std::string_view value) {
    value = Trim(value);
    if (size_t scheme = value.find("://"); scheme != std::string_view::npos) {
        // Another scheme needs at least one character after "://"; the rest of such a value is not
        // checked.
        if (Lower(value.substr(0, scheme)) != "http") return value.size() > scheme + 3 ? std::optional(std::string(value)) : std::nullopt;
        value.remove_prefix(scheme + 3);
    }
    value = value.substr(0, value.find('/'));
    std::string_view userInfo;
    // The last "@" ends the user information, so a password may hold one: "u:p@ss@proxy:3128"
    // splits into "u:p@ss@" and "proxy:3128".
    if (size_t at = value.rfind('@'); at != std::string_view::npos) {
        userInfo = value.substr(0, at + 1);
        value.remove_prefix(at + 1);
    }
    std::string_view host = value;
    std::string_view port;
    // An IPv6 address has colons of its own, so the port is looked for only after the bracket:
    // "[::1]:3128" gives host "[::1]" and port "3128".
    if (!value.empty() && value.front() == '[') {
        size_t close = value.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = value.substr(0, close + 1);
        std::string_view after = value.substr(close + 1);
        if (!after.empty() && after.front() != ':') return std::nullopt;
        if (!after.empty()) port = after.substr(1);
    } else if (size_t colon = value.find(':'); colon != std::string_view::npos) {
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
    }
    if (!IsHostText(host)) return std::nullopt;
    unsigned number = DefaultProxyPort;
    // "proxy" and "proxy:" both leave the port empty and get the default.
    if (!port.empty()) {
        // At most five digits reach std::stoul, so it can neither throw nor overflow; 99999 still
        // passes here and is refused by the range check below.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        number = unsigned(std::stoul(std::string(port)));
        if (number == 0 || number > 65535) return std::nullopt;
    }
    return std::string(userInfo) + std::string(host) + ":" + std::to_string(number);
}

bool HostBypassesProxy(std::string_view host, std::string_view noProxy) {
    const std::string name = Lower(host);
    while (!noProxy.empty()) {
        size_t comma = noProxy.find(',');
        std::string entry = Lower(Trim(noProxy.substr(0, comma)));
        // The entry is taken off the list before any test, so the continue for an empty entry (as
        // in "a,,b") still moves the loop forward.
        noProxy.remove_prefix(comma == std::string_view::npos ? noProxy.size() : comma + 1);
        if (entry == "*") return true;
        if (!entry.empty() && entry.front() == '[') {
            // Keeps the brackets, as UrlHost does, and drops a port behind them. Without a closing
            // bracket the entry becomes empty and is skipped.
            entry = entry.substr(0, entry.find(']') + 1);
        } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
            entry.resize(entry.find(':'));  // a port in the entry
        }
        if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (entry.empty()) continue;
        if (name == entry) return true;
        // The suffix must start right after a dot: for entry "example.com", "a.example.com" has
        // '.' at index 13 - 11 - 1 = 1 and matches, while "badexample.com" has 'd' at index 2 and
        // does not.
        if (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
            name[name.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

std::optional<std::string> FindProxy(platform::Hive* hive, const Environment& environment, std::string_view requestUrl) {
    // The key's existence alone settles the source: when NetscapeProxy finds nothing usable, the
    // environment is not consulted.
    if (hive != nullptr && hive->KeyExists(NetscapeProxyKey)) return NetscapeProxy(*hive, environment);

    // A URL with any other scheme, or none, is looked up as http.
    const bool https = Lower(requestUrl.substr(0, 6)) == "https:";
    std::string value = https ? FirstSet(environment, "https_proxy", "HTTPS_PROXY")
                              : FirstSet(environment, "http_proxy", "HTTP_PROXY");
    // A value of blanks only counts as set for FirstSet, so it ends the search here without a look
    // at the upper-case name.
    if (Trim(value).empty()) return std::nullopt;
    if (HostBypassesProxy(UrlHost(requestUrl), FirstSet(environment, "no_proxy", "NO_PROXY"))) return std::nullopt;
    return ProxyFromVariable(value);
}

}  // namespace kestrane::linkout
