// Logins without session state: signed cookies and their key file, the client
// address behind a trusted proxy, attempt limits, and the bounded password-check pool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <vector>

#include "kestrane/service/auth/login_limiter.h"
#include "kestrane/service/auth/login_pool.h"
#include "kestrane/service/auth/session_cookie.h"
#include "kestrane/service/auth/user_store.h"
#include "kestrane/service/http/client_address.h"

#include "support/temp_dir.h"

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;
using kestrane::testing::TempDir;

// std::get throws when the result is a KeyError, so a key that cannot be made or read fails the
// test at once.
SessionKey KeyIn(const std::filesystem::path& dir) { return std::get<SessionKey>(LoadOrCreateSessionKey(dir)); }

// Keeps the permission bits and drops the file type. If stat fails, the zeroed struct gives 0,
// which matches none of the modes expected here.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

// "ktr_session=VALUE; Max-Age=..." -> "ktr_session=VALUE", as a client sends it back.
std::string AsSent(const std::string& set_cookie) { return set_cookie.substr(0, set_cookie.find(';')); }

// The state path lies two levels below the temporary directory and the test makes neither level,
// so loading the key has to create them.
TEST(SessionKeyFile, IsMadeOwnerOnlyOnceAndReadAgainByEveryInstance) {
    TempDir dir;
    const std::filesystem::path state = dir / "state/kestrane-service";
    SessionCookies first(KeyIn(state));
    EXPECT_EQ(ModeOf(state), 0700u);
    EXPECT_EQ(ModeOf(state / "session.key"), 0600u);
    EXPECT_EQ(dir.Read("state/kestrane-service/session.key").size(), 65u) << "64 hex digits and a newline";

    // The second load must read the existing file: a freshly made key would not verify the cookie
    // issued with the first.
    SessionCookies second(KeyIn(state));
    const std::string cookie = AsSent(first.Issue("ann"));
    EXPECT_EQ(second.UserOf(cookie), "ann") << "an instance with the same key knows the user";

    TempDir other;
    EXPECT_EQ(SessionCookies(KeyIn(other.Path())).UserOf(cookie), std::nullopt) << "another key does not";
}

// Each step breaks one condition and puts the previous one right, so a refusal has a single cause:
// first the file's mode, then the directory's, then the contents.
TEST(SessionKeyFile, OneThatOthersMayReadOrReplaceIsRefused) {
    TempDir dir;
    KeyIn(dir.Path());
    chmod((dir / "session.key").c_str(), 0644);
    auto readable = LoadOrCreateSessionKey(dir.Path());
    ASSERT_TRUE(std::holds_alternative<KeyError>(readable));
    // The message has to tell the operator how to put the file right, not just that it was
    // refused.
    EXPECT_NE(std::get<KeyError>(readable).message.find("chmod 600"), std::string::npos);

    chmod((dir / "session.key").c_str(), 0600);
    // The file is owner-only again, but whoever may write to the directory could put another file
    // in its place.
    chmod(dir.Path().c_str(), 0777);
    EXPECT_TRUE(std::holds_alternative<KeyError>(LoadOrCreateSessionKey(dir.Path())));
    chmod(dir.Path().c_str(), 0700);

    dir.Write("session.key", "not a key\n");
    // The mode is set again after writing, so that the contents are the one thing left to refuse.
    chmod((dir / "session.key").c_str(), 0600);
    EXPECT_TRUE(std::holds_alternative<KeyError>(LoadOrCreateSessionKey(dir.Path())));
}

TEST(SessionKeyFile, TheDefaultPlaceFollowsXdgStateHome) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string before = saved != nullptr ? saved : "";
    setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(DefaultStateDirectory(), "/srv/state/kestrane-service");
    // A variable that was unset is removed again rather than left empty, so later tests in this
    // process see the environment they started with.
    if (saved != nullptr) {
        setenv("XDG_STATE_HOME", before.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
}

// The time is passed in, so a day's expiry is tested without waiting: 86400 seconds is 24 hours,
// and the cookie holds at 23 hours and not at 25.
TEST(SessionCookies, AreHttpOnlyAndLastADayFromTheirLastIssue) {
    TempDir dir;
    SessionCookies cookies(KeyIn(dir.Path()));
    const auto now = SessionCookies::Clock::now();
    // The space in the name shows that a user name which is not plain cookie text comes back
    // unchanged.
    const std::string set = cookies.Issue("john doe", false, now);
    EXPECT_EQ(set.rfind("ktr_session=", 0), 0u);
    EXPECT_NE(set.find("; HttpOnly"), std::string::npos);
    EXPECT_NE(set.find("; Max-Age=86400"), std::string::npos);
    EXPECT_NE(set.find("; Path=/"), std::string::npos);
    EXPECT_EQ(cookies.UserOf(AsSent(set), now + 23h), "john doe");
    EXPECT_EQ(cookies.UserOf(AsSent(set), now + 25h), std::nullopt) << "expired";
    // Renewed at 23 hours, this one runs to 47, so it still holds at 46, when the first has long
    // expired.
    const std::string renewed = cookies.Issue("john doe", false, now + 23h);
    EXPECT_EQ(cookies.UserOf(AsSent(renewed), now + 46h), "john doe") << "a renewed one lasts a day from its renewal";
    EXPECT_EQ(set.find("Secure"), std::string::npos) << "the built-in endpoints are plain http";
    EXPECT_TRUE(cookies.Issue("john doe", true, now).ends_with("; Secure")) << "came over TLS, goes back over TLS";
    // Max-Age=0 tells the browser to delete the cookie. Searching back from position 0 makes this
    // a test of the prefix.
    EXPECT_EQ(SessionCookies::Cleared().rfind("ktr_session=; Max-Age=0", 0), 0u);
}

// The value has three parts joined by dots: user, expiry and tag. The test takes a valid cookie
// apart and changes one part at a time while keeping the others genuine.
TEST(SessionCookies, OnlyAnUntouchedCookieOfOursNamesAUser) {
    TempDir dir;
    SessionCookies cookies(KeyIn(dir.Path()));
    const std::string good = AsSent(cookies.Issue("ann"));
    const std::string value = good.substr(good.find('=') + 1);
    const std::string user = value.substr(0, value.find('.'));
    // Starts with the dot, so it can be put straight after another user part.
    const std::string rest = value.substr(value.find('.'));
    std::string flipped_tag = good;
    // The replacement differs from the character it replaces, whatever that was.
    flipped_tag.back() = flipped_tag.back() == 'A' ? 'B' : 'A';
    std::string later = value;
    // Overwrites the first two characters of the expiry and leaves its length and the tag alone,
    // so the tag no longer fits what it signs.
    later.replace(value.find('.') + 1, 2, "99");

    struct Case {
        std::string header;
        bool accepted;
        const char* why;
    };
    // For the missing tag, rest has the form ".E.T": its last dot is at 2, substr(1, 1) gives "E",
    // and the header becomes the user, a dot and "E". The cookie changed to bob keeps ann's expiry
    // and tag.
    const Case cases[] = {
        {good, true, "as issued"},
        {"theme=dark; " + good + "; lang=en", true, "among other cookies"},
        {"ktr_session=garbage; " + good, true, "the first valid one counts"},
        {"", false, "no cookie"},
        {"theme=dark", false, "none of ours"},
        {"other_session=" + value, false, "another cookie's name"},
        {flipped_tag, false, "tag changed"},
        {"ktr_session=Ym9i" + rest, false, "user changed to bob"},
        {"ktr_session=" + later, false, "expiry moved"},
        {"ktr_session=" + user + "." + rest.substr(1, rest.rfind('.') - 1), false, "tag missing"},
        {"ktr_session=" + std::string(5000, 'a') + "." + rest, false, "far too long"},
        {"ktr_session=...", false, "empty parts"},
    };
    for (const Case& c : cases) EXPECT_EQ(cookies.UserOf(c.header).has_value(), c.accepted) << c.why;
    // The table checks only whether some user was found; this checks which one.
    EXPECT_EQ(cookies.UserOf(good), "ann");
}

// The forwarded value counts only when the peer is on the trusted list; otherwise the peer's own
// address is the answer.
TEST(ClientAddress, TheProxysForwardedAddressAndSchemeCountOnlyFromATrustedProxy) {
    const std::vector<std::string> trusted{"127.0.0.1", "::1"};
    struct Case {
        const char* peer;
        const char* forwarded;
        const char* client;
        const char* why;
    };
    // With several hops the last is taken, because the proxy appended it, while earlier ones may
    // be whatever the client sent. A forwarded value that is no address falls back to the peer.
    const Case cases[] = {
        {"10.0.0.5", "", "10.0.0.5", "no proxy"},
        {"10.0.0.5", "1.2.3.4", "10.0.0.5", "a client cannot name itself"},
        {"127.0.0.1", "", "127.0.0.1", "the proxy said nothing"},
        {"127.0.0.1", "198.51.100.7", "198.51.100.7", "the proxy's client"},
        {"127.0.0.1", "6.6.6.6, 198.51.100.7", "198.51.100.7", "the hop the proxy added is the last"},
        {"::1", "2001:db8::1", "2001:db8::1", "IPv6"},
        {"::ffff:127.0.0.1", "198.51.100.7", "198.51.100.7", "the proxy's IPv4 address written as IPv6"},
        {"127.0.0.1", "not-an-address", "127.0.0.1", "not an address"},
    };
    for (const Case& c : cases) EXPECT_EQ(ClientAddress(c.peer, c.forwarded, trusted), c.client) << c.why;

    EXPECT_TRUE(ForwardedOverTls("127.0.0.1", "https", trusted));
    EXPECT_FALSE(ForwardedOverTls("127.0.0.1", "http", trusted));
    EXPECT_FALSE(ForwardedOverTls("10.0.0.5", "https", trusted)) << "only a trusted proxy says so";
}

// Two free failures, a first lock of one second that doubles up to eight, failures forgotten after
// an hour, and at most four records kept.
constexpr LoginLimiter::Rules Strict{2, 1s, 8s, 1h, 4};

// The rules are given in the order address, address at one account, and account. The first two
// lock, which is why bob is refused from the guessing address while both accounts stay open to
// another.
TEST(LoginLimiter, LocksGrowFromTheFirstFailureBeyondTheFreeOnes) {
    LoginLimiter limiter(Strict, Strict, Strict);
    const auto t = LoginLimiter::Clock::now();
    limiter.Failed("10.0.0.1", "ann", t);
    limiter.Failed("10.0.0.1", "ann", t);
    EXPECT_TRUE(limiter.Allowed("10.0.0.1", "ann", t)) << "two failures are free";
    limiter.Failed("10.0.0.1", "ann", t);
    // The third failure locks for one second: still refused at 999ms, allowed again at exactly 1s.
    EXPECT_FALSE(limiter.Allowed("10.0.0.1", "ann", t + 999ms));
    EXPECT_TRUE(limiter.Allowed("10.0.0.9", "ann", t + 999ms)) << "the owner elsewhere is not locked out";
    EXPECT_FALSE(limiter.Allowed("10.0.0.1", "bob", t + 999ms)) << "the guessing address is, for any account";
    EXPECT_TRUE(limiter.Allowed("10.0.0.9", "bob", t + 999ms));
    EXPECT_TRUE(limiter.Allowed("10.0.0.1", "ann", t + 1s));

    // Each new failure comes the moment the previous lock ends. The fourth locks for 2s, the fifth
    // for 4s, the sixth for 8s, and the seventh would be 16s but is capped at 8s.
    auto at = t + 1s;
    for (auto lock : {2s, 4s, 8s, 8s}) {
        limiter.Failed("10.0.0.1", "ann", at);
        EXPECT_FALSE(limiter.Allowed("10.0.0.1", "ann", at + lock - 1ms)) << lock.count();
        EXPECT_TRUE(limiter.Allowed("10.0.0.1", "ann", at + lock)) << lock.count();
        at += lock;
    }
    limiter.Succeeded("10.0.0.1", "ann");
    // Had the count survived the success, this would be the eighth failure and lock for another
    // 8s; as the first it is free.
    limiter.Failed("10.0.0.1", "ann", at);
    EXPECT_TRUE(limiter.Allowed("10.0.0.1", "ann", at)) << "a success starts the count again";
}

TEST(LoginLimiter, GuessesFromManyAddressesDelayTheAccountsWrongAnswersAndLockNoOne) {
    // With 100 free failures the two locking rules stay out of the way, leaving the account's
    // delay as the thing under test.
    constexpr LoginLimiter::Rules Loose{100, 1s, 1s, 1h, 100};
    LoginLimiter limiter(Loose, Loose, {2, 250ms, 1s, 1h, 100});
    const auto t = LoginLimiter::Clock::now();
    for (int i = 0; i < 2; ++i) limiter.Failed("10.0.1." + std::to_string(i), "ann", t);
    EXPECT_EQ(limiter.Delay("ann", t), 0ms) << "two failures are free";
    auto at = t;
    // The third failure brings 250ms, then the delay doubles to 500ms and 1000ms; the next
    // doubling is cut to the 1s maximum.
    for (auto delay : {250ms, 500ms, 1000ms, 1000ms}) {
        limiter.Failed("10.0.2." + std::to_string(delay.count()), "ann", at);
        EXPECT_EQ(limiter.Delay("ann", at), delay);
        at += 1ms;
    }
    EXPECT_EQ(limiter.Delay("bob", at), 0ms);
    EXPECT_TRUE(limiter.Allowed("10.0.9.9", "ann", at)) << "the account is not locked";
    limiter.Succeeded("10.0.9.9", "ann");
    EXPECT_EQ(limiter.Delay("ann", at), 1000ms) << "the owner's login does not end the others' guessing";
    EXPECT_EQ(limiter.Delay("ann", at + 2h), 0ms) << "and an hour's quiet does";

    using enum LoginLimiter::Standing;
    // Known belongs to an address together with the account it logged in to, so the same address
    // is a Stranger at bob. Failing belongs to the address whatever the account.
    EXPECT_EQ(limiter.StandingOf("10.0.9.9", "ann", at), Known);
    EXPECT_EQ(limiter.StandingOf("10.0.9.9", "bob", at), Stranger);
    EXPECT_EQ(limiter.StandingOf("10.0.9.8", "ann", at), Stranger);
    EXPECT_EQ(limiter.StandingOf("10.0.1.0", "ann", at), Failing);
    EXPECT_EQ(limiter.StandingOf("10.0.1.0", "bob", at), Failing) << "an address that failed at one account failed";
    limiter.Failed("10.0.9.9", "ann", at);
    EXPECT_EQ(limiter.StandingOf("10.0.9.9", "ann", at), Known) << "one mistyped password does not undo a login";
}

TEST(LoginLimiter, ForgetsOldFailuresAndKeepsABoundedTable) {
    LoginLimiter limiter(Strict, Strict);
    const auto t = LoginLimiter::Clock::now();
    for (int i = 0; i < 3; ++i) limiter.Failed("10.0.0.1", "ann", t);
    EXPECT_FALSE(limiter.Allowed("10.0.0.1", "ann", t));
    // Counted with the three before it, this would be the fourth failure and lock for 2s; two
    // hours later it counts as the first.
    limiter.Failed("10.0.0.1", "ann", t + 2h);
    EXPECT_TRUE(limiter.Allowed("10.0.0.1", "ann", t + 2h)) << "failures an hour old are forgotten";

    // Three failures lock this address for a second, then ten newer pairs overfill a table of
    // four.
    for (int i = 0; i < 3; ++i) limiter.Failed("a", "x", t);
    for (int i = 0; i < 10; ++i) limiter.Failed("b" + std::to_string(i), "y" + std::to_string(i), t + 1s + i * 1ms);
    // Asked at 100ms, well inside the one-second lock, so being allowed means that the record is
    // gone, not that the lock ran out.
    EXPECT_TRUE(limiter.Allowed("a", "x", t + 100ms)) << "the oldest record made room";
}

// The account file is written once for the whole suite, and each test opens its own UserStore on
// it. dir_ must be set before any fixture is constructed, since users_ reads it in its
// initializer.
class LoginPoolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        ASSERT_EQ(UserStore(dir_->Path() / "users.txt").SetAccount("ann", "right", std::nullopt), "");
    }
    static void TearDownTestSuite() { delete dir_; }

    // Waits for the verdict; every Check answers exactly once.
    LoginPool::Verdict Login(LoginPool& pool, const std::string& address, const std::string& user,
                             const std::string& password) {
        // Shared with the callback, so the promise outlives this function if the pool's thread is
        // still inside set_value when get returns. A second verdict would make set_value throw.
        auto promise = std::make_shared<std::promise<LoginPool::Verdict>>();
        auto verdict = promise->get_future();
        pool.Check(address, user, password, [promise](LoginPool::Verdict v) { promise->set_value(v); });
        return verdict.get();
    }

    static TempDir* dir_;
    UserStore users_{dir_->Path() / "users.txt"};
};
TempDir* LoginPoolTest::dir_ = nullptr;

TEST_F(LoginPoolTest, ALockedGuesserIsAnsweredAsAWrongPasswordIsAfterACheckTime) {
    // The middle rule allows one free failure at an account and then locks for a minute; the other
    // two are too loose to matter here.
    LoginLimiter limiter({100, 1s, 1s, 1h, 100}, {1, 1min, 1min, 1h, 100}, {100, 1s, 1s, 1h, 100});
    LoginPool pool(users_, limiter, {1, 8, 8, 8});
    EXPECT_EQ(Login(pool, "10.0.0.1", "ann", "right"), LoginPool::Verdict::Good);
    EXPECT_EQ(Login(pool, "10.0.0.1", "ann", "wrong"), LoginPool::Verdict::Bad);
    EXPECT_EQ(Login(pool, "10.0.0.1", "ann", "wrong"), LoginPool::Verdict::Bad) << "the lock begins after this";

    // The three checks above have given the pool something to measure.
    const auto typical = pool.TypicalCheckTime();
    EXPECT_GT(typical, 0ms);
    const auto start = std::chrono::steady_clock::now();
    // The password is right, so Bad can only come from the lock. Together with the time check
    // below, this keeps a guesser from telling a lock from a wrong password.
    EXPECT_EQ(Login(pool, "10.0.0.1", "ann", "right"), LoginPool::Verdict::Bad) << "not checked while locked";
    EXPECT_GE(std::chrono::steady_clock::now() - start, typical) << "and not answered sooner than a check";
    EXPECT_EQ(Login(pool, "10.0.0.3", "ann", "right"), LoginPool::Verdict::Good) << "the owner elsewhere gets in";
}

TEST_F(LoginPoolTest, AnAccountGuessedAtAnswersWrongPasswordsLateAndTheRightOne) {
    constexpr LoginLimiter::Rules Loose{100, 1s, 1s, 1h, 100};
    // No free failures at the account, so the very first wrong password is already delayed by
    // 300ms.
    LoginLimiter limiter(Loose, Loose, {0, 300ms, 300ms, 1h, 100});
    LoginPool pool(users_, limiter, {1, 8, 8, 8});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Login(pool, "10.0.0.1", "ann", "wrong"), LoginPool::Verdict::Bad);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "a wrong password waits out the delay";
    // The account is slowed, not locked: the right password is still accepted from another
    // address.
    EXPECT_EQ(Login(pool, "10.0.0.2", "ann", "right"), LoginPool::Verdict::Good);
}

TEST_F(LoginPoolTest, AnAddressInBetterStandingGoesBeforeTheGuessersAndFindsRoom) {
    LoginLimiter limiter;
    LoginPool pool(users_, limiter, {1, 3, 8, 8});
    // This failure puts the first address in Failing standing, while the owner's address, unseen
    // so far, is a Stranger and ranks above it.
    ASSERT_EQ(Login(pool, "10.0.0.1", "ann", "wrong"), LoginPool::Verdict::Bad);

    std::mutex mutex;
    std::vector<LoginPool::Verdict> answers;  // in the order given
    // Six guesses and the owner's login; the latch opens when all seven are answered, whether
    // checked or turned away.
    std::latch answered(7);
    auto record = [&](LoginPool::Verdict v) {
        // Answers may arrive on different threads, and their order is what the test examines.
        std::lock_guard lock(mutex);
        answers.push_back(v);
        answered.count_down();
    };
    // One thread and a queue of 3, full of the guesser's checks when the owner comes.
    for (int i = 0; i < 6; ++i) pool.Check("10.0.0.1", "ann", "wrong", record);
    pool.Check("10.0.0.2", "ann", "right", record);
    answered.wait();

    // Busy answers involve no password check, so they are left out before the owner's place among
    // the checks is measured.
    std::vector<LoginPool::Verdict> checked;
    for (auto v : answers)
        if (v != LoginPool::Verdict::Busy) checked.push_back(v);
    const auto good = std::find(checked.begin(), checked.end(), LoginPool::Verdict::Good);
    ASSERT_NE(good, checked.end()) << "the owner is not turned away";
    // Place 0 or 1: one guess may already be running when the owner arrives, but those still
    // queued must not go first.
    EXPECT_LE(good - checked.begin(), 1) << "and waits at most for the check already running";
    EXPECT_EQ(std::count(answers.begin(), answers.end(), LoginPool::Verdict::Good), 1);
}

TEST_F(LoginPoolTest, AFullQueueOrAnAddressOverItsShareIsBusyAtOnce) {
    LoginLimiter limiter;
    std::atomic<int> good = 0, busy = 0;
    std::latch answered(7);
    auto count = [&](LoginPool::Verdict v) {
        good += v == LoginPool::Verdict::Good;
        busy += v == LoginPool::Verdict::Busy;
        answered.count_down();
    };
    // One thread, a queue of 3, and at most 2 waiting from one address.
    LoginPool pool(users_, limiter, {1, 3, 2, 8});
    // One thread and a queue of 3: of 6 logins from one address the first may already
    // be running, 2 wait and the rest are turned away; a second address finds room.
    for (int i = 0; i < 6; ++i) pool.Check("10.0.0.1", "ann", "wrong", count);
    pool.Check("10.0.0.2", "ann", "right", count);
    answered.wait();
    // If the first guess is already running, 2 wait and 3 are turned away; if it has not started,
    // it is one of the 2 waiting and 4 are turned away.
    EXPECT_GE(busy, 3);
    EXPECT_LE(busy, 4);
    // The guesser can fill only 2 of the 3 places, so the owner's login gets the third.
    EXPECT_EQ(good, 1);
}

// The block ends while checks may still be queued on the single thread, so the pool's destructor
// must see that all five callbacks run. The verdict is ignored, as only being answered matters
// here.
TEST_F(LoginPoolTest, APoolThatGoesAnswersWhatStillWaits) {
    LoginLimiter limiter;
    std::atomic<int> answered = 0;
    {
        LoginPool pool(users_, limiter, {1, 16, 16, 8});
        for (int i = 0; i < 5; ++i)
            pool.Check("10.0.0." + std::to_string(i), "ann", "wrong", [&](LoginPool::Verdict) { answered += 1; });
    }
    EXPECT_EQ(answered, 5);
}

TEST_F(LoginPoolTest, ChecksRunOnThePoolsThreadsOnly) {
    LoginLimiter limiter;
    // The queue has room for all six logins, so none is turned away as Busy and each callback
    // follows a real check.
    LoginPool pool(users_, limiter, {2, 16, 16, 8});
    std::latch all(6);
    std::atomic<int> good = 0;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> on_caller = false;
    for (int i = 0; i < 6; ++i) {
        pool.Check("10.0.0." + std::to_string(i), "ann", i % 2 ? "right" : "wrong", [&](LoginPool::Verdict v) {
            // Once true it stays true, so one callback on the calling thread is enough to fail the
            // test.
            on_caller = on_caller || std::this_thread::get_id() == caller;
            good += v == LoginPool::Verdict::Good;
            all.count_down();
        });
    }
    all.wait();
    // The odd ones, 1, 3 and 5, carry the right password.
    EXPECT_EQ(good, 3);
    EXPECT_FALSE(on_caller) << "Check hands the work over and returns";
}

}  // namespace
}  // namespace kestrane::service
