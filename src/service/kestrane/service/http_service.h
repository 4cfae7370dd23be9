// HttpService: the service's HTTP endpoints over cpp-httplib.
//
//   /bin/ktrlogin?login=..&passwd=..   "OK" for a known account and its password
//   /ktr/update[?stocks=..&weather=..&news=..]   the content answer; without a
//                                      query, the selection of the user logged in
//                                      from the client's address
//   /ktr/  /bin/search?p=..  /config/eval_register  /lookup.html  /partner/  /
//                                      HTML pages
//   /sponsor/news.txt                  the sponsor list
//   /ion/ticker.ex_  /ion/ticker.ex_.sig   the program update and its signature,
//                                      with the file's time as Last-Modified
//
// One line per request goes to the log: client, method, path (with the query,
// except for the login, whose query holds the password), status and size.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "kestrane/service/content_cache.h"
#include "kestrane/service/login_sessions.h"
#include "kestrane/service/service_config.h"
#include "kestrane/service/user_store.h"

namespace kestrane::service {

// The largest update file served; the ticker itself takes far less.
inline constexpr std::uintmax_t MaxUpdateFileBytes = 64 * 1024 * 1024;
// The ticker reads at most this much of a sponsor list or answer.
inline constexpr std::uintmax_t MaxSponsorListBytes = 100000 - 1;

class HttpService {
public:
    // Everything passed must outlive the service.
    HttpService(const ServiceConfig& config, ContentCache& cache, UserStore& users, LoginSessions& sessions,
                std::ostream& log);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Binds to address and port (0: any free port); the bound port, or nullopt.
    std::optional<int> Bind(const std::string& address, int port);
    // Serves until Stop; returns false when it could not serve.
    bool Run();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrane::service
