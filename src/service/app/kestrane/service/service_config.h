// ServiceConfig: what the service serves and from where, read from its config file.
//
// One setting a line, "key = value"; "#" starts a comment line. Keys:
//   listen = 127.0.0.1          address to listen on
//   port = 8421
//   users = users.txt           the account file (see UserStore)
//   updates = updates           directory holding "ticker.ex_" and "ticker.ex_.sig"
//   sponsor = sponsor.txt       the sponsor list, served at SponsorListPath
//   state = /var/lib/kestrane   the session key's directory (default DefaultStateDirectory)
//   trusted proxy = 127.0.0.1   a reverse proxy (numeric address) whose X-Forwarded-For and
//                               X-Forwarded-Proto count (see ClientAddress)
//   refresh = 300               seconds between fetches of the sources
//   timeout = 10                seconds one fetch may take
//   feed rt = news-us.rss       a feed for a topic (rt rw rb rp rc rs re): RSS, Atom or
//                               JSON Feed, or a site's page that names its feed
//   quotes = quotes.csv         quotes, CSV
//   metar = metar.txt           METAR reports, one a line
// feed, quotes, metar and trusted proxy may be given more than once. A source is a file://,
// http:// or https:// URL, or a file path; paths are relative to the config file.
//
// Upstreams fetched on demand, for what the tickers ask (they then serve that
// kind in place of quotes/metar files); K is "quotes" or "weather":
//   K upstream = https://host/q?s={symbols}&key={key}   ("{stations}" for weather)
//   K format = delimited | json | metar   (quotes: delimited, weather: metar)
//   K delimiter = ,             delimited: the field separator; "tab" for a tab
//   K records = /data           json: pointer to the records ("" the document)
//   K symbol field = Symbol     column name (delimited) or JSON pointer
//   K price field = Close       also: change field, previous close field, time field
//   K separator = ,             between the names of a batch in the URL
//   K suffix = .US              appended to every symbol sent
//   K name ^SPC = ^GSPC         one symbol's name at the upstream
//   K key = ...                 the access key, else from the environment variable
//   K key env = NAME            NAME (default TICKER_QUOTES_KEY / TICKER_WEATHER_KEY)
//   K batch = 50                names per request
//   K per minute = 30           requests per minute at most
//   K fresh = 60                seconds a value is current (weather: after the
//                               report's time; default 1800)
//   K recheck = 300             weather: seconds between fetches of one station
//   K stale = 900               seconds after which a kept value shows as stale
//   answer wait = 1000          milliseconds a content request waits for upstreams
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrane/service/sources/content_cache.h"
#include "kestrane/service/sources/upstream_source.h"

namespace kestrane::service {

inline constexpr std::string_view SponsorListPath = "/sponsor/news.txt";
inline constexpr int DefaultPort = 8421;

struct ServiceConfig {
    std::string listen = "127.0.0.1";
    int port = DefaultPort;
    std::filesystem::path users;
    std::filesystem::path updates;
    std::filesystem::path sponsor;
    std::filesystem::path state;  // empty: DefaultStateDirectory()
    std::string cache;            // Redis shared by instances (RedisClient's URL); empty: none
    std::vector<std::string> trustedProxies;
    std::chrono::seconds refresh{300};
    std::chrono::seconds fetchTimeout{10};
    std::vector<SourceSpec> sources;
    std::optional<UpstreamSpec> quoteUpstream;
    std::optional<UpstreamSpec> weatherUpstream;
    std::chrono::milliseconds answerWait{1000};
};

struct ConfigError {
    std::string message;
};

// base_dir: where relative paths start, the config file's directory.
std::variant<ServiceConfig, ConfigError> ParseServiceConfig(std::string_view text,
                                                            const std::filesystem::path& base_dir);

std::variant<ServiceConfig, ConfigError> LoadServiceConfig(const std::filesystem::path& file);

// The file:// URL of a path.
std::string FileUrl(const std::filesystem::path& path);

// The URL a source's value names ("news.rss" against base_dir, or a URL); empty when
// it names none (another scheme).
std::string SourceUrlOf(std::string_view value, const std::filesystem::path& base_dir);

// The configuration as its file writes it, one "key = value" line each, every path
// and source absolute, so that it reads back the same from anywhere. Access keys are
// not written (a comment says that one is set).
std::string PrintServiceConfig(const ServiceConfig& config);

// The user's own configuration: $XDG_CONFIG_HOME/kestrane-service/service.conf
// (~/.config/... without it).
std::filesystem::path UserConfigFile();

// What the strip says while the quotes come from the invented sample file
// sample_quotes and no quotes upstream serves real ones: where to put a key. Empty
// when the quotes are real (or none are served).
std::string SampleQuotesNotice(const ServiceConfig& config, const std::filesystem::path& sample_quotes);

}  // namespace kestrane::service
