// LoginLimiter: failed logins per client address and per account, and until when each
// must wait before its next password check.
//
// The first FreeFailures failures cost nothing; each one after them locks the address
// or account for twice as long as the last (FirstLock, 2 x FirstLock, ... up to MaxLock).
// Attempts while locked are not checked and do not count: the lock runs out on its own,
// so a flood keeps an account locked for at most MaxLock after it stops. A record is
// forgotten ForgetAfter its last failure. A success clears the account's and the
// address's records. At most MaxEntries records of each kind are kept; when full, the
// ones forgotten or least recently failed go first, so the table's memory is bounded.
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
        int free_failures;
        Clock::duration first_lock;
        Clock::duration max_lock;
        Clock::duration forget_after;
        std::size_t max_entries;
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
        Clock::time_point last_failure;
        Clock::time_point locked_until;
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
