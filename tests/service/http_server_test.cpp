// The HTTP server layer over loopback with raw sockets: slow and idle clients
// beside normal ones, the time limits, header floods, connection limits,
// bounded keep-alive, deferred answers, what a handler sees, and one listener
// per port.
#include <gtest/gtest.h>

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrane/service/http/http_server.h"

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;

// One client connection, optionally from another loopback source address.
class RawClient {
public:
    // Binding to the given address before connecting makes the server see it as the client's, so
    // one machine can play several clients. The source port stays 0, which lets the system choose
    // one.
    explicit RawClient(int port, const char* from = "127.0.0.1") {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        bind(socket_, reinterpret_cast<sockaddr*>(&source), sizeof source);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        // The outcome is kept instead of checked here, because a refused connection is what the
        // stop test waits for.
        connected_ = connect(socket_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    }
    ~RawClient() { close(socket_); }
    // Copies are ruled out since two owners would close the same descriptor twice.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            // send may take just part of the bytes, so the loop continues with the rest.
            // MSG_NOSIGNAL turns writing to a closed connection into an error return; without it
            // SIGPIPE would end the test program.
            ssize_t sent = send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    // Reads until the whole answer of one request (headers and Content-Length
    // bytes, none after a HEAD) is in, the peer closes, or the bound passes.
    std::string ReadAnswer(std::chrono::milliseconds bound = 5s, bool head = false) {
        // Remembered for AnswerLength: the answer to a HEAD may state a Content-Length although no
        // body follows, and waiting for one would use up the whole bound.
        head_ = head;
        auto until = std::chrono::steady_clock::now() + bound;
        while (!AnswerComplete() && Wait(until)) {
            if (!ReadSome()) break;
        }
        // Only the first complete answer is taken out, so bytes of a following one stay for the
        // next call. If the answer is incomplete, whatever has arrived is returned.
        std::size_t end = AnswerComplete() ? AnswerLength() : buffer_.size();
        std::string answer = buffer_.substr(0, end);
        buffer_.erase(0, end);
        return answer;
    }
    // Whether the server ends the connection within the bound (anything sent first is dropped).
    bool EndedByServer(std::chrono::milliseconds bound = 5s) {
        // A reset counts as an end just like an orderly close; false means that the connection was
        // still open when the time was up.
        auto until = std::chrono::steady_clock::now() + bound;
        while (Wait(until)) {
            if (!ReadSome()) return true;
        }
        return false;
    }

private:
    bool Wait(std::chrono::steady_clock::time_point until) {
        // The time left is worked out anew on each call, so many small reads share one deadline.
        // The check for zero or less must come before poll, for which a negative time-out means to
        // wait without limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{socket_, POLLIN, 0};
        return poll(&ready, 1, static_cast<int>(left.count())) > 0;
    }
    bool ReadSome() {
        char chunk[65536];
        ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
        // recv gives 0 when the peer has closed and a negative value on an error; both mean that
        // nothing more will come.
        if (got <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    // Gives npos until the blank line after the headers is in. With that line's break at 80 and a
    // Content-Length of 9, the answer is 80 + 4 + 9 = 93 bytes long.
    std::size_t AnswerLength() const {
        std::size_t head = buffer_.find("\r\n\r\n");
        if (head == std::string::npos) return std::string::npos;
        std::size_t length = 0;
        std::size_t field = buffer_.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the line break after the
        // digits. The field must lie before the blank line, so the same words in a body are not
        // taken for the header.
        if (field != std::string::npos && field < head && !head_) length = std::stoul(buffer_.substr(field + 16));
        return head + 4 + length;
    }
    bool AnswerComplete() const { return AnswerLength() != std::string::npos && buffer_.size() >= AnswerLength(); }

    int socket_ = -1;
    bool connected_ = false;
    bool head_ = false;
    std::string buffer_;
};

// The closing blank line is added directly, so each extra header must bring its own line break.
std::string Get(std::string_view path, std::string_view extra_headers = "") {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: test\r\n" + std::string(extra_headers) + "\r\n";
}

// A server on a free loopback port: "/hold" answers only when the test releases
// it; any other path answers "seen <path>".
class TestServer {
public:
    explicit TestServer(ServerLimits limits)
        : server_([this](const HttpRequest& request, HttpResponder respond) { Handle(request, std::move(respond)); },
                  [this](const HttpExchangeRecord& record) {
                      std::lock_guard lock(mutex_);
                      statuses_.push_back(record.status);
                  },
                  limits) {
        // Port 0 lets the system choose a free one, so tests do not collide. If binding fails the
        // port stays 0 and the clients cannot connect.
        port_ = server_.Bind("127.0.0.1", 0).value_or(0);
        thread_ = std::thread([this] {
            server_.Run();
            ran_ = true;
        });
    }
    // Held requests are answered first so that the drain need not wait for them. Stop then lets
    // Run return, which the join depends on. A test may have called Stop already, so it must bear
    // a second call.
    ~TestServer() {
        ReleaseHeld();
        server_.Stop();
        thread_.join();
    }
    void Stop() { server_.Stop(); }
    void TrustProxies(std::vector<std::string> proxies) { server_.TrustProxies(std::move(proxies)); }
    // Whether Run has returned.
    bool ran() const { return ran_; }
    int port() const { return port_; }
    std::optional<HttpRequest> last_request() {
        std::lock_guard lock(mutex_);
        return last_;
    }
    std::size_t held() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    // The responders are taken out under the lock and called after it is released. The swap
    // empties the list, so each one is called once and held() starts again at 0.
    void ReleaseHeld() {
        std::vector<HttpResponder> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        for (HttpResponder& respond : held) {
            HttpResponse response;
            response.SetContent("released", "text/plain");
            respond(std::move(response));
        }
    }
    std::vector<int> statuses() {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

private:
    void Handle(const HttpRequest& request, HttpResponder respond) {
        std::lock_guard lock(mutex_);
        // Stored before the answer goes out, so a client that has its answer finds its own request
        // in last_request.
        last_ = request;
        if (request.path == "/hold") {
            // Keeps the responder and returns without an answer; the request stays in flight until
            // ReleaseHeld calls it.
            held_.push_back(std::move(respond));
            return;
        }
        HttpResponse response;
        response.SetContent("seen " + request.path, "text/plain");
        if (request.path == "/cookies") {
            response.AddHeader("Set-Cookie", "a=1; HttpOnly");
            response.AddHeader("Set-Cookie", "b=2");
            // The value holds a line break, which would start a header line of its own if it were
            // sent unchanged.
            response.AddHeader("X-Broken", "x\r\nInjected: yes");
        }
        respond(std::move(response));
    }

    std::mutex mutex_;
    std::optional<HttpRequest> last_;
    std::vector<HttpResponder> held_;
    std::vector<int> statuses_;
    // Declared after the mutex and the lists its callbacks use, so it is built after them and
    // destroyed before them.
    HttpServer server_;
    int port_ = 0;
    std::atomic<bool> ran_ = false;
    std::thread thread_;
};

// Waits for a condition with a deadline; false when it did not come.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds deadline = 10s) {
    // The condition is tried before any sleep, so one that already holds costs no time.
    for (auto until = std::chrono::steady_clock::now() + deadline; !condition();) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool Answered(const std::string& answer, std::string_view body) {
    return answer.starts_with("HTTP/1.1 200") && answer.ends_with(body);
}

TEST(HttpServer, SlowAndIdleClientsDoNotHoldBackOthers) {
    ServerLimits limits;
    limits.threads = 1;  // one thread: no connection may take it for itself
    limits.maxPerAddress = 1000;
    TestServer server(limits);
    std::vector<std::unique_ptr<RawClient>> idle, trickling;
    for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawClient>(server.port()));
    for (int i = 0; i < 50; ++i) {
        trickling.push_back(std::make_unique<RawClient>(server.port()));
        // No blank line follows, so the server keeps waiting for the end of these headers.
        trickling.back()->Send("GET /slow HTTP/1.1\r\n");
    }
    for (int round = 0; round < 20; ++round) {
        // One more header line per round keeps the unfinished requests active, so the server has
        // reads from them to handle while the normal client waits.
        for (auto& slow : trickling) slow->Send("X-Slow: a\r\n");
        RawClient client(server.port());
        ASSERT_TRUE(client.Send(Get("/fast")));
        EXPECT_TRUE(Answered(client.ReadAnswer(), "seen /fast")) << "round " << round;
    }
}

TEST(HttpServer, IdleAndOverlongRequestsAreCut) {
    struct Case {
        const char* why;
        std::chrono::seconds idle;
        std::chrono::milliseconds request_limit;
        bool trickle;
    };
    // Each row sets the other limit far out of reach: 30 s for the request while the idle limit is
    // 1 s, and 10 s idle while the request has 600 ms. A line every 100 ms also keeps the second
    // connection from ever being idle for long.
    const Case cases[] = {
        {"a connection that sends nothing ends after the idle time-out", 1s, 30000ms, false},
        {"a request trickling a header line every 100 ms ends at its time limit", 10s, 600ms, true},
    };
    for (const Case& c : cases) {
        ServerLimits limits;
        limits.idleTimeout = c.idle;
        limits.requestTimeLimit = c.request_limit;
        TestServer server(limits);
        RawClient slow(server.port());
        bool ended = false;
        for (int step = 0; step < 50 && !ended; ++step) {  // at most 5 s
            if (c.trickle) slow.Send(step == 0 ? "GET /slow HTTP/1.1\r\n" : "X-Slow: a\r\n");
            // The 100 ms spent waiting here also set the pace of the trickle.
            ended = slow.EndedByServer(100ms);
        }
        EXPECT_TRUE(ended) << c.why;
        RawClient next(server.port());
        next.Send(Get("/next"));
        EXPECT_TRUE(Answered(next.ReadAnswer(), "seen /next")) << c.why;
        if (c.trickle) {
            // The cut request's record may come after the next one's: another thread closes it.
            for (int i = 0; i < 100 && server.statuses().size() < 2; ++i) std::this_thread::sleep_for(20ms);
            std::vector<int> statuses = server.statuses();
            // Status 0 in a record stands for a request that ended without an answer.
            EXPECT_NE(std::find(statuses.begin(), statuses.end(), 0), statuses.end())
                << "the cut request is logged without an answer";
        }
    }
}

TEST(HttpServer, OversizedHeadersAreRefusedWithinTheConnectionMemory) {
    std::string many_short;
    // 150 lines of at most 10 bytes come to under 1500 bytes, so their number is what gets this
    // request refused, not their size.
    for (int i = 0; i < 150; ++i) many_short += "X-" + std::to_string(i) + ": v\r\n";
    std::string flood_line = "X-Flood: " + std::string(50, 'f') + "\r\n";
    struct Case {
        const char* why;
        std::string request;
        const char* status;  // the answer, when the client may still read it
    };
    const Case cases[] = {
        {"more header lines than allowed", Get("/", many_short), "HTTP/1.1 431"},
        {"a request line longer than the connection memory", Get("/" + std::string(40000, 'a')), nullptr},
        {"a header flood of 200000 lines", "GET / HTTP/1.1\r\n", nullptr},
    };
    TestServer server({});
    for (const Case& c : cases) {
        RawClient client(server.port());
        client.Send(c.request);
        // Only the flood row's opening is this short, 16 bytes, so the length picks it out;
        // another short request in the table would be flooded too. The flood is 200 blocks of 1000
        // lines of 61 bytes, about 12 MB, and stops as soon as Send fails because the server has
        // closed.
        if (c.request.size() < 100) {
            for (int i = 0; i < 200000 / 1000 && client.Send([&] {
                     std::string block;
                     for (int j = 0; j < 1000; ++j) block += flood_line;
                     return block;
                 }());
                 ++i) {
            }
        }
        if (c.status) {
            EXPECT_TRUE(client.ReadAnswer().starts_with(c.status)) << c.why;
        }
        EXPECT_TRUE(client.EndedByServer()) << c.why;
        RawClient next(server.port());
        next.Send(Get("/next"));
        EXPECT_TRUE(Answered(next.ReadAnswer(), "seen /next")) << c.why;
    }
}

TEST(HttpServer, ConnectionsAreBoundedPerAddressButATrustedProxysByItsClients) {
    ServerLimits limits;
    limits.maxPerAddress = 3;
    TestServer server(limits);
    server.TrustProxies({"127.0.0.9"});
    struct Case {
        const char* from;
        const char* request;
        const char* answer;  // the answer's end; "" none, "held" kept for later
        const char* why;
    };
    const std::string via_1 = "X-Forwarded-For: 10.0.0.1\r\n", via_2 = "X-Forwarded-For: 10.0.0.2\r\n";
    const Case cases[] = {
        {"127.0.0.1", "/", "seen /", "first of 127.0.0.1"},
        {"127.0.0.1", "/", "seen /", "second"},
        {"127.0.0.1", "/", "seen /", "third"},
        {"127.0.0.1", "/", "", "a fourth from the same address"},
        {"127.0.0.2", "/", "seen /", "another address"},
        {"127.0.0.9", "/hold", "held", "the proxy, for 10.0.0.1"},
        {"127.0.0.9", "/hold", "held", "the proxy, for 10.0.0.1 again"},
        {"127.0.0.9", "/hold", "held", "the proxy, a third for 10.0.0.1"},
        {"127.0.0.9", "/hold", "Too many requests at once from one address\n",
         "a fourth request in flight for 10.0.0.1"},
        {"127.0.0.9", "/hold", "held", "the proxy, its fifth connection, for 10.0.0.2"},
    };
    // These keep the clients connected to the end of the test; one destroyed after its row would
    // give its place back and spoil the counts.
    std::vector<std::unique_ptr<RawClient>> open, held;
    for (const Case& c : cases) {
        auto client = std::make_unique<RawClient>(server.port(), c.from);
        ASSERT_TRUE(client->connected()) << c.why;
        bool proxy = std::string_view(c.from) == "127.0.0.9";
        bool second_client = std::string_view(c.why).find("10.0.0.2") != std::string_view::npos;
        client->Send(Get(c.request, proxy ? (second_client ? via_2 : via_1) : ""));
        if (std::string_view(c.answer) == "held") {
            // Waits until the handler has this request before the next row starts, so the places
            // are taken in the order of the table.
            EXPECT_TRUE(WaitFor([&] { return server.held() == held.size() + 1; })) << c.why;
            held.push_back(std::move(client));
            continue;
        }
        // Where no answer is expected the full bound would run out each time, so a short one is
        // used.
        std::string answer = client->ReadAnswer(*c.answer ? 5s : 500ms);
        EXPECT_TRUE(*c.answer ? answer.ends_with(c.answer) : answer.empty()) << c.why << ": " << answer;
        open.push_back(std::move(client));
    }
    // The answers come from a thread that is neither the server's nor the test's, since a
    // responder may be called from anywhere. The join makes sure that all of them have been
    // called.
    std::thread([&server] { server.ReleaseHeld(); }).join();
    for (auto& client : held) EXPECT_TRUE(Answered(client->ReadAnswer(), "released"));
    RawClient freed(server.port(), "127.0.0.9");
    freed.Send(Get("/hold", via_1));
    EXPECT_TRUE(WaitFor([&] { return server.held() == 1; })) << "answered requests free their client's places";
}

TEST(HttpServer, IdleConnectionsMakeRoomForFreshOnesNearTheTotalLimit) {
    ServerLimits limits;
    // The busy connection and the nine idle ones fill the limit exactly, so a fresh client gets in
    // only if a place is made. The limit per address is far higher and plays no part.
    limits.maxConnections = 10;
    limits.maxPerAddress = 100;
    TestServer server(limits);
    RawClient busy(server.port(), "127.0.0.3");
    busy.Send(Get("/hold"));
    // The busy request must be in flight before the idle connections come, or the server could
    // take its connection for an idle one.
    ASSERT_TRUE(WaitFor([&] { return server.held() == 1; }));
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 9; ++i) idle.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.2"));
    for (int i = 0; i < 5; ++i) {
        RawClient fresh(server.port(), "127.0.0.4");
        fresh.Send(Get("/fresh"));
        EXPECT_TRUE(Answered(fresh.ReadAnswer(), "seen /fresh")) << "fresh client " << i << " gets in";
    }
    int ended = 0;
    for (auto& client : idle) ended += client->EndedByServer(100ms) ? 1 : 0;
    // At least one and not five: each fresh client leaves at the end of its round, and its place
    // can serve the next.
    EXPECT_GE(ended, 1) << "idle connections made the room";
    std::thread([&server] { server.ReleaseHeld(); }).join();
    EXPECT_TRUE(Answered(busy.ReadAnswer(), "released")) << "a connection with a request in flight is kept";
}

TEST(HttpServer, KeepAliveEndsAfterItsRequestCount) {
    ServerLimits limits;
    limits.maxRequestsPerConnection = 3;
    TestServer server(limits);
    RawClient client(server.port());
    for (int i = 1; i <= 3; ++i) {
        client.Send(Get("/" + std::to_string(i)));
        std::string answer = client.ReadAnswer();
        EXPECT_TRUE(Answered(answer, "seen /" + std::to_string(i)));
        // The last allowed answer itself must announce the close, so that the client does not send
        // a fourth request on this connection.
        EXPECT_EQ(answer.find("Connection: close") != std::string::npos, i == 3) << "request " << i;
    }
    EXPECT_TRUE(client.EndedByServer());
}

TEST(HttpServer, ADeferredAnswerHoldsNoThread) {
    ServerLimits limits;
    // With a single thread, a held request that blocked it would leave /meanwhile without an
    // answer.
    limits.threads = 1;
    TestServer server(limits);
    RawClient waiting(server.port());
    waiting.Send(Get("/hold"));
    for (int i = 0; i < 100 && server.held() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.held(), 1u);
    RawClient other(server.port());
    other.Send(Get("/meanwhile"));
    EXPECT_TRUE(Answered(other.ReadAnswer(), "seen /meanwhile"));
    EXPECT_EQ(waiting.ReadAnswer(50ms), "") << "not answered before its responder is called";
    std::thread([&server] { server.ReleaseHeld(); }).join();
    EXPECT_TRUE(Answered(waiting.ReadAnswer(), "released"));
}

TEST(HttpServer, StopTakesNoNewConnectionAndFinishesTheRequestsInFlight) {
    struct Case {
        bool released;  // the handlers answer during the drain, or never
        const char* answer;
        const char* why;
    };
    const Case cases[] = {
        {true, "released", "answers that come during the drain all go out"},
        {false, "The service is stopping\n", "past the drain time, what has no answer gets a 503"},
    };
    for (const Case& c : cases) {
        ServerLimits limits;
        // When the answers are released, 60 s leave the drain no chance to run out first. In the
        // other case 500 ms let it run out soon, so the 503 comes within the test.
        limits.drainTime = c.released ? 60s : 500ms;
        TestServer server(limits);
        constexpr std::size_t InFlight = 20;
        std::vector<std::unique_ptr<RawClient>> clients;
        for (std::size_t i = 0; i < InFlight; ++i) {
            clients.push_back(std::make_unique<RawClient>(server.port()));
            clients.back()->Send(Get("/hold"));
        }
        // All 20 requests must have reached the handler before Stop, since one still on its way
        // would not yet count as in flight.
        ASSERT_TRUE(WaitFor([&] { return server.held() == InFlight; })) << c.why;
        server.Stop();
        // Stopping takes effect on another thread, so new connections are tried until one is
        // refused; each trial connection is closed again at once.
        EXPECT_TRUE(WaitFor([&] { return !RawClient(server.port()).connected(); }))
            << c.why << ": a stopping server takes no new connection";
        // In the other case the responders are called later by the destructor of TestServer, after
        // Run has ended, so a responder must bear being called when its request is already over.
        if (c.released) std::thread([&server] { server.ReleaseHeld(); }).join();
        for (auto& client : clients) {
            std::string answer = client->ReadAnswer(20s);
            EXPECT_TRUE(answer.ends_with(c.answer)) << c.why << ": " << answer;
            EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.why;
        }
        EXPECT_TRUE(WaitFor([&] { return server.ran(); }, 20s)) << c.why << ": Run ends";
    }
}

TEST(HttpServer, HandlersSeeTheRequestAsSentAndSetHeaders) {
    TestServer server({});
    RawClient client(server.port());
    // The query holds a plus sign and escapes that decoding would change, so the check below shows
    // that the server passes it on untouched.
    client.Send(Get("/cookies?login=a+b&x=%26%3D", "Cookie: session=abc\r\n"));
    std::string answer = client.ReadAnswer();
    EXPECT_TRUE(Answered(answer, "seen /cookies"));
    EXPECT_NE(answer.find("Set-Cookie: a=1; HttpOnly\r\n"), std::string::npos);
    // Both cookies must arrive as lines of their own: adding a header whose name is already there
    // must not replace the first.
    EXPECT_NE(answer.find("Set-Cookie: b=2\r\n"), std::string::npos);
    EXPECT_EQ(answer.find("Injected"), std::string::npos) << "a header with a line break is left out";
    std::optional<HttpRequest> seen = server.last_request();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "GET");
    EXPECT_EQ(seen->path, "/cookies");
    EXPECT_EQ(seen->query, "login=a+b&x=%26%3D") << "the raw query, for the service's own decoding";
    // Sent as "Cookie" and looked up as "cookie", so the lookup ignores case.
    EXPECT_EQ(seen->Header("cookie"), "session=abc");
    EXPECT_EQ(seen->clientAddress, "127.0.0.1");
    EXPECT_EQ(seen->localPort, server.port());
}

TEST(HttpServer, ServesOnlyGetAndHeadAndBoundsBodies) {
    TestServer server({});
    struct Case {
        std::string request;
        const char* status;
        const char* why;
    };
    // The last request really sends its 100000 bytes, so the server meets the body itself and not
    // just a large Content-Length.
    const Case cases[] = {
        {"POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 405", "POST"},
        {"HEAD / HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 200", "HEAD"},
        {"GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'b'), "HTTP/1.1 413",
         "a body past the bound"},
    };
    for (const Case& c : cases) {
        RawClient client(server.port());
        client.Send(c.request);
        // ReadAnswer must be told about the HEAD, or it would wait for a body that does not come.
        std::string answer = client.ReadAnswer(5s, c.request.starts_with("HEAD"));
        EXPECT_TRUE(answer.starts_with(c.status)) << c.why << ": " << answer;
    }
}

TEST(HttpServer, OneListenerPerPort) {
    // The server is never run and gets no request, so an empty handler will do. The null in place
    // of the record callback must be accepted.
    HttpServer first([](const HttpRequest&, HttpResponder) {}, nullptr);
    std::optional<int> port = first.Bind("127.0.0.1", 0);
    ASSERT_TRUE(port);
    HttpServer second([](const HttpRequest&, HttpResponder) {}, nullptr);
    // Binding alone takes the port: the second server must be refused although the first does not
    // run yet.
    EXPECT_FALSE(second.Bind("127.0.0.1", *port));
    EXPECT_EQ(second.Error(), "the port is in use by another program");
    // The same object tries again after a failed Bind. "localhost" would need a name lookup, so it
    // is refused although it commonly means this machine.
    EXPECT_FALSE(second.Bind("localhost", 0)) << "only numeric addresses";
}

}  // namespace
}  // namespace kestrane::service
