// Logins against a running service on loopback: a flood of guesses is answered, turned
// away or slowed on the login pool while content answers keep flowing, a locked
// guesser is answered exactly as a wrong password is, guessers at an account never
// keep its owner out, and behind a trusted proxy each client address has limits of
// its own. Bounded by counts, not by time.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <latch>
#include <sstream>
#include <thread>

#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/http_service.h"

#include "support/temp_dir.h"

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;
using kestrane::testing::TempDir;

class FloodedService : public ::testing::Test {
protected:
    FloodedService() {
        EXPECT_EQ(users_.SetAccount("ann", "right", std::nullopt), "");
        cache_.Refresh();
        port_ = service_.Bind("127.0.0.1", 0).value_or(0);
        serving_ = std::thread([this] { service_.Run(); });
    }
    ~FloodedService() override { Stop(); }
    void Stop() {
        if (!serving_.joinable()) return;
        service_.Stop();
        serving_.join();
    }
    // A request's log line is written after its answer: the log is whole once stopped.
    std::string StopAndReadLog() {
        Stop();
        return log_.str();
    }

    // forwarded_for: what a proxy in front would name as the client.
    httplib::Result Get(const std::string& target, const std::string& forwarded_for = "") {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(20, 0);
        if (forwarded_for.empty()) return client.Get(target.c_str());
        return client.Get(target.c_str(), {{"X-Forwarded-For", forwarded_for}});
    }

    static ServiceConfig SampleWithUsersIn(const TempDir& dir) {
        auto config = std::get<ServiceConfig>(LoadServiceConfig(std::filesystem::path(SERVICE_SAMPLE_DIR) / "service.conf"));
        config.users = dir / "users.txt";
        config.trustedProxies = {"127.0.0.1"};  // the test's clients stand in for a proxy
        return config;
    }

    TempDir dir_;
    ServiceConfig config_ = SampleWithUsersIn(dir_);
    UserStore users_{dir_ / "users.txt"};
    ContentCache cache_{config_.sources, 5s, PrepareHeadlines};
    SessionCookies cookies_{std::get<SessionKey>(LoadOrCreateSessionKey(dir_ / "state"))};
    // Three free failures per address, two per address at one account, long locks; one
    // checking thread.
    LoginLimiter limiter_{{3, 1min, 1min, 1h, 1000}, {2, 1min, 1min, 1h, 1000}};
    LoginPool logins_{users_, limiter_, {1, 4, 4, 64}};
    std::ostringstream log_;
    HttpService service_{config_, cache_, users_, cookies_, logins_, log_};
    int port_ = 0;
    std::thread serving_;
};

TEST_F(FloodedService, ContentIsAnsweredWhileALoginFloodRuns) {
    ASSERT_GT(port_, 0);
    constexpr int Flooders = 12, GuessesEach = 10, ContentRequests = 40;
    std::atomic<int> logins_in_flight = 0, wrong = 0, busy = 0, other = 0;
    std::vector<std::thread> flood;
    for (int f = 0; f < Flooders; ++f) {
        flood.emplace_back([&, f] {
            for (int i = 0; i < GuessesEach; ++i) {
                logins_in_flight += 1;
                auto answer = Get("/bin/ktrlogin?login=user" + std::to_string(f % 3) + "&passwd=guess" +
                                  std::to_string(i));
                logins_in_flight -= 1;
                if (answer && answer->status == 200 && answer->body.starts_with("Login failed")) {
                    wrong += 1;
                } else if (answer && answer->status == 503) {
                    busy += 1;
                } else {
                    other += 1;
                }
            }
        });
    }
    int answered = 0, answered_during_flood = 0;
    for (int i = 0; i < ContentRequests; ++i) {
        auto answer = Get("/ktr/update?stocks=IBM&news=1,rt");
        if (answer && answer->status == 200 && answer->body.find("IBM") != std::string::npos) {
            answered += 1;
            answered_during_flood += logins_in_flight > 0;
        }
    }
    for (std::thread& t : flood) t.join();

    EXPECT_EQ(answered, ContentRequests);
    EXPECT_GT(answered_during_flood, ContentRequests / 2) << "the content requests met the flood";
    EXPECT_EQ(wrong + busy, Flooders * GuessesEach) << "every guess is answered, as wrong or as busy";
    EXPECT_EQ(other, 0);
    EXPECT_GT(busy, 0) << "a full pool turns guesses away at once";
}

TEST_F(FloodedService, ALockedGuesserIsAnsweredAsAWrongPasswordIs) {
    auto wrong = Get("/bin/ktrlogin?login=ann&passwd=wrong");
    for (int i = 0; i < 2; ++i) Get("/bin/ktrlogin?login=ann&passwd=wrong");
    auto locked = Get("/bin/ktrlogin?login=ann&passwd=right");
    ASSERT_TRUE(wrong);
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->status, wrong->status);
    EXPECT_EQ(locked->body, wrong->body);
    EXPECT_EQ(locked->get_header_value("Set-Cookie"), wrong->get_header_value("Set-Cookie"));
}

// One address that keeps guessing, then forty: the owner, from an address of their own,
// gets in on the first try every time.
TEST_F(FloodedService, GuessersAtAnAccountNeverKeepItsOwnerOut) {
    for (int guessers : {1, 40}) {
        std::atomic<bool> done = false;
        std::atomic<int> guesses = 0;
        std::latch failed_once(guessers);
        std::vector<std::thread> flood;
        for (int g = 0; g < guessers; ++g) {
            flood.emplace_back([&, g] {
                const std::string address = "203.0.113." + std::to_string(g + 1);
                for (int i = 0; i == 0 || !done; ++i) {
                    Get("/bin/ktrlogin?login=ann&passwd=guess" + std::to_string(i), address);
                    guesses += 1;
                    if (i == 0) failed_once.count_down();
                }
            });
        }
        failed_once.wait();
        for (int i = 0; i < 3; ++i) {
            auto owner = Get("/bin/ktrlogin?login=ann&passwd=right", "198.51.100.7");
            ASSERT_TRUE(owner);
            EXPECT_EQ(owner->status, 200) << guessers << " guessing";
            EXPECT_EQ(owner->body, "OK\n") << guessers << " guessing";
        }
        done = true;
        for (std::thread& t : flood) t.join();
        EXPECT_GT(guesses, guessers) << "the guessing went on while the owner logged in";
    }
}

TEST_F(FloodedService, BehindATrustedProxyEachClientAddressHasItsOwnLimit) {
    for (int i = 0; i < 4; ++i) Get("/bin/ktrlogin?login=other" + std::to_string(i) + "&passwd=guess", "198.51.100.1");
    auto guesser = Get("/bin/ktrlogin?login=ann&passwd=right", "198.51.100.1");
    auto neighbour = Get("/bin/ktrlogin?login=ann&passwd=right", "198.51.100.2");
    ASSERT_TRUE(guesser);
    ASSERT_TRUE(neighbour);
    EXPECT_TRUE(guesser->body.starts_with("Login failed")) << "the guessing address is locked";
    EXPECT_EQ(neighbour->body, "OK\n") << "another client behind the same proxy is not";
    const std::string log = StopAndReadLog();
    EXPECT_NE(log.find(" 198.51.100.2 GET /bin/ktrlogin"), std::string::npos) << "the log names the client";
}

}  // namespace
}  // namespace kestrane::service
