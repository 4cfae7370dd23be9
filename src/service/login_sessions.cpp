// The address-to-user bindings of logged-in tickers.
#include "kestrane/service/login_sessions.h"

#include <algorithm>

namespace kestrane::service {

// Keeps one user per client address, with one mutex over the table. A later login from the same
// address replaces the user, and a failed one removes the binding. UserAt renews the time of last
// use on each hit, so a binding lapses once it has gone unused for longer than Lifetime.
void LoginSessions::LoggedIn(std::string_view address, std::string_view user, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(address);
    // A known address reuses its own entry; only a new one in a full table pushes out the binding
    // unused for longest.
    if (found == sessions_.end() && sessions_.size() >= MaxSessions) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        sessions_.erase(oldest);
    }
    sessions_[std::string(address)] = {std::string(user), now};
}

void LoginSessions::LoginFailed(std::string_view address) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(address);
    if (found != sessions_.end()) sessions_.erase(found);
}

std::optional<std::string> LoginSessions::UserAt(std::string_view address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(address);
    if (found == sessions_.end()) return std::nullopt;
    if (now - found->second.last_use > Lifetime) {
        sessions_.erase(found);
        return std::nullopt;
    }
    found->second.last_use = now;
    return found->second.user;
}

}  // namespace kestrane::service
