// LoginPool: the service's password checks, on a few threads of their own behind a
// bounded queue, so that a flood of logins waits here and never in front of a content
// answer, and costs at most Limits::threads cores and hash memories.
//
// Each login asks the LoginLimiter first. A locked address is not checked: its answer is
// Bad, given after as long as a check takes lately, so a lock cannot be told from a
// wrong password by its answer or its time. A wrong password at an account that many
// guess at is answered after the limiter's delay for it, a right one at once. When the
// queue, or an address's share of it, is full the answer is Busy at once, except for a
// login in better standing (LoginLimiter::StandingOf) than the latest one waiting: it
// goes before those in worse standing, and takes the latest one's place when the queue
// is full, so that a flood of guesses cannot keep the owners of accounts out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kestrane/service/auth/login_limiter.h"
#include "kestrane/service/auth/user_store.h"

namespace kestrane::service {

class LoginPool {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { Good, Bad, Busy };
    using Done = std::function<void(Verdict)>;
    struct Limits {
        std::size_t threads;
        std::size_t maxQueued;              // checks waiting for a thread
        std::size_t maxQueuedPerAddress;  // of those, from one address
        std::size_t maxDelayed;             // locked attempts waiting for their answer
    };
    // Half the cores (1 to 4) and room for a few dozen waiting logins.
    static Limits DefaultLimits();

    // users and limiter must outlive the pool.
    LoginPool(UserStore& users, LoginLimiter& limiter, Limits limits = DefaultLimits());
    ~LoginPool();
    LoginPool(const LoginPool&) = delete;
    LoginPool& operator=(const LoginPool&) = delete;

    // Checks a login from address and calls done exactly once, from a pool thread, or
    // from this one when the answer is Busy. A pool that is being destroyed answers
    // what is still waiting with Busy.
    void Check(std::string address, std::string user, std::string password, Done done);

    // How long a password check has taken lately.
    Clock::duration TypicalCheckTime() const;

private:
    struct Job {
        std::string address;
        std::string user;
        std::string password;
        Done done;
        LoginLimiter::Standing standing;
    };
    // Answers Bad at `when`, or now when too many answers wait already.
    void AnswerBadAt(Clock::time_point when, Done done, std::unique_lock<std::mutex>& lock);
    void RunChecks();
    void RunDelayedAnswers();
    void CheckOne(Job& job);

    UserStore& users_;
    LoginLimiter& limiter_;
    const Limits limits_;

    mutable std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable delayedReady_;
    bool stopping_ = false;
    std::deque<Job> queue_;
    std::unordered_map<std::string, std::size_t> queuedPerAddress_;
    std::multimap<Clock::time_point, Done> delayed_;
    Clock::duration typicalCheck_{};

    std::vector<std::thread> workers_;
    std::thread delayer_;
};

}  // namespace kestrane::service
