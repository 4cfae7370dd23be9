// LoginLimiter: failed logins per client address, per address and account together, and
// per account, and what each costs the next attempt.
//
// A lock never falls on an account as a whole, or anyone who knows a user's name could
// keep its owner out by guessing from anywhere. An address that fails too often is
// locked for every account, and an address that fails too often at one account is
// locked for that account; the owner, from another address, still gets in. Guesses at
// one account from many addresses make its wrong answers come late (Delay), which a
// correct password does not wait for. An address that has logged into an account lately
// is Known for it, so that its logins may go before those of strangers.
//
// Each kind follows its Rules: the first freeFailures failures cost nothing; each one
// after them locks (or delays) for twice as long as the last (firstLock, 2 x firstLock,
// ... up to maxLock). Attempts while locked are not checked and do not count: the lock
// runs out on its own, so a flood keeps an address locked for at most maxLock after it
// stops. A record is forgotten forgetAfter its last failure. A success clears the
// address's records, not the account's: the guessing elsewhere goes on. At most
// maxEntries records of each kind are kept; when full, the ones forgotten or least
// recently failed go first, so the table's memory is bounded.
//
// An address is allowed more free failures than an address at one account: many people
// share one address behind a router or a carrier's NAT. The limits are per instance.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrane::service {

class LoginLimiter {
public:
    using Clock = std::chrono::steady_clock;
    struct Rules {
        int freeFailures;
        Clock::duration firstLock;
        Clock::duration maxLock;
        Clock::duration forgetAfter;
        std::size_t maxEntries;
    };
    static constexpr Rules AddressRules{20, std::chrono::seconds(1), std::chrono::minutes(15), std::chrono::hours(1),
                                        50000};
    static constexpr Rules PairRules{5, std::chrono::seconds(1), std::chrono::minutes(15), std::chrono::hours(1),
                                     50000};
    // Short enough that a delayed answer still reaches a waiting client.
    static constexpr Rules AccountRules{10, std::chrono::milliseconds(250), std::chrono::seconds(4),
                                        std::chrono::hours(1), 50000};

    explicit LoginLimiter(Rules address_rules = AddressRules, Rules pair_rules = PairRules,
                          Rules account_rules = AccountRules);

    // Whether a password check may run now for this address and account.
    bool Allowed(std::string_view address, std::string_view account, Clock::time_point now = Clock::now());
    // How far a login from this address at this account may be trusted: Known when the
    // address logged into the account lately, Failing when it failed and has not since.
    enum class Standing { Failing, Stranger, Known };
    Standing StandingOf(std::string_view address, std::string_view account, Clock::time_point now = Clock::now());
    // How long a wrong answer for this account waits, for the guessing at it of late.
    Clock::duration Delay(std::string_view account, Clock::time_point now = Clock::now());
    void Failed(std::string_view address, std::string_view account, Clock::time_point now = Clock::now());
    void Succeeded(std::string_view address, std::string_view account, Clock::time_point now = Clock::now());

private:
    struct Record {
        int failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point lockedUntil;
    };
    class Table {
    public:
        explicit Table(Rules rules) : rules_(rules) {}
        bool Locked(std::string_view key, Clock::time_point now);
        bool Known(std::string_view key, Clock::time_point now);
        // The lock the last failure set, while it is not forgotten.
        Clock::duration LastLock(std::string_view key, Clock::time_point now);
        void Failed(std::string_view key, Clock::time_point now);
        void Forget(std::string_view key) { records_.erase(std::string(key)); }

    private:
        void MakeRoom(Clock::time_point now);
        // The key's record, unless there is none or it is forgotten.
        Record* Find(std::string_view key, Clock::time_point now);
        Rules rules_;
        std::unordered_map<std::string, Record> records_;
    };

    std::mutex mutex_;
    Table addresses_;
    Table pairs_;
    Table accounts_;
    Table known_;  // address and account, by their last success
};

}  // namespace kestrane::service
