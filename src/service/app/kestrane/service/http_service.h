// HttpService: the service's HTTP endpoints, routed to their answers and pages
// over HttpServer.
//
//   /bin/ktrlogin?login=..&passwd=..   "OK" and a session cookie for a known account
//                                      and its password (checked on the LoginPool)
//   /ktr/update[?stocks=..&weather=..&news=..]   the content answer; without a
//                                      query, the selection of the user whose
//                                      session cookie came with it, else "Please
//                                      restart"; a session renews with each use
//   /ktr/  /bin/search?p=..  /config/eval_register  /lookup.html  /partner/  /
//                                      HTML pages
//   /sponsor/news.txt                  the sponsor list
//   /ion/ticker.ex_  /ion/ticker.ex_.sig   the program update and its signature,
//                                      with the file's time as Last-Modified
//   /healthz                           "ready" and the on-demand upstreams' states
//   /metrics                           the counters, in the Prometheus text format
//
// Any other path is 404. One line per request goes to the log: UTC time, client
// (the address a trusted proxy names, see ClientAddress),
// method, path with the query but the login's user id and password as "*",
// status, size and time taken.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "kestrane/service/auth/login_pool.h"
#include "kestrane/service/auth/session_cookie.h"
#include "kestrane/service/auth/user_store.h"
#include "kestrane/service/http/http_server.h"
#include "kestrane/service/service_config.h"
#include "kestrane/service/sources/content_cache.h"

namespace kestrane::service {

// The largest update file served; the ticker itself takes far less.
inline constexpr std::uintmax_t MaxUpdateFileBytes = 64 * 1024 * 1024;
// The ticker reads at most this much of a sponsor list or answer.
inline constexpr std::uintmax_t MaxSponsorListBytes = 100000 - 1;

class HttpService {
public:
    // Everything passed must outlive the service.
    HttpService(const ServiceConfig& config, ContentCache& cache, UserStore& users, SessionCookies& cookies,
                LoginPool& logins, std::ostream& log, const ServerLimits& limits = {});
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Binds to address and port (0: any free port); the bound port, or nullopt
    // with the reason in BindError().
    std::optional<int> Bind(const std::string& address, int port);
    // Serves on a socket already listening (socket activation); its port, or nullopt.
    std::optional<int> Adopt(int listening_socket);
    const std::string& BindError() const;
    // Serves until Stop; returns false when it could not serve. The service may
    // be destroyed only after Run has returned; the log then holds every request.
    bool Run();
    // Stops taking connections; Run returns once the requests in flight are answered.
    void Stop();
    // A reloaded configuration: the trusted proxies, the sponsor list and the update
    // files apply from the next request on; the rest is read at the start only.
    void Reconfigure(const ServiceConfig& config);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrane::service
