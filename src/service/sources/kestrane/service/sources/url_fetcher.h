// FetchSource: the bytes behind a file://, http:// or https:// URL, with libcurl,
// fetched as publishers expect: conditionally (the validators of the last 200 go
// back as If-None-Match and If-Modified-Since, and a 304 says the kept content is
// current), compressed (gzip or deflate), and with what the answer says about when
// to ask again (Cache-Control max-age or Expires; Retry-After on a 429 or 503).
//
// FetchUpstream: the same for an upstream, whose status matters (429 asks us to
// slow down, with a Retry-After).
//
// Every fetch is bounded in time and size (MaxSourceBytes of decoded body) and sends
// ServiceUserAgent. Redirects are followed, at most MaxRedirects, and only to http or
// https; from an https URL only to https.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::service {

inline constexpr std::size_t MaxSourceBytes = 5 * 1024 * 1024;
inline constexpr long MaxRedirects = 5;

// "ticker-service/1.0 (+https://...)": the service, its version and its home page.
std::string_view ServiceUserAgent();

// What a source's last 200 said, sent back so that the publisher can answer 304.
struct Validators {
    std::string etag;
    std::string lastModified;

    bool operator==(const Validators&) const = default;
};

struct SourceReply {
    long status = 0;                 // 0: a file, or no HTTP answer at all (see error)
    bool notModified = false;        // a 304: what was kept is current
    std::string body;                // of a 200 or a file
    Validators validators;           // of a 200
    std::optional<std::chrono::seconds> freshFor;    // max-age, else Expires minus Date
    std::optional<std::chrono::seconds> retryAfter;  // of a failed answer
    std::string error;               // empty for a 200, a 304 or a file
};

SourceReply FetchSource(const std::string& url, const Validators& last, std::chrono::milliseconds time_limit);

struct UpstreamReply {
    long status = 0;            // 0: no HTTP answer at all (see error)
    std::string body;           // of a 2xx answer
    std::optional<std::chrono::seconds> retryAfter;
    std::string error;          // empty for a 2xx answer
};

UpstreamReply FetchUpstream(const std::string& url, std::chrono::milliseconds time_limit);

// The URL without a "user:password@" part, for messages.
std::string WithoutCredentials(std::string_view url);

}  // namespace kestrane::service
