// RedisClient: the few commands the shared on-demand cache needs, on one connection
// to a Redis server: "redis://HOST[:PORT]" (TCP, 6379 when not given) or
// "redis+unix:///PATH" (a Unix socket). Every call is bounded by the timeout. A
// server that is down, slow or answers nonsense makes the call fail (nullopt) and
// the connection is not tried again for a second, so that an instance then works
// alone at full speed. Safe from any thread; calls wait for each other.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::service {

// The longest value read back; a longer one is a failure.
inline constexpr std::size_t MaxRedisValueBytes = 64 * 1024;

class RedisClient {
public:
    using Clock = std::chrono::steady_clock;

    // Whether text is a URL this client takes.
    static bool IsRedisUrl(std::string_view text);

    explicit RedisClient(std::string url, std::chrono::milliseconds timeout = std::chrono::milliseconds(250));
    ~RedisClient();
    RedisClient(const RedisClient&) = delete;
    RedisClient& operator=(const RedisClient&) = delete;

    // The outer nullopt: the call failed; the inner: no such key.
    std::optional<std::optional<std::string>> Get(std::string_view key);
    // SET with a time to live; only_if_absent: NX. Whether it was set; nullopt: failed.
    std::optional<bool> Set(std::string_view key, std::string_view value, std::chrono::milliseconds ttl,
                            bool only_if_absent = false);
    // Whether the call went through.
    bool Delete(std::string_view key);

private:
    struct Reply {
        char type = 0;      // '+', '-', ':', '$' (bulk)
        std::string text;   // of all but a null bulk
        bool null = false;  // a null bulk: no such key
    };
    std::optional<Reply> Command(const std::vector<std::string_view>& args);  // under mutex_
    bool Connect(Clock::time_point deadline);                                 // under mutex_
    bool WriteAll(const std::string& bytes, Clock::time_point deadline);      // under mutex_
    std::optional<std::string> ReadLine(Clock::time_point deadline);          // under mutex_
    bool ReadExactly(std::size_t count, std::string& into, Clock::time_point deadline);  // under mutex_
    bool Fill(Clock::time_point deadline);                                   // under mutex_
    void Drop();                                                              // under mutex_

    std::string url_;
    std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    int fd_ = -1;
    std::string buffer_;  // read and not yet taken
    Clock::time_point retryAfter_{};
};

}  // namespace kestrane::service
