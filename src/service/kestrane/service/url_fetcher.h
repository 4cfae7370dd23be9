// FetchUrl: the bytes behind a file://, http:// or https:// URL, with libcurl.
// Every fetch is bounded in time and size; an HTTP error status is a failure.
// Redirects are followed (at most 3, and only to http or https).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace kestrane::service {

inline constexpr std::size_t MaxSourceBytes = 4 * 1024 * 1024;

struct FetchError {
    std::string message;
};

std::variant<std::string, FetchError> FetchUrl(const std::string& url, std::chrono::milliseconds time_limit);

}  // namespace kestrane::service
