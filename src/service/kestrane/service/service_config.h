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
//   feed rt = news-us.rss       an RSS or Atom feed for a topic (rt rw rb rp rc rs re)
//   quotes = quotes.csv         quotes, CSV
//   metar = metar.txt           METAR reports, one a line
// feed, quotes, metar and trusted proxy may be given more than once. A source is a file://,
// http:// or https:// URL, or a file path; paths are relative to the config file.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrane/service/content_cache.h"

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
    std::vector<std::string> trusted_proxies;
    std::chrono::seconds refresh{300};
    std::chrono::seconds fetch_timeout{10};
    std::vector<SourceSpec> sources;
};

struct ConfigError {
    std::string message;
};

// base_dir: where relative paths start, the config file's directory.
std::variant<ServiceConfig, ConfigError> ParseServiceConfig(std::string_view text,
                                                            const std::filesystem::path& base_dir);

std::variant<ServiceConfig, ConfigError> LoadServiceConfig(const std::filesystem::path& file);

// The URL without a "user:password@" part, for messages.
std::string WithoutCredentials(std::string_view url);

// The file:// URL of a path.
std::string FileUrl(const std::filesystem::path& path);

}  // namespace kestrane::service
