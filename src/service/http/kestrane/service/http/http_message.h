// HttpRequest and HttpResponse: what the service's handlers see of an HTTP
// exchange, whatever server carries it. A handler reads the request line, the
// headers (Cookie among them) and the client's address, and fills a response
// with a status, a body and any extra headers (Set-Cookie may come more than once).
//
// A handler that must wait for slow work (a password check on a pool) takes an
// HttpResponder and calls it once, from any thread, when the answer is ready;
// the connection then costs no server thread in the meantime.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::service {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string path;   // decoded by nothing: as it came, without the query
    std::string query;  // the raw text after '?', empty when there is none
    HttpHeaders headers;
    std::string clientAddress;  // numeric, without the port
    std::string localAddress;   // the address the client reached
    int localPort = 0;

    // The first header of that name (names compare without case); empty when absent.
    std::string Header(std::string_view name) const;
    // The path with its query, as the request line had it.
    std::string Target() const { return query.empty() ? path : path + "?" + query; }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    HttpHeaders headers;  // sent in this order, after Content-Type

    void SetContent(std::string content, std::string type) {
        body = std::move(content);
        contentType = std::move(type);
    }
    void AddHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
};

// Called exactly once per request with its answer; safe from any thread.
using HttpResponder = std::function<void(HttpResponse)>;

}  // namespace kestrane::service
