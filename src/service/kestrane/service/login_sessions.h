// LoginSessions: which user a client address has logged in as, for the content
// requests without a query (the personal page).
//
// The rule: a successful login from an address binds it to the user; a failed
// login from it ends the binding; a binding lasts until 24 hours after its last
// use (login or personal-page request), so a ticker that refreshes every hour and
// logs in only once per run stays logged in. At most MaxSessions addresses are
// kept; the least recently used goes first.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::service {

class LoginSessions {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::hours Lifetime{24};
    static constexpr std::size_t MaxSessions = 4096;

    void LoggedIn(std::string_view address, std::string_view user, Clock::time_point now = Clock::now());
    void LoginFailed(std::string_view address);
    // The user bound to the address, refreshing the binding; nullopt when none.
    std::optional<std::string> UserAt(std::string_view address, Clock::time_point now = Clock::now());

private:
    struct Session {
        std::string user;
        Clock::time_point last_use;
    };
    std::mutex mutex_;
    std::map<std::string, Session, std::less<>> sessions_;
};

}  // namespace kestrane::service
