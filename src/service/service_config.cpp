// Reading the config file.
#include "kestrane/service/service_config.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <charconv>
#include <fstream>
#include <sstream>

#include "kestrane/service/client_address.h"
#include "kestrane/service/content_query.h"

namespace kestrane::service {
namespace {

// Reads "key = value" lines into a ServiceConfig and stops at the first bad line, naming its
// number. LoadServiceConfig reads the file and hands its text and directory to ParseServiceConfig,
// which resolves relative paths against that directory. A source given as a plain path goes
// through FileUrl, so sources are stored as URLs whichever way they were written.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The whole text must be a number and both bounds are allowed. "80a", an empty text and a number
// too large for int give nothing.
std::optional<int> Integer(std::string_view text, int low, int high) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

// The path is tidied as text, without touching the disk, so the file need not exist yet:
// "../data/u" against "/etc/k" gives "/etc/data/u".
std::filesystem::path Resolve(std::string_view value, const std::filesystem::path& base_dir) {
    std::filesystem::path path{std::string(value)};
    return path.is_absolute() ? path : (base_dir / path).lexically_normal();
}

// A value without "://" is a file path. The scheme is lower-cased for the comparison only; the URL
// itself is returned as written.
std::optional<std::string> SourceUrl(std::string_view value, const std::filesystem::path& base_dir) {
    std::size_t scheme = value.find("://");
    if (scheme == std::string_view::npos) return FileUrl(Resolve(value, base_dir));
    std::string lower(value.substr(0, scheme));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower != "file" && lower != "http" && lower != "https") return std::nullopt;
    return std::string(value);
}

}  // namespace

// Cuts what stands before the last "@" of the authority: "user:word@host/x" after the scheme
// becomes "host/x". The search ends at the first "/", "?" or "#", so an "@" in a path or query
// stays.
std::string WithoutCredentials(std::string_view url) {
    std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    std::size_t authority = scheme + 3;
    std::size_t end = url.find_first_of("/?#", authority);
    std::size_t at = url.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < authority) return std::string(url);
    return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

std::string FileUrl(const std::filesystem::path& path) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (char c : std::filesystem::absolute(path).string()) {
        // Through unsigned char a byte above 0x7F stays positive; a negative char would index
        // outside Hex.
        auto byte = static_cast<unsigned char>(c);
        // A space becomes "%20". "%" must be escaped or it would read as the start of an escape,
        // and "#" or "?" would end the path.
        bool plain = byte > 0x20 && byte < 0x7F && c != '%' && c != '#' && c != '?';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += Hex[byte >> 4];
            url += Hex[byte & 0x0F];
        }
    }
    return url;
}

std::variant<ServiceConfig, ConfigError> ParseServiceConfig(std::string_view text,
                                                            const std::filesystem::path& base_dir) {
    ServiceConfig config;
    std::istringstream lines{std::string(text)};
    std::string raw;
    int number = 0;
    // line, key and value are views into raw and hold only until the next getline, so what is kept
    // is copied. A repeated single setting takes its last value, while sources and trusted proxies
    // add up.
    while (std::getline(lines, raw)) {
        ++number;
        std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#') continue;
        auto fail = [&](std::string_view why) {
            return ConfigError{"line " + std::to_string(number) + ": " + std::string(why)};
        };
        // The first "=" divides key from value, so a URL with "=" in its query stays whole.
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return fail("expected key = value");
        std::string_view key = Trim(line.substr(0, equals));
        std::string_view value = Trim(line.substr(equals + 1));
        if (value.empty()) return fail("no value");

        if (key == "listen") {
            config.listen = std::string(value);
        } else if (key == "port") {
            auto port = Integer(value, 0, 65535);
            if (!port) return fail("port is 0 to 65535");
            config.port = *port;
        } else if (key == "users") {
            config.users = Resolve(value, base_dir);
        } else if (key == "updates") {
            config.updates = Resolve(value, base_dir);
        } else if (key == "sponsor") {
            config.sponsor = Resolve(value, base_dir);
        } else if (key == "state") {
            config.state = Resolve(value, base_dir);
        } else if (key == "trusted proxy") {
            if (!IsNumericAddress(value)) return fail("a trusted proxy is a numeric IPv4 or IPv6 address");
            config.trusted_proxies.emplace_back(value);
        } else if (key == "refresh" || key == "timeout") {
            auto seconds = Integer(value, 1, 86400);
            if (!seconds) return fail("seconds are 1 to 86400");
            (key == "refresh" ? config.refresh : config.fetch_timeout) = std::chrono::seconds(*seconds);
        } else if (key == "quotes" || key == "metar" || key.starts_with("feed ")) {
            SourceSpec source;
            if (key == "quotes") {
                source.kind = SourceKind::Quotes;
            } else if (key == "metar") {
                source.kind = SourceKind::Metar;
            } else {
                source.kind = SourceKind::News;
                // Skips the five characters of "feed " and trims the rest, so extra spaces before
                // the topic do no harm.
                source.topic = std::string(Trim(key.substr(5)));
                if (std::find(std::begin(NewsTopics), std::end(NewsTopics), source.topic) == std::end(NewsTopics))
                    return fail("feed topics are rt rw rb rp rc rs re");
            }
            auto url = SourceUrl(value, base_dir);
            if (!url) return fail("sources are file://, http:// or https:// URLs or file paths");
            source.url = *url;
            config.sources.push_back(std::move(source));
        } else {
            return fail("unknown key " + std::string(key));
        }
    }
    return config;
}

std::variant<ServiceConfig, ConfigError> LoadServiceConfig(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return ConfigError{"cannot read " + file.string()};
    std::ostringstream text;
    text << in.rdbuf();
    // Made absolute first, because the parent path of a bare file name is empty.
    std::filesystem::path base = std::filesystem::absolute(file).parent_path();
    auto parsed = ParseServiceConfig(text.str(), base);
    if (auto* error = std::get_if<ConfigError>(&parsed)) error->message = file.string() + ": " + error->message;
    return parsed;
}

}  // namespace kestrane::service
