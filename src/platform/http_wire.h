// What the program and its HTTP helper process say to each other over one socket:
// frames of a 4-byte little-endian length and a payload, each payload a kind tag
// followed by fields (texts with a 4-byte length, numbers as 8 bytes). Every read is
// bounded, so a helper that writes nonsense is a failed request, never a big
// allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/platform/http.h"

namespace kestrane::platform::wire {

// The session's options as the helper needs them, with the run's cookies.
struct Hello {
    HttpSessionOptions options;  // abort is not carried: the program ends the helper instead
    std::vector<std::string> cookies;
};

struct Answer {
    HttpResponse response;
    std::vector<std::string> cookies;  // the run's cookies after the request
};

// Bounds of what one frame may hold.
constexpr size_t MaxBodyBytes = 16 * 1024 * 1024;
constexpr size_t MaxCookieLines = 1000;
constexpr size_t MaxFrameBytes = MaxBodyBytes + 1024 * 1024;

std::string EncodeHello(const Hello& hello);
std::string EncodeRequest(const HttpRequest& request);
std::string EncodeAnswer(const Answer& answer);

std::optional<Hello> DecodeHello(std::string_view payload);
// The request's headers view points into `headerStore`.
std::optional<HttpRequest> DecodeRequest(std::string_view payload, std::string& headerStore);
std::optional<Answer> DecodeAnswer(std::string_view payload);

// Whole frames over a socket. Writes never raise SIGPIPE.
bool WriteFrame(int fd, std::string_view payload);
// nullopt at the end of the stream, on an error, for a frame beyond maxBytes, or when
// keepWaiting (asked about every 200 ms while nothing arrives) says false.
std::optional<std::string> ReadFrame(int fd, size_t maxBytes, const std::function<bool()>& keepWaiting = {});

}  // namespace kestrane::platform::wire
