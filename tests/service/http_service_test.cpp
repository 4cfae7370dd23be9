// The service's endpoints over loopback: login, content queries and their 400s,
// the personal page, the sample data offline, static files and pages.
#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/http_service.h"
#include "kestrane/service/service_metrics.h"

#include "support/postgres_server.h"
#include "support/temp_dir.h"

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;

using kestrane::testing::TempDir;

// A running service on a free loopback port, serving the bundled sample data.
class RunningService {
public:
    explicit RunningService(const std::filesystem::path& users_file) {
        auto loaded = LoadServiceConfig(std::filesystem::path(SERVICE_SAMPLE_DIR) / "service.conf");
        config_ = std::get<ServiceConfig>(loaded);
        config_.users = users_file;
        config_.updates = users_file.parent_path() / "updates";
        users_ = std::make_unique<UserStore>(config_.users);
        cache_ = std::make_unique<ContentCache>(config_.sources, 5s, PrepareHeadlines);
        cache_->Refresh();
        cookies_ = std::make_unique<SessionCookies>(
            std::get<SessionKey>(LoadOrCreateSessionKey(users_file.parent_path() / "state")));
        logins_ = std::make_unique<LoginPool>(*users_, limiter_);
        service_ = std::make_unique<HttpService>(config_, *cache_, *users_, *cookies_, *logins_, log_);
        port_ = service_->Bind("127.0.0.1", 0).value_or(0);
        thread_ = std::thread([this] { service_->Run(); });
    }
    ~RunningService() { Stop(); }
    void Stop() {
        if (!thread_.joinable()) return;
        service_->Stop();
        thread_.join();
    }

    // Each request uses a client of its own, so no cookie carries over unless the caller passes
    // one. The result is empty when no answer came, so it must be tested before it is
    // dereferenced.
    httplib::Result Get(const std::string& target, const std::string& cookie = "") {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(10, 0);
        client.set_url_encode(false);  // send the target exactly as the ticker would
        if (cookie.empty()) return client.Get(target.c_str());
        return client.Get(target.c_str(), {{"Cookie", cookie}});
    }
    int port() const { return port_; }
    // The log line of a request is written after its answer has gone out, so the
    // log is complete only once the service has stopped.
    std::string StopAndReadLog() {
        // Ends the service for good, so a test calls this after its last request.
        Stop();
        return log_.str();
    }
    const ContentSnapshot& Snapshot() const { return *cache_->Snapshot(); }

private:
    // The order of the members matters: they are destroyed from the last to the first, so service_
    // goes before the log, pool and cookies it was given, and logins_ before limiter_ and users_.
    ServiceConfig config_;
    std::unique_ptr<UserStore> users_;
    std::unique_ptr<ContentCache> cache_;
    LoginLimiter limiter_;
    std::unique_ptr<SessionCookies> cookies_;
    std::unique_ptr<LoginPool> logins_;
    std::ostringstream log_;
    std::unique_ptr<HttpService> service_;
    int port_ = 0;
    std::thread thread_;
};

// GoogleTest builds a new fixture for each test, so each has its own service and port, while the
// accounts and the key in the state directory are shared through shared_dir_.
class HttpServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One hash per suite: each takes a noticeable moment by design.
        shared_dir_ = new TempDir;
        UserStore store(shared_dir_->Path() / "users.txt");
        // SetAccount returns an empty string on success and a message otherwise. This account has
        // no selection of its own; ann below gets one, which the personal page test expects back.
        ASSERT_EQ(store.SetAccount("john doe", "s3cret@pw", std::nullopt), "");
        auto custom = ParseContentSelection(ParseQueryString("stocks=MSFT&weather=c,EGLL&news=2,rc,rs"));
        ASSERT_EQ(store.SetAccount("ann", "pw", std::get<ContentSelection>(custom)), "");
    }
    static void TearDownTestSuite() { delete shared_dir_; }

    static TempDir* shared_dir_;
    RunningService service_{shared_dir_->Path() / "users.txt"};
};
TempDir* HttpServiceTest::shared_dir_ = nullptr;

TEST_F(HttpServiceTest, LoginSaysOkOnlyForTheRightPassword) {
    struct Case {
        const char* query;
        int status;
        bool ok;
        const char* why;
    };
    const Case cases[] = {
        {"login=john+doe&passwd=s3cret%40pw", 200, true, "the ticker's encoding: space as +, @ as %40"},
        {"login=john+doe&passwd=s3cret%40PW", 200, false, "wrong password"},
        {"login=nobody&passwd=s3cret%40pw", 200, false, "unknown user"},
        {"login=john+doe&passwd=", 200, false, "empty password"},
        {"login=john+doe", 400, false, "no passwd"},
        {"log%69n=john+doe&pass%77d=s3cret%40pw", 200, true, "names percent-encoded, as any client may"},
        {"%6C%6F%67%69%6E=john+doe&%70asswd=s3cret%40pw", 200, true, "names wholly encoded"},
    };
    for (const Case& c : cases) {
        auto result = service_.Get(std::string("/bin/ktrlogin?") + c.query);
        ASSERT_TRUE(result) << c.why;
        EXPECT_EQ(result->status, c.status) << c.why;
        EXPECT_EQ(result->body.find("OK") != std::string::npos, c.ok) << c.why << ": " << result->body;
    }
    service_.Get("/ktr/update?news=1,&passwd=s3cret&login=john+doe&news=2");
    std::string log = service_.StopAndReadLog();
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << "the log never holds a password";
    EXPECT_EQ(log.find("john"), std::string::npos) << "nor the user id of a login";
    // UTC time, client, method, path, status, bytes, time taken.
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 127\.0\.0\.1 GET (\S+) (\d{3}) (\d+) \d+\.\d{3}ms)");
    std::vector<std::string> paths;
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text);) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
        paths.push_back(parts[1].str() + " " + parts[2].str());
    }
    // Lines are written as requests end, which on several threads need not be in order.
    EXPECT_EQ(paths.size(), 8u);
    for (const char* expected : {"/bin/ktrlogin?login=*&passwd=* 200", "/bin/ktrlogin?login=* 400",
                                 "/bin/ktrlogin?log%69n=*&pass%77d=* 200",
                                 "/ktr/update?news=1,&passwd=*&login=*&news=2 400"}) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), expected), paths.end()) << expected;
    }
}

TEST_F(HttpServiceTest, ServesTheSampleDataAsAFullAnswerOffline) {
    auto result = service_.Get("/ktr/update?stocks=^DJI,^SPC,^IXIC,^XAM,IBM,INTC,MSFT"
                               "&weather=f,JFK,SFO,LAX&news=10,rt,rw,rb,rp,rc,rs,re");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    const std::string& answer = result->body;
    EXPECT_TRUE(answer.starts_with("\x0Eqt"));
    // The literals are split because a hex escape takes in every hex digit that follows: "\x05"
    // directly before 1 would be read as \x051, and "\x0B" before 401 would swallow the digits as
    // well.
    EXPECT_NE(answer.find("\x05" "1\x0BMSFT\x05" "2\x0B" "401.02 +3.18"), std::string::npos);
    for (const char* airport : {"JFK:", "SFO:", "LAX:"}) {
        std::size_t at = answer.find(std::string("\x0B") + airport);
        ASSERT_NE(at, std::string::npos) << airport;
        // When the text is absent both searches give npos and compare equal; the check after the
        // loop then settles that it occurs nowhere.
        EXPECT_EQ(answer.find("no report", at), answer.find("no report")) << airport << " has a report";
    }
    EXPECT_EQ(answer.find("no report"), std::string::npos);
    for (std::string_view topic : NewsTopics) {
        std::size_t section = answer.find("\x0E" + std::string(topic));
        ASSERT_NE(section, std::string::npos) << topic;
        std::size_t next = answer.find('\x0E', section + 1);
        // For the last section next is npos. The length is then far too large, and substr cuts it
        // at the end of the answer.
        std::string part = answer.substr(section, next - section);
        EXPECT_EQ(std::count(part.begin(), part.end(), '\x0D'), 10) << topic << ": ten stories, each with its link";
    }
    for (char c : answer) {
        // Plain char may be signed, and a byte such as 0x80 would then be negative and pass as
        // less than 0x80; the cast keeps it at 128.
        auto byte = static_cast<unsigned char>(c);
        ASSERT_LT(byte, 0x80) << "no byte outside the grammar's range";
    }
}

// Most of these queries pair one bad part with a valid one, so the whole request must be refused
// and not just the bad part dropped. %3Cb%3E decodes to <b>, and rt is named twice in the fourth.
TEST_F(HttpServiceTest, AnswersBadQueriesWith400) {
    for (const char* query : {"news=x", "weather=q,JFK&news=1,", "stocks=%3Cb%3E&news=1,", "news=1,rt&news=2,rt",
                              "foo=bar"}) {
        auto result = service_.Get(std::string("/ktr/update?") + query);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400) << query;
        EXPECT_TRUE(result->body.starts_with("Bad request: ")) << query;
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain");
    }
    // The target is 2119 characters long, 19 of them before the run of r. Only the status is
    // checked, so the test does not say which rule refuses it.
    auto long_query = service_.Get("/ktr/update?news=1," + std::string(2100, 'r'));
    ASSERT_TRUE(long_query);
    EXPECT_EQ(long_query->status, 400);
}

TEST_F(HttpServiceTest, ThePersonalPageAnswersTheUserOfTheSessionCookie) {
    auto before = service_.Get("/ktr/update");
    ASSERT_TRUE(before);
    EXPECT_NE(before->body.find("Please restart"), std::string::npos) << "not logged in yet";

    auto login = service_.Get("/bin/ktrlogin?login=ann&passwd=pw");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->body, "OK\n");
    const std::string set_cookie = login->get_header_value("Set-Cookie");
    EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
    // Keeps "ktr_session=VALUE" and drops the attributes from the first semicolon on, as a client
    // does when it sends a cookie back.
    const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
    auto mine = service_.Get("/ktr/update", cookie);
    ASSERT_TRUE(mine);
    // Must stay the same query string as the one stored for ann in SetUpTestSuite, since the
    // answer is compared byte for byte with one built from it.
    auto selection = ParseContentSelection(ParseQueryString("stocks=MSFT&weather=c,EGLL&news=2,rc,rs"));
    EXPECT_EQ(mine->body, BuildAnswer(std::get<ContentSelection>(selection), service_.Snapshot()));
    EXPECT_NE(mine->body.find("\x0Ers\x04" "9"), std::string::npos) << "code markers for the personal colours";
    EXPECT_TRUE(mine->get_header_value("Set-Cookie").starts_with("ktr_session=")) << "renewed as it is used";
    auto page = service_.Get("/ktr/", cookie);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Logged in as <b>ann</b>"), std::string::npos);

    EXPECT_NE(service_.Get("/ktr/update")->body.find("Please restart"), std::string::npos)
        << "another client at the same address is not logged in";
    EXPECT_NE(service_.Get("/ktr/update?stocks=IBM&news=1,", cookie)->body.find("IBM"), std::string::npos)
        << "a query is answered as asked, session or not";
    // Sent with ann's valid cookie: the reply tells the client to drop it, by an empty value and a
    // Max-Age of 0.
    auto failed = service_.Get("/bin/ktrlogin?login=ann&passwd=wrong", cookie);
    EXPECT_TRUE(failed->get_header_value("Set-Cookie").starts_with("ktr_session=; Max-Age=0"))
        << "a failed login ends that client's session";
}

TEST_F(HttpServiceTest, ServesTheUpdateFileWithItsTimeAsLastModified) {
    // The same directory that RunningService set as config_.updates. It is made while the service
    // already runs, so the files must be looked up on request and not at the start.
    std::filesystem::path updates = shared_dir_->Path() / "updates";
    std::filesystem::create_directories(updates);
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // file's time is set below; a later write would move that time.
    std::ofstream(updates / "ticker.ex_", std::ios::binary) << std::string("SZDD\x88\xF0\x27\x33", 8);
    std::ofstream(updates / "ticker.ex_.sig", std::ios::binary) << std::string(64, 's');
    // 2026-01-02 03:04:05 UTC
    auto time = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1767323045)));
    std::filesystem::last_write_time(updates / "ticker.ex_", time);

    auto file = service_.Get("/ion/ticker.ex_");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, std::string("SZDD\x88\xF0\x27\x33", 8));
    EXPECT_EQ(file->get_header_value("Last-Modified"), "Fri, 02 Jan 2026 03:04:05 GMT");
    EXPECT_EQ(service_.Get("/ion/ticker.ex_.sig")->body.size(), 64u);
    EXPECT_EQ(service_.Get("/ion/other.exe")->status, 404);

    // The file was served a moment ago, so a 404 now shows that no earlier answer is kept and
    // reused.
    std::filesystem::remove(updates / "ticker.ex_");
    EXPECT_EQ(service_.Get("/ion/ticker.ex_")->status, 404);
}

// The resident memory of this process, in bytes.
std::size_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

// A loopback connection that sends one request and then reads a single byte.
struct StalledReader {
    explicit StalledReader(int port, std::string_view request) {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(port));
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A small receive window, so that the kernel takes little of the answer for it.
        int window = 4096;
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        connected = connect(socket, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
                    send(socket, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }
    ~StalledReader() { close(socket); }
    // Whether the answer has begun within the bound.
    bool FirstByte(std::chrono::milliseconds bound) {
        pollfd ready{socket, POLLIN, 0};
        char byte;
        return poll(&ready, 1, static_cast<int>(bound.count())) == 1 && recv(socket, &byte, 1, 0) == 1;
    }
    int socket = -1;
    bool connected = false;
};

TEST_F(HttpServiceTest, StalledReadersOfALargeUpdateFileCostNoMemoryForIt) {
    std::filesystem::path updates = shared_dir_->Path() / "updates";
    std::filesystem::create_directories(updates);
    constexpr std::size_t FileBytes = 4 * 1024 * 1024, Readers = 60;
    std::ofstream(updates / "ticker.ex_", std::ios::binary) << std::string(FileBytes, 'u');
    const std::size_t before = ResidentBytes();
    std::vector<std::unique_ptr<StalledReader>> readers;
    for (std::size_t i = 0; i < Readers; ++i) {
        readers.push_back(std::make_unique<StalledReader>(service_.port(), "GET /ion/ticker.ex_ HTTP/1.1\r\nHost: t\r\n\r\n"));
        ASSERT_TRUE(readers.back()->connected);
    }
    for (auto& reader : readers) ASSERT_TRUE(reader->FirstByte(20s)) << "every answer has begun";
    const std::size_t grown = ResidentBytes() - std::min(before, ResidentBytes());
    EXPECT_LT(grown, FileBytes * Readers / 10) << "the file is sent from its descriptor, not held per reader";
    readers.clear();

    auto whole = service_.Get("/ion/ticker.ex_");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body, std::string(FileBytes, 'u')) << "a reader that reads gets all of it";
}

TEST_F(HttpServiceTest, ServesTheSponsorListAndPages) {
    auto sponsor = service_.Get(std::string(SponsorListPath));
    ASSERT_TRUE(sponsor);
    EXPECT_EQ(sponsor->status, 200);
    EXPECT_NE(sponsor->body.find("|http://"), std::string::npos) << "lines of headline | URL";

    auto search = service_.Get("/bin/search?p=%3Cscript%3Ealert(1)%3C/script%3E+park&a=i");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->body.find("<script>"), std::string::npos) << "the search words are escaped";
    // Goes with the check above: the raw tag must be absent, yet the words must appear in escaped
    // form, so a page that simply left them out would fail.
    EXPECT_NE(search->body.find("&lt;script&gt;"), std::string::npos);
    // Relies on the sample data having one headline for these words; another story that matches
    // them changes the count.
    auto found = service_.Get("/bin/search?p=Riverside+PARK&a=i");
    EXPECT_NE(found->body.find("1 headlines found"), std::string::npos);
    EXPECT_NE(found->body.find("https://news.example.org/us/story-1.html"), std::string::npos);

    EXPECT_EQ(service_.Get("/no/such/page")->status, 404);
    // Asked for without a cookie, so /ktr/ must give a page to a client that is not logged in as
    // well.
    for (const char* path : {"/config/eval_register", "/lookup.html", "/partner/", "/ktr/"}) {
        auto page = service_.Get(path);
        ASSERT_TRUE(page) << path;
        EXPECT_EQ(page->status, 200) << path;
        EXPECT_TRUE(page->body.starts_with("<!DOCTYPE html>")) << path;
    }
}

// What the service counts shows on /metrics, as Prometheus reads it; /healthz says
// it is ready.
TEST_F(HttpServiceTest, MetricsCountAnswersByStatusAndLoginsByOutcome) {
    ASSERT_EQ(service_.Get("/ktr/update?stocks=IBM")->status, 200);
    ASSERT_EQ(service_.Get("/no/such/page")->status, 404);
    ASSERT_EQ(service_.Get("/no/such/page")->status, 404);
    ASSERT_TRUE(service_.Get("/bin/ktrlogin?login=ann&passwd=wrong")->body.starts_with("Login failed"));

    auto health = service_.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body, "ready\n") << "the sample has no on-demand upstreams";

    // A request is counted as its log line is written, just after its answer.
    std::string text;
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
        auto metrics = service_.Get("/metrics");
        ASSERT_TRUE(metrics);
        EXPECT_TRUE(metrics->get_header_value("Content-Type").starts_with("text/plain; version=0.0.4"));
        text = metrics->body;
        if (text.find("kestrane_http_requests_total{status=\"404\"} 2\n") != std::string::npos) break;
    }
    for (const char* line : {"kestrane_http_requests_total{status=\"404\"} 2\n",
                             "kestrane_logins_total{outcome=\"bad\"} 1\n",
                             "kestrane_logins_total{outcome=\"good\"} 0\n",
                             "# TYPE kestrane_http_request_duration_seconds histogram\n",
                             "kestrane_http_request_duration_seconds_bucket{le=\"+Inf\"} ",
                             "kestrane_log_lines_dropped_total 0\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
    }
    EXPECT_TRUE(std::regex_search(text, std::regex("kestrane_http_requests_total\\{status=\"200\"\\} [1-9]")));
    EXPECT_TRUE(std::regex_search(text, std::regex("\nkestrane_http_connections [1-9]"))) << "this one at least";
    EXPECT_EQ(text.find("kestrane_upstream_"), std::string::npos) << "no upstreams, no upstream lines";
}

TEST(ServiceMetrics, UpstreamStatesOnBothPages) {
    ServiceMetrics::Gauges gauges;
    gauges.upstreams = {{"quotes", 12, 2, 30, 0, false}, {"weather", 5, 1, 0, std::nullopt, true}};
    EXPECT_EQ(ServiceMetrics::HealthText(gauges),
              "ready\nquotes: daily limit spent for now\nweather: backing off after errors\n");
    const std::string text = ServiceMetrics().PrometheusText(gauges);
    for (const char* line : {"kestrane_upstream_requests_total{upstream=\"quotes\"} 12\n",
                             "kestrane_upstream_errors_total{upstream=\"weather\"} 1\n",
                             "kestrane_upstream_refused_names_total{upstream=\"quotes\"} 30\n",
                             "kestrane_upstream_backing_off{upstream=\"weather\"} 1\n",
                             "kestrane_upstream_budget_left{upstream=\"quotes\"} 0\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(text.find("budget_left{upstream=\"weather\"}"), std::string::npos) << "no daily limit, no budget";
}

// A password set anew ends the sessions issued before: the same cookie then answers
// as no session does, and a login with the new password gives one that serves.
TEST_F(HttpServiceTest, ANewPasswordEndsTheSessionsIssuedBefore) {
    UserStore store(shared_dir_->Path() / "users.txt");
    ASSERT_EQ(store.SetAccount("carl", "old", std::nullopt), "");
    auto login = service_.Get("/bin/ktrlogin?login=carl&passwd=old");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->body, "OK\n");
    const std::string set_cookie = login->get_header_value("Set-Cookie");
    const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
    ASSERT_EQ(service_.Get("/ktr/update", cookie)->body.find("Please restart"), std::string::npos);

    // Sessions count in whole seconds: the change comes in a later one.
    const auto issued = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) <= issued &&
         std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
    }
    ASSERT_EQ(store.SetAccount("carl", "new", std::nullopt), "");
    auto ended = service_.Get("/ktr/update", cookie);
    ASSERT_TRUE(ended);
    EXPECT_NE(ended->body.find("Please restart"), std::string::npos) << "the old session is over";
    EXPECT_TRUE(ended->get_header_value("Set-Cookie").starts_with("ktr_session=; Max-Age=0"));

    auto again = service_.Get("/bin/ktrlogin?login=carl&passwd=new");
    ASSERT_EQ(again->body, "OK\n");
    const std::string fresh = again->get_header_value("Set-Cookie");
    EXPECT_EQ(service_.Get("/ktr/update", fresh.substr(0, fresh.find(';')))->body.find("Please restart"),
              std::string::npos);
}

// The same rules in a text file, an SQLite database and a PostgreSQL server.
TEST(UserStore, KeepsAccountsInATextFileOrAnSqliteOrPostgresqlDatabase) {
    kestrane::testing::PostgresServer postgres;
    ASSERT_TRUE(postgres.Started()) << "PostgreSQL (scripts/setup --tests) did not start";
    for (const std::string name : {"users.txt", "users.db", "postgresql"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const bool database = name == "postgresql";
        const std::filesystem::path file = database ? std::filesystem::path(postgres.Uri()) : dir.Path() / name;
        UserStore store(file);
        EXPECT_NE(store.SetAccount("tab\tname", "pw", std::nullopt), "");
        EXPECT_NE(store.SetAccount(std::string(49, 'u'), "pw", std::nullopt), "");
        EXPECT_NE(store.SetAccount("ann", "", std::nullopt), "");
        EXPECT_FALSE(store.CheckPassword("ann", "pw"));
        ASSERT_EQ(store.SetAccount("ann", "a+b", std::nullopt), "");
        EXPECT_TRUE(store.CheckPassword("ann", "a b")) << "the ticker sends + for a space and a + alike";
        EXPECT_EQ(store.Selection("ann"), FirstRunSelection());
        if (!database) {
            EXPECT_EQ(std::filesystem::status(file).permissions() &
                          (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                      std::filesystem::perms::none);
        }

        auto custom = std::get<ContentSelection>(ParseContentSelection(ParseQueryString("stocks=MSFT&news=2,rc")));
        UserStore other(file);
        ASSERT_EQ(other.SetAccount("bob", "pw2", custom), "");
        EXPECT_TRUE(store.CheckPassword("bob", "pw2")) << "an account added by another process counts at once";
        ASSERT_EQ(other.SetAccount("bob", "pw3", std::nullopt), "");
        EXPECT_FALSE(store.CheckPassword("bob", "pw2"));
        EXPECT_EQ(store.Selection("bob"), custom) << "a new password keeps the selection";
        EXPECT_GT(store.PasswordSetAt("bob").value_or(0), 0);
        EXPECT_EQ(store.PasswordSetAt("nobody"), std::nullopt);

        EXPECT_EQ(std::get<std::vector<std::string>>(store.Users()), (std::vector<std::string>{"ann", "bob"}));
        EXPECT_EQ(other.RemoveAccount("ann"), "");
        EXPECT_EQ(other.RemoveAccount("ann"), UserStore::NoSuchAccount);
        EXPECT_FALSE(store.CheckPassword("ann", "a b"));
        EXPECT_EQ(std::get<std::vector<std::string>>(store.Users()), std::vector<std::string>{"bob"});
    }
}

TEST(UserStore, ReadsTheOlderTextLinesAndRefusesWhatIsNoDatabase) {
    TempDir dir;
    UserStore maker(dir.Path() / "made.txt");
    ASSERT_EQ(maker.SetAccount("ann", "pw", std::nullopt), "");
    std::ifstream made(dir.Path() / "made.txt");
    std::string line;
    std::getline(made, line);
    const std::string older = line.substr(0, line.rfind('\t'));  // user, hash, selection
    std::ofstream(dir.Path() / "older.txt") << older << "\n";
    UserStore store(dir.Path() / "older.txt");
    EXPECT_TRUE(store.CheckPassword("ann", "pw"));
    EXPECT_EQ(store.PasswordSetAt("ann"), 0) << "no time: sessions stand";

    std::ofstream(dir.Path() / "users.db") << "not a database\n";
    UserStore broken(dir.Path() / "users.db");
    EXPECT_FALSE(broken.CheckPassword("ann", "pw"));
    EXPECT_NE(broken.SetAccount("ann", "pw", std::nullopt), "");
    EXPECT_TRUE(std::holds_alternative<std::string>(broken.Users()));

    UserStore unreachable("postgresql://kestrane:s3cret@/postgres?host=" + (dir.Path() / "none").string());
    EXPECT_FALSE(unreachable.CheckPassword("ann", "pw"));
    const std::string error = unreachable.SetAccount("ann", "pw", std::nullopt);
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << "the address's password is never told";
}

TEST(ServiceConfig, UsersMayNameAPostgresqlDatabaseWhosePasswordIsNotShown) {
    auto parsed = ParseServiceConfig("users = postgresql://kestrane:s3cret@db.example/ticker?sslmode=require\n", "/base");
    ASSERT_TRUE(std::holds_alternative<ServiceConfig>(parsed));
    const ServiceConfig& config = std::get<ServiceConfig>(parsed);
    EXPECT_EQ(config.users.string(), "postgresql://kestrane:s3cret@db.example/ticker?sslmode=require")
        << "not a path under the configuration's folder";
    const std::string shown = PrintServiceConfig(config);
    EXPECT_NE(shown.find("users = postgresql://db.example/ticker?sslmode=require\n"), std::string::npos) << shown;
    auto other = std::get<ServiceConfig>(ParseServiceConfig("users = postgres:///ticker?password=s3cret&host=h\n", "/b"));
    EXPECT_NE(PrintServiceConfig(other).find("postgres:///ticker?password=***&host=h"), std::string::npos);
    EXPECT_EQ(std::get<ServiceConfig>(ParseServiceConfig("users = users.db\n", "/base")).users, "/base/users.db");
    EXPECT_EQ(std::get<ServiceConfig>(ParseServiceConfig("cache = redis://127.0.0.1:6390\n", "/b")).cache,
              "redis://127.0.0.1:6390");
    EXPECT_TRUE(std::holds_alternative<ConfigError>(ParseServiceConfig("cache = http://127.0.0.1\n", "/b")));
}

}  // namespace
}  // namespace kestrane::service
