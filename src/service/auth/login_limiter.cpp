// Attempt limits with growing locks for logins.
#include "kestrane/service/auth/login_limiter.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "kestrane/service/auth/user_store.h"

namespace kestrane::service {

namespace {

// The account's name as the tables keep it, cut to the longest a user id may be.
std::string_view AccountKey(std::string_view account) { return account.substr(0, MaxUserIdLength); }

// The account is cut here as in the per-account table, so a 60-byte name counts under its first 48
// bytes in both. This also keeps a long name from making a long key.
std::string PairKey(std::string_view address, std::string_view account) {
    std::string key(address);
    key += '\n';  // in neither an address nor a user id
    key += AccountKey(account);
    return key;
}

}  // namespace

// known_ uses the failure table to remember successes. With the largest int as its free failures,
// Table::Failed returns before it sets a lock, and a pair stays known for 30 days after its last
// good login.
LoginLimiter::LoginLimiter(Rules address_rules, Rules pair_rules, Rules account_rules)
    : addresses_(address_rules),
      pairs_(pair_rules),
      accounts_(account_rules),
      known_({std::numeric_limits<int>::max(), {}, {}, std::chrono::days(30), pair_rules.maxEntries}) {}

// The per-account table is not asked: failures at an account from many addresses only slow the
// answer, through Delay, and do not lock its owner out.
bool LoginLimiter::Allowed(std::string_view address, std::string_view account, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // Both are asked, so neither answer waits on the other's.
    const bool address_locked = addresses_.Locked(address, now);
    const bool pair_locked = pairs_.Locked(PairKey(address, account), now);
    return !address_locked && !pair_locked;
}

LoginLimiter::Standing LoginLimiter::StandingOf(std::string_view address, std::string_view account,
                                                Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const std::string pair = PairKey(address, account);
    // An earlier good login from this address to this account outranks failures, so an owner who
    // mistypes stays Known.
    if (known_.Known(pair, now)) return Standing::Known;
    const bool address_failed = addresses_.Known(address, now);
    const bool pair_failed = pairs_.Known(pair, now);
    return address_failed || pair_failed ? Standing::Failing : Standing::Stranger;
}

// The account table's locks are used only as a length of time to wait, never as a refusal.
LoginLimiter::Clock::duration LoginLimiter::Delay(std::string_view account, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    return accounts_.LastLock(AccountKey(account), now);
}

void LoginLimiter::Failed(std::string_view address, std::string_view account, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    addresses_.Failed(address, now);
    pairs_.Failed(PairKey(address, account), now);
    accounts_.Failed(AccountKey(account), now);
}

// The account's own count is left alone, so a good login by the owner does not shorten the delay
// that guessers have earned there.
void LoginLimiter::Succeeded(std::string_view address, std::string_view account, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    addresses_.Forget(address);
    const std::string pair = PairKey(address, account);
    pairs_.Forget(pair);
    known_.Failed(pair, now);  // a table whose "failures" never lock: it keeps the time
}

// A lookup also drops a record that has run out, so even the questions change the table and need
// mutex_. The pointer holds only until the table next changes.
LoginLimiter::Record* LoginLimiter::Table::Find(std::string_view key, Clock::time_point now) {
    auto found = records_.find(std::string(key));
    if (found == records_.end()) return nullptr;
    if (now - found->second.lastFailure > rules_.forgetAfter) {
        records_.erase(found);
        return nullptr;
    }
    return &found->second;
}

bool LoginLimiter::Table::Locked(std::string_view key, Clock::time_point now) {
    const Record* record = Find(key, now);
    return record && now < record->lockedUntil;
}

bool LoginLimiter::Table::Known(std::string_view key, Clock::time_point now) { return Find(key, now) != nullptr; }

LoginLimiter::Clock::duration LoginLimiter::Table::LastLock(std::string_view key, Clock::time_point now) {
    const Record* record = Find(key, now);
    // This is the whole length of the last lock, not what is left of it: after a lock of 8 s it
    // still gives 8 s a minute later, as long as the record is kept.
    if (!record || record->lockedUntil <= record->lastFailure) return Clock::duration::zero();
    return record->lockedUntil - record->lastFailure;
}

void LoginLimiter::Table::Failed(std::string_view key, Clock::time_point now) {
    std::string name(key);
    auto found = records_.find(name);
    // A count that has run out starts again from nothing instead of growing from its old value.
    if (found != records_.end() && now - found->second.lastFailure > rules_.forgetAfter) {
        records_.erase(found);
        found = records_.end();
    }
    if (found == records_.end()) {
        // Room is made before the new record goes in, so the new one cannot be among those
        // dropped.
        if (records_.size() >= rules_.maxEntries) MakeRoom(now);
        found = records_.emplace(std::move(name), Record{}).first;
    }
    Record& record = found->second;
    record.failures += 1;
    record.lastFailure = now;
    const int over = record.failures - rules_.freeFailures;
    if (over <= 0) return;
    Clock::duration lock = rules_.firstLock;
    // The lock doubles with each failure past the free ones. With 5 free, a first lock of 1 s and
    // a longest of 60 s, the 6th failure locks for 1 s, the 7th for 2 s, and the 12th for 64 s,
    // cut to 60 s. Stopping at maxLock also keeps a long run of failures from overflowing the
    // duration.
    for (int i = 1; i < over && lock < rules_.maxLock; ++i) lock *= 2;
    record.lockedUntil = now + std::min(lock, rules_.maxLock);
}

// Drops the forgotten records and, when that is not enough, the older half of the rest.
void LoginLimiter::Table::MakeRoom(Clock::time_point now) {
    std::erase_if(records_, [&](const auto& entry) { return now - entry.second.lastFailure > rules_.forgetAfter; });
    if (records_.size() < rules_.maxEntries) return;
    std::vector<Clock::time_point> times;
    times.reserve(records_.size());
    for (const auto& entry : records_) times.push_back(entry.second.lastFailure);
    // Only the median time is needed, so nth_element does in linear time what a full sort would do
    // more slowly.
    auto middle = times.begin() + std::ptrdiff_t(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    const Clock::time_point cut = *middle;
    // Records with the same time as the cut go too. At least one record therefore leaves, and when
    // all share one time the table is emptied.
    std::erase_if(records_, [&](const auto& entry) { return entry.second.lastFailure <= cut; });
}

}  // namespace kestrane::service
