// LoginLimiter: failed logins per client address and per account, and until when each
// must wait before its next password check.
//
// Each kind follows its Rules: the first freeFailures failures cost nothing; each one
// after them locks the address or account for twice as long as the last (firstLock,
// 2 x firstLock, ... up to maxLock). Attempts while locked are not checked and do not
// count: the lock runs out on its own, so a flood keeps an account locked for at most
// maxLock after it stops. A record is forgotten forgetAfter its last failure. A success
// clears the account's and the address's records. At most maxEntries records of each
// kind are kept; when full, the ones forgotten or least recently failed go first, so
// the table's memory is bounded.
//
// An address is allowed more free failures than an account: many people share one
// address behind a router or a carrier's NAT. The limits are per instance.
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
    static constexpr Rules AccountRules{5, std::chrono::seconds(1), std::chrono::minutes(15), std::chrono::hours(1),
                                        50000};

    explicit LoginLimiter(Rules address_rules = AddressRules, Rules account_rules = AccountRules);

    // Whether a password check may run now for this address and account.
    bool Allowed(std::string_view address, std::string_view account, Clock::time_point now = Clock::now());
    void Failed(std::string_view address, std::string_view account, Clock::time_point now = Clock::now());
    void Succeeded(std::string_view address, std::string_view account);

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
        void Failed(std::string_view key, Clock::time_point now);
        void Forget(std::string_view key) { records_.erase(std::string(key)); }

    private:
        void MakeRoom(Clock::time_point now);
        Rules rules_;
        std::unordered_map<std::string, Record> records_;
    };

    std::mutex mutex_;
    Table addresses_;
    Table accounts_;
};

}  // namespace kestrane::service
