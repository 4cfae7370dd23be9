// The HTTP layer against a real server on loopback: status, headers, bounds, cookies;
// each case both in this process and through the helper process the ticker uses.
#include "kestrane/platform/http.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "kestrane/platform/http_helper.h"

#include "loopback_server.h"
#include "support/temp_dir.h"

namespace kestrane::platform {
namespace {

using feed::testing::LoopbackServer;
using namespace std::chrono_literals;

// Every bound lies below the 3 seconds that /stall takes to answer, so a request to it has to end
// by a timeout and not by the late answer.
HttpSessionOptions ShortBounds() {
    HttpSessionOptions options;
    options.connectTimeout = 2000ms;
    options.stallTimeout = 1s;
    options.transferTimeout = 1500ms;
    return options;
}

enum class Where { InThisProcess, InTheHelper };

// GoogleTest finds this by its name and parameter types and uses it to print the parameter in
// messages, where it would otherwise show a bare number.
void PrintTo(Where where, std::ostream* out) { *out << (where == Where::InThisProcess ? "in this process" : "in the helper"); }

// Both kinds of session take the same options and share one interface, so a test body need not
// know which one it runs against.
std::unique_ptr<HttpSession> OpenSession(Where where, HttpSessionOptions options) {
    if (where == Where::InThisProcess) return OpenHttpSession(std::move(options));
    return OpenHelperHttpSession(KESTRANE_HTTP_HELPER, std::move(options));
}

// Each TEST_P below runs once for each place, with a new server and session for each run.
class HttpSessionTest : public ::testing::TestWithParam<Where> {
protected:
    static std::unique_ptr<HttpSession> Open(HttpSessionOptions options = ShortBounds()) {
        return OpenSession(GetParam(), std::move(options));
    }

    LoopbackServer server{[](httplib::Server& s) {
        s.Get("/text", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Last-Modified", "Sat, 19 Dec 2026 01:02:03 GMT");
            // Sends back what the request carried, so the test can read from the body which agent,
            // Accept header and HTTP version really went out.
            res.set_content(req.get_header_value("User-Agent") + "|" + req.get_header_value("Accept") + "|" +
                                req.version,
                            "text/plain");
        });
        s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.target, "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(300000, 'b'), "application/octet-stream");
        });
        s.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(3s);
            res.set_content("late", "text/plain");
        });
    }};
    // Declared after the server, so the session is closed first and the server is still there
    // while it ends.
    std::unique_ptr<HttpSession> session = Open();
};

INSTANTIATE_TEST_SUITE_P(Sessions, HttpSessionTest, ::testing::Values(Where::InThisProcess, Where::InTheHelper),
                         [](const auto& info) {
                             return info.param == Where::InThisProcess ? "InThisProcess" : "InTheHelper";
                         });

// Without a User-Agent line the session names itself "Kestrane"; a line given by the caller takes
// its place. The second request passes true as its third value and goes out as HTTP/1.0. It also
// shows that no Accept header is added when none is given, and that an extra blank line after the
// headers does no harm.
TEST_P(HttpSessionTest, SendsAgentAndHeaderLinesAndReadsTheBody) {
    const HttpResponse plain = session->Get({server.Url("/text"), "Accept: text//plain\r\n"});
    ASSERT_TRUE(plain.opened) << plain.error;
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, "Kestrane|text//plain|HTTP/1.1");
    ASSERT_TRUE(plain.lastModified);
    EXPECT_EQ(*plain.lastModified, 1797642123);  // 2026-12-19 01:02:03 UTC

    const HttpResponse branded =
        session->Get({server.Url("/text"), "User-Agent: KTR Ticker V1.0 B5.1\r\n\r\n", true});
    EXPECT_EQ(branded.body, "KTR Ticker V1.0 B5.1||HTTP/1.0");
}

// The status is still reported for a failed open, so a caller can tell a server that refused (404)
// from one that was not reached (0).
TEST_P(HttpSessionTest, AnErrorStatusIsAFailedOpen) {
    const HttpResponse response = session->Get({server.Url("/missing"), ""});
    EXPECT_FALSE(response.opened);
    EXPECT_EQ(response.status, 404);
    EXPECT_TRUE(response.body.empty());
    EXPECT_FALSE(response.error.empty());
}

// A cut body is not an error: the response counts as opened, holds the first 100000 of the 300000
// bytes, and says so in bodyCut.
TEST_P(HttpSessionTest, TheBodyIsCutAtItsBound) {
    const HttpResponse response = session->Get({server.Url("/big"), "", false, 100000});
    ASSERT_TRUE(response.opened) << response.error;
    EXPECT_EQ(response.body.size(), 100000u);
    EXPECT_TRUE(response.bodyCut);
}

TEST_P(HttpSessionTest, AStalledServerIsGivenUpWithinTheBound) {
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse response = session->Get({server.Url("/stall"), ""});
    EXPECT_FALSE(response.opened);
    // The limit is just under the server's 3 seconds, so passing means the session gave up by
    // itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2900ms);
}

// No server answered, so the status stays 0 after the last try.
TEST_P(HttpSessionTest, AClosedPortIsNotOpenedAfterItsRetries) {
    const HttpResponse response = session->Get({feed::testing::UnreachableUrl("/x"), ""});
    EXPECT_FALSE(response.opened);
    EXPECT_EQ(response.status, 0);
}

TEST_P(HttpSessionTest, OnlyHttpAndHttpsAreOpened) {
    EXPECT_FALSE(session->Get({"file:///etc/hostname", ""}).opened);
}

// The login of one update cycle and the content request of the next belong together:
// every session of the run shares one cookie jar, and the jar keeps to the cookie rules.
TEST_P(HttpSessionTest, CookiesLastForTheRunAcrossSessionsWhereTheirRulesAllow) {
    // This server hides the fixture's own, because the test needs routes that set cookies and one
    // that shows what came back.
    LoopbackServer server{[](httplib::Server& s) {
        s.Get("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "run_session=abc; Path=/; HttpOnly");
            res.set_content("OK", "text/plain");
        });
        s.Get("/narrow", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "narrow=1; Path=/only");
            res.set_content("OK", "text/plain");
        });
        // Handlers are tried in the order they were added, so this pattern, which matches every
        // path, has to come last or it would answer /login and /narrow too.
        s.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
    }};
    auto this_cycle = Open();
    EXPECT_EQ(this_cycle->Get({server.Url("/ktr/update"), ""}).body, "");
    ASSERT_TRUE(this_cycle->Get({server.Url("/login"), ""}).opened) << "a session's later request keeps the jar";
    // The session here is temporary and gone at the end of the statement, yet its cookie is
    // expected below: the jar does not belong to a session.
    ASSERT_TRUE(Open()->Get({server.Url("/narrow"), ""}).opened);

    auto next_cycle = Open();
    EXPECT_EQ(next_cycle->Get({server.Url("/ktr/update"), ""}).body, "run_session=abc")
        << "a later session sends it; the /only cookie stays off other paths";
    // Both cookies match this path, and the one with the longer path goes first.
    EXPECT_EQ(next_cycle->Get({server.Url("/only/x"), ""}).body, "narrow=1; run_session=abc");
    const std::string other_host = "http://localhost:" + std::to_string(server.Port()) + "/ktr/update";
    EXPECT_EQ(next_cycle->Get({other_host, ""}).body, "") << "a cookie of 127.0.0.1 is not sent to another host";
}

// Spaces, control bytes, 0x7F, bytes from 0x80 and zero become %XX, while '^', ',', '+' and '%'
// pass through. As '%' is left alone, escaping a second time changes nothing: "a%2Bb" does not
// turn into "a%252Bb".
TEST(EscapeUnsafeUrlBytes, EscapesOnlyWhatAUrlCannotCarry) {
    struct Case {
        std::string url, wire;
    } const cases[] = {
        {"/ktr/update?stocks=^DJI,IBM&news=10,rt,", "/ktr/update?stocks=^DJI,IBM&news=10,rt,"},
        {"stocks=BRK B", "stocks=BRK%20B"},
        {"login=a%2Bb+c", "login=a%2Bb+c"},  // escapes already made stay as they are
        {std::string("w=\t\x7F\x80\xE9\0", 7), "w=%09%7F%80%E9%00"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeUnsafeUrlBytes(c.url), c.wire) << c.url;
}

// /echo returns the target as it came over the wire, which shows that the session itself does the
// escaping and callers may pass a raw space.
TEST_P(HttpSessionTest, ASpaceInTheUrlStillMakesTheRequest) {
    const HttpResponse response = session->Get({server.Url("/echo?stocks=BRK B"), ""});
    ASSERT_TRUE(response.opened) << response.error;
    EXPECT_EQ(response.body, "/echo?stocks=BRK%20B");
}

TEST_P(HttpSessionTest, AnAbortEndsATransferWithinAboutASecond) {
    HttpSessionOptions options = ShortBounds();
    // Both timeouts are far above the server's 3 seconds, so within the limit checked below
    // nothing but the abort can end the transfer.
    options.transferTimeout = 20s;
    options.stallTimeout = 20s;
    // The session keeps a pointer to this flag, so the flag is declared before it and outlives it.
    std::atomic<bool> abort{false};
    options.abort = &abort;
    auto patient = Open(options);
    std::thread aborter([&abort] {
        std::this_thread::sleep_for(300ms);
        abort = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse response = patient->Get({server.Url("/stall"), ""});
    // The thread has to be joined before it goes out of scope, since destroying a running
    // std::thread ends the program.
    aborter.join();
    EXPECT_FALSE(response.opened);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "the server answers only after 3 s";
    // The flag is still set and is not cleared by the session, so even a route that answers at
    // once is refused.
    EXPECT_FALSE(patient->Get({server.Url("/text"), ""}).opened) << "and every later request gives up too";
}

// Whatever the helper program does, a request is a failed open with a reason, in
// bounded time and memory: "yes" says a frame of 175 MB, "cat" echoes our own frames.
TEST(HelperHttpSession, AHelperThatIsMissingEndsOrSaysNonsenseIsAFailedOpen) {
    LoopbackServer server{[](httplib::Server& s) {
        s.Get("/text", [](const httplib::Request&, httplib::Response& res) { res.set_content("t", "text/plain"); });
    }};
    for (const char* helper : {"/nonexistent/ticker-http", "/bin/true", "/usr/bin/yes", "/bin/cat"}) {
        auto session = OpenHelperHttpSession(helper, ShortBounds());
        // The second request meets a session whose helper has already failed once; it has to fail
        // in the same orderly way and not hang or return leftovers.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const HttpResponse response = session->Get({server.Url("/text"), ""});
            EXPECT_FALSE(response.opened) << helper;
            EXPECT_EQ(response.status, 0) << helper;
            EXPECT_TRUE(response.body.empty()) << helper;
            EXPECT_FALSE(response.error.empty()) << helper;
        }
    }
    // The counterpart to the loop: the same server and URL work through the real helper, so the
    // failures above come from the helpers and not from the server.
    EXPECT_TRUE(OpenSession(Where::InTheHelper, ShortBounds())->Get({server.Url("/text"), ""}).opened)
        << "the real helper serves";
}

// An empty line ends the header block in HTTP, so one passed on in the middle would turn the
// headers after it into body.
TEST(SplitHeaderLines, DropsEmptyLines) {
    EXPECT_EQ(SplitHeaderLines("A: 1\r\nB: 2\r\n\r\n"), (std::vector<std::string>{"A: 1", "B: 2"}));
    EXPECT_TRUE(SplitHeaderLines("").empty());
}

}  // namespace
}  // namespace kestrane::platform

namespace kestrane::platform {
namespace {

// An HTTP server on a Unix socket, as the user's service socket is: it answers every
// request with "local" and keeps the request lines it was sent.
class UnixSocketServer {
public:
    // If the socket cannot be bound or listened on, no thread is started and Ready() returns
    // false; a test has to check that before using the server. Listening begins before the
    // constructor returns, so a client may connect right away.
    explicit UnixSocketServer(const std::filesystem::path& path) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds. The structure was zeroed above, so
        // the path stays terminated even at full length.
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0) {
            close(listener_);
            listener_ = -1;
            return;
        }
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters: shutdown makes the blocked accept return with an error, the join waits
    // for Serve() to finish, and only then is the descriptor closed, so the thread cannot use a
    // number that has been given to something else.
    ~UnixSocketServer() {
        if (listener_ < 0) return;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    bool Ready() const { return listener_ >= 0; }
    // Returns a copy made under the lock, because the serving thread may add a line at any time.
    std::vector<std::string> RequestLines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Serves one client after another until accept fails, which is how the destructor stops it.
    // Closing the client is the loop's own step, so it happens on every way round, including the
    // continue below.
    void Serve() {
        for (int client; (client = accept(listener_, nullptr, nullptr)) >= 0; close(client)) {
            std::string request;
            char buffer[4096];
            // A request may arrive in pieces, so reading goes on until the blank line that ends
            // the headers, or until the client closes or the read fails.
            for (ssize_t got; request.find("\r\n\r\n") == std::string::npos &&
                              (got = read(client, buffer, sizeof buffer)) > 0;) {
                request.append(buffer, size_t(got));
            }
            {
                // The line is stored before the answer is sent, so a test that has received its
                // response is sure to find the request in RequestLines().
                std::lock_guard lock(mutex_);
                lines_.push_back(request.substr(0, request.find("\r\n")));
            }
            // Content-Length is the 5 bytes of "local". Connection: close tells the client not to
            // reuse a connection that this loop closes after one answer.
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nlocal";
            if (write(client, answer.data(), answer.size()) < 0) continue;
        }
    }

    int listener_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class LocalServiceTest : public ::testing::TestWithParam<Where> {};

INSTANTIATE_TEST_SUITE_P(Sessions, LocalServiceTest, ::testing::Values(Where::InThisProcess, Where::InTheHelper),
                         [](const auto& info) {
                             return info.param == Where::InThisProcess ? "InThisProcess" : "InTheHelper";
                         });

// The local service's origin is a port nothing listens on: what reaches the socket
// went there, and what goes over TCP fails.
TEST_P(LocalServiceTest, TheLocalServicesOriginGoesToItsSocketAndNothingElseDoes) {
    testing::TempDir dir;
    UnixSocketServer local(dir / "service.socket");
    ASSERT_TRUE(local.Ready());
    const std::string origin = feed::testing::UnreachableUrl("");
    HttpSessionOptions options = ShortBounds();
    // A case that goes over TCP meets a closed port; without retries it fails at the first
    // attempt.
    options.connectRetries = 0;
    options.localServiceOrigin = origin;
    options.localServiceSocket = (dir / "service.socket").string();
    options.proxy = "127.0.0.1:9";  // never used for the socket
    std::unique_ptr<HttpSession> session = OpenSession(GetParam(), options);
    struct Case {
        std::string url;
        bool local;
    } cases[] = {
        {origin + "/ktr/update?news=5,rt", true},
        {origin, true},
        {origin + "?q", true},
        {origin + "0/ktr/update", false},         // another port
        {origin + ".example.org/", false},        // another host
        {"https" + origin.substr(4) + "/", false},  // another scheme
    };
    // Each URL is checked twice, once by the rule itself and once by a real request, so the
    // session cannot drift away from what GoesToLocalService() says.
    for (const Case& c : cases) {
        EXPECT_EQ(GoesToLocalService(options, c.url), c.local) << c.url;
        const HttpResponse response = session->Get({c.url, ""});
        EXPECT_EQ(response.opened, c.local) << c.url << ": " << response.error;
        if (c.local) {
            EXPECT_EQ(response.body, "local") << c.url;
        }
    }
    const std::vector<std::string> lines = local.RequestLines();
    // Exactly three requests reached the socket, in the order of the cases. A URL without a path
    // asks for "/", so the bare origin gives "GET /" and the query alone gives "GET /?q".
    EXPECT_EQ(lines, (std::vector<std::string>{"GET /ktr/update?news=5,rt HTTP/1.1", "GET / HTTP/1.1", "GET /?q HTTP/1.1"}));
    // This changes the test's own options; the session was opened with a copy. An origin without a
    // socket path does not make a local service.
    options.localServiceSocket.clear();
    EXPECT_FALSE(GoesToLocalService(options, origin + "/")) << "no socket, no local service";
}

TEST_P(LocalServiceTest, AMissingSocketIsAFailedOpenThatNeverFallsBackToTcp) {
    testing::TempDir dir;
    // A real server listens on the origin and would answer "tcp", so a fallback from the missing
    // socket would show as an opened response with that body.
    feed::testing::LoopbackServer tcp{[](httplib::Server& s) {
        s.Get("/ktr/update", [](const httplib::Request&, httplib::Response& res) { res.set_content("tcp", "text/plain"); });
    }};
    HttpSessionOptions options = ShortBounds();
    options.connectRetries = 0;
    options.localServiceOrigin = tcp.Url("");
    options.localServiceSocket = (dir / "no-such.socket").string();
    const HttpResponse response = OpenSession(GetParam(), options)->Get({tcp.Url("/ktr/update"), ""});
    EXPECT_FALSE(response.opened) << response.body;
    EXPECT_EQ(response.status, 0);
}

}  // namespace
}  // namespace kestrane::platform
