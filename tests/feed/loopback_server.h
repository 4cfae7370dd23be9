// An HTTP server on 127.0.0.1 and a port the system picks, running on a thread of
// its own for the life of the object. Routes are set before it starts listening.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace kestrane::feed::testing {

class LoopbackServer {
public:
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
        routes(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // This httplib has no wait_until_ready(); a bounded wait for the listener.
        for (int i = 0; i < 2000 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    std::string Url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// A loopback URL at which nothing listens: a port taken and given back.
inline std::string UnreachableUrl(std::string_view path) {
    int port = 0;
    {
        LoopbackServer closed([](httplib::Server&) {});
        port = closed.Port();
    }
    return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

}  // namespace kestrane::feed::testing
