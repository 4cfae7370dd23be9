// SessionCookies: a login kept by the client as a signed cookie, so that no instance
// of the service holds session state and any instance with the same key knows the user.
//
//   ktr_session=am9obiBkb2U.1797642123.<tag>
//
// The value is the user id (base64url), the expiry (seconds since 1970, UTC) and an
// authentication tag (libsodium crypto_auth, HMAC-SHA-512-256, base64url) over both.
// A session lasts Lifetime after its last use: every answer that used it renews it.
//
// The key lives in the service's state directory, "session.key", owner-only; instances
// that are to serve the same users are given the same file.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrane::service {

inline constexpr std::string_view SessionCookieName = "ktr_session";
inline constexpr std::string_view SessionKeyFileName = "session.key";

// $XDG_STATE_HOME/kestrane-service, or ~/.local/state/kestrane-service.
std::filesystem::path DefaultStateDirectory();

class SessionKey {
public:
    static constexpr std::size_t Size = 32;
    explicit SessionKey(const std::array<unsigned char, Size>& bytes) : bytes_(bytes) {}
    ~SessionKey();
    SessionKey(const SessionKey&) = default;
    SessionKey& operator=(const SessionKey&) = default;
    const unsigned char* data() const { return bytes_.data(); }

private:
    std::array<unsigned char, Size> bytes_;
};

struct KeyError {
    std::string message;
};

// Reads state_dir/"session.key", or makes a new random one there (the directory 0700,
// the file 0600). A key file that others may read or replace is refused.
std::variant<SessionKey, KeyError> LoadOrCreateSessionKey(const std::filesystem::path& state_dir);

class SessionCookies {
public:
    using Clock = std::chrono::system_clock;
    static constexpr std::chrono::hours Lifetime{24};

    explicit SessionCookies(SessionKey key);

    // A Set-Cookie value that logs the client in as user until now + Lifetime; secure:
    // the client came over TLS, so the cookie is to go back over TLS only.
    std::string Issue(std::string_view user, bool secure = false, Clock::time_point now = Clock::now()) const;
    // A Set-Cookie value that removes the session.
    static std::string Cleared();
    struct Session {
        std::string user;
        long long issued;  // seconds since 1970: the expiry less Lifetime
    };
    // The first valid, unexpired session in a Cookie header; nullopt when none.
    std::optional<Session> SessionOf(std::string_view cookie_header, Clock::time_point now = Clock::now()) const;
    // Its user.
    std::optional<std::string> UserOf(std::string_view cookie_header, Clock::time_point now = Clock::now()) const;

private:
    std::string Tag(std::string_view user, long long expiry) const;
    SessionKey key_;
};

}  // namespace kestrane::service
