// Attempt limits with growing locks for logins.
#include "kestrane/service/auth/login_limiter.h"

#include <algorithm>
#include <vector>

#include "kestrane/service/auth/user_store.h"

namespace kestrane::service {

LoginLimiter::LoginLimiter(Rules address_rules, Rules account_rules)
    : addresses_(address_rules), accounts_(account_rules) {}

bool LoginLimiter::Allowed(std::string_view address, std::string_view account, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // Both are asked, so neither answer waits on the other's.
    const bool address_locked = addresses_.Locked(address, now);
    const bool account_locked = accounts_.Locked(account.substr(0, MaxUserIdLength), now);
    return !address_locked && !account_locked;
}

void LoginLimiter::Failed(std::string_view address, std::string_view account, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    addresses_.Failed(address, now);
    accounts_.Failed(account.substr(0, MaxUserIdLength), now);
}

void LoginLimiter::Succeeded(std::string_view address, std::string_view account) {
    std::lock_guard lock(mutex_);
    addresses_.Forget(address);
    accounts_.Forget(account.substr(0, MaxUserIdLength));
}

bool LoginLimiter::Table::Locked(std::string_view key, Clock::time_point now) {
    auto found = records_.find(std::string(key));
    if (found == records_.end()) return false;
    if (now - found->second.lastFailure > rules_.forgetAfter) {
        records_.erase(found);
        return false;
    }
    return now < found->second.lockedUntil;
}

void LoginLimiter::Table::Failed(std::string_view key, Clock::time_point now) {
    std::string name(key);
    auto found = records_.find(name);
    if (found != records_.end() && now - found->second.lastFailure > rules_.forgetAfter) {
        records_.erase(found);
        found = records_.end();
    }
    if (found == records_.end()) {
        if (records_.size() >= rules_.maxEntries) MakeRoom(now);
        found = records_.emplace(std::move(name), Record{}).first;
    }
    Record& record = found->second;
    record.failures += 1;
    record.lastFailure = now;
    const int over = record.failures - rules_.freeFailures;
    if (over <= 0) return;
    Clock::duration lock = rules_.firstLock;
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
    auto middle = times.begin() + std::ptrdiff_t(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    const Clock::time_point cut = *middle;
    std::erase_if(records_, [&](const auto& entry) { return entry.second.lastFailure <= cut; });
}

}  // namespace kestrane::service
