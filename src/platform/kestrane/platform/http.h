// HttpSession: blocking HTTP GETs for the UpdateThread, the program's counterpart of
// an Internet handle.
//
// A session carries the agent name, the proxy and the time bounds; each Get opens one
// URL with the caller's header text and reads the whole body into a bounded buffer.
// A status of 400 or more counts as a failed open. Calls block for as long as the
// bounds allow, so they never run on the UI thread. One session serves one thread.
// Cookies are kept for the run, in memory, and shared by every session of the process:
// a session cookie set in one update cycle is sent in the next where the cookie's
// rules allow.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::platform {

struct HttpSessionOptions {
    std::string agent = "Kestrane";
    std::string proxy;  // "host:port"; empty: the standard proxy environment
    std::chrono::milliseconds connectTimeout{90000};
    int connectRetries = 5;  // further attempts after a connect that failed
    // A transfer that moves no byte for this long is given up (whole seconds).
    std::chrono::seconds stallTimeout{60};
    // Bound of one attempt from its start to its last byte, whatever the server does.
    std::chrono::milliseconds transferTimeout{300000};
    // Set from any thread, it makes the current and every later Get give up within
    // about a second, so a program that closes need not wait out a stalled server.
    const std::atomic<bool>* abort = nullptr;
    // Requests to this origin ("http://127.0.0.1:8421", no path) go to the Unix socket
    // localServiceSocket instead, never over TCP and never through a proxy. Either
    // empty: none.
    std::string localServiceOrigin;
    std::string localServiceSocket;
};

// Whether the options send the URL to their local service's Unix socket: the URL is
// of that origin exactly ("http://127.0.0.1:84210/" is not of "http://127.0.0.1:8421").
bool GoesToLocalService(const HttpSessionOptions& options, std::string_view url);

struct HttpRequest {
    std::string url;           // http: or https: only
    std::string_view headers;  // header lines separated by CR LF, as a WinINet caller writes them
    bool http10 = false;       // send the request as HTTP/1.0
    size_t maxBodyBytes = 100000;
};

struct HttpResponse {
    bool opened = false;     // a status below 400 came back
    long status = 0;         // 0 when no server answered
    std::string body;        // at most maxBodyBytes
    bool bodyCut = false;    // the server sent more than maxBodyBytes; the rest was not read
    std::optional<int64_t> lastModified;  // "Last-Modified", seconds since 1970 UTC
    std::string error;       // why it was not opened; empty when opened
};

class HttpSession {
public:
    virtual ~HttpSession() = default;
    virtual HttpResponse Get(const HttpRequest& request) = 0;
};

// nullptr when the HTTP library cannot be initialised.
std::unique_ptr<HttpSession> OpenHttpSession(HttpSessionOptions options);

// The run's cookies as lines of the Netscape cookie file format, and their way into
// the jar: a helper process hands them back to the program that keeps them.
std::vector<std::string> RunCookies();
void AddRunCookies(const std::vector<std::string>& lines);

// The non-empty lines of a header text; "A: 1\r\n\r\n" gives {"A: 1"}.
std::vector<std::string> SplitHeaderLines(std::string_view headers);

// The URL as it goes on the wire: each byte a URL cannot carry (a control, a space,
// DEL, 0x80 and above) as "%" and two upper-case hex digits; every other byte, "%"
// included, as it was. A symbol typed with a space is then still a request.
std::string EscapeUnsafeUrlBytes(std::string_view url);

}  // namespace kestrane::platform
