// HttpRequest and HttpResponse: what the service's handlers see of an HTTP
// exchange, whatever server carries it. A handler reads the request line, the
// headers (Cookie among them) and the client's address, and fills a response
// with a status, a body and any extra headers (Set-Cookie may come more than once).
//
// A file is answered from its open descriptor (OpenFile), sent by the kernel in
// pieces as the client reads: a slow reader of a large file costs no memory.
//
// A handler that must wait for slow work (a password check on a pool) takes an
// HttpResponder and calls it once, from any thread, when the answer is ready;
// the connection then costs no server thread in the meantime.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// A regular file held open, as it was when opened (a file replaced meanwhile is
// sent whole, old or new, never mixed).
class OpenFile {
public:
    // The file, or null when it is no regular file or larger than limit.
    static std::shared_ptr<const OpenFile> Open(const std::filesystem::path& path, std::uint64_t limit);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int descriptor() const { return fd_; }
    std::uint64_t size() const { return size_; }
    std::chrono::system_clock::time_point modified() const { return modified_; }

private:
    OpenFile(int fd, std::uint64_t size, std::chrono::system_clock::time_point modified)
        : fd_(fd), size_(size), modified_(modified) {}
    int fd_;
    std::uint64_t size_;
    std::chrono::system_clock::time_point modified_;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::shared_ptr<const OpenFile> file;  // when set, the body is the file's bytes
    HttpHeaders headers;  // sent in this order, after Content-Type

    void SetContent(std::string content, std::string type) {
        body = std::move(content);
        contentType = std::move(type);
    }
    void SetFile(std::shared_ptr<const OpenFile> content, std::string type) {
        body.clear();
        file = std::move(content);
        contentType = std::move(type);
    }
    void AddHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
};

// Called exactly once per request with its answer; safe from any thread.
using HttpResponder = std::function<void(HttpResponse)>;

}  // namespace kestrane::service
