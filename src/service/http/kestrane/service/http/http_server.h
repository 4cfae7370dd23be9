// HttpServer: the event-driven HTTP/1.1 server under the service's handlers
// (GNU libmicrohttpd with poll() and a small pool of threads).
//
// An idle or slow connection costs a file descriptor and a little memory, never
// a thread. Near the total limit, idle connections make room for fresh ones (from
// the address holding the most, the least recently active first), so a flood of
// idle connections never shuts others out. A trusted reverse proxy is not limited
// per address; the client it names is, by its requests in flight. Every limit an exposed server needs is set here: connections in all
// and per client address, an idle time-out, an absolute time limit per request,
// a memory limit per connection that bounds the request line and headers, a
// header count and bounded keep-alive. Only GET and HEAD are served; a request
// body is read and dropped up to a small bound.
//
// Stopping drains: no new connection is taken, the requests in flight are
// answered (with "Connection: close"), and only then do the connections close.
//
// It listens on one socket: one it binds itself (never shared with another
// process: no SO_REUSEPORT) or one handed over, as by socket activation.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrane/service/http/http_message.h"

namespace kestrane::service {

struct ServerLimits {
    unsigned maxConnections = 1000;
    unsigned maxPerAddress = 128;
    std::chrono::seconds idleTimeout{10};
    // From the connection's start or the previous answer until this answer has gone.
    std::chrono::milliseconds requestTimeLimit{20000};
    // The buffer of a connection, which holds the request line and all headers.
    std::size_t connectionMemory = 32 * 1024;
    std::size_t maxHeaders = 100;
    std::size_t maxBody = 64 * 1024;
    unsigned maxRequestsPerConnection = 1000;
    unsigned threads = 0;  // 0: a few, by the number of cores
    // After Stop: how long the requests in flight have to finish; one whose
    // answer has not come by then is answered 503.
    std::chrono::milliseconds drainTime{10000};
};

// What the log learns of each request once it has ended.
struct HttpExchangeRecord {
    const HttpRequest& request;
    int status;  // 0: no answer was given (client gone first, request cut by a limit)
    std::size_t bytes;
    std::chrono::microseconds took;
};

class HttpServer {
public:
    // Called on a server thread for each whole request; the request stays valid
    // until its responder has been called.
    using Handler = std::function<void(const HttpRequest&, HttpResponder)>;
    using Logger = std::function<void(const HttpExchangeRecord&)>;

    HttpServer(Handler handler, Logger logger, ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens on address:port (0: any free port); the bound port, or
    // nullopt with the reason in Error().
    std::optional<int> Bind(const std::string& address, int port);
    // Listens on a socket already bound and listening (ownership passes here);
    // its port, or nullopt with the reason in Error().
    std::optional<int> Adopt(int listening_socket);
    const std::string& Error() const;

    // The reverse proxies (numeric addresses) whose connections no per-address limit
    // applies to; the client a request through them names in X-Forwarded-For may
    // have maxPerAddress requests in flight instead. Applies to new connections.
    void TrustProxies(std::vector<std::string> proxies);

    // Connections open now.
    std::size_t OpenConnections() const;

    // Serves until Stop; false when it could not start.
    bool Run();
    // Stops taking connections at once and ends Run once the requests in flight
    // have been answered, within ServerLimits::drainTime. Safe from any thread.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrane::service
