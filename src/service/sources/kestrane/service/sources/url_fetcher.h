// FetchUrl: the bytes behind a file://, http:// or https:// URL, with libcurl.
// Every fetch is bounded in time and size; an HTTP error status is a failure.
// Redirects are followed (at most 3, and only to http or https).
//
// FetchUpstream: the same for an upstream, whose status matters (429 asks us to
// slow down, with a Retry-After in seconds). Both send ServiceUserAgent.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrane::service {

inline constexpr std::size_t MaxSourceBytes = 4 * 1024 * 1024;

struct FetchError {
    std::string message;
};

// "ticker-service/1.0": the service and its version.
std::string_view ServiceUserAgent();

std::variant<std::string, FetchError> FetchUrl(const std::string& url, std::chrono::milliseconds time_limit);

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
