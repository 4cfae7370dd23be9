// A minimal Redis client (RESP2) with every wait bounded.
#include "kestrane/service/sources/redis_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

namespace kestrane::service {
namespace {

constexpr std::string_view TcpScheme = "redis://";
constexpr std::string_view UnixScheme = "redis+unix://";
constexpr std::size_t MaxReplyLine = 1024;

// Milliseconds left for poll, at least 0: poll takes a negative timeout as "wait for ever", which
// would undo the deadline.
int Remaining(RedisClient::Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - RedisClient::Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// True once fd is ready, false at the deadline or on an error. A signal restarts the wait with the
// time left worked out anew, so interruptions cannot stretch it.
bool WaitFor(int fd, short events, RedisClient::Clock::time_point deadline) {
    pollfd wanted{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&wanted, 1, Remaining(deadline));
        // A hang-up or socket error counts as ready, so the caller's next send, recv or getsockopt
        // finds out what happened.
        if (ready > 0) return (wanted.revents & (events | POLLHUP | POLLERR)) != 0;
        if (ready == 0 || errno != EINTR) return false;
    }
}

}  // namespace

// A TCP URL needs something after the scheme; a Unix one needs an absolute path with at least one
// character after its first slash.
bool RedisClient::IsRedisUrl(std::string_view text) {
    return (text.starts_with(TcpScheme) && text.size() > TcpScheme.size()) ||
           (text.starts_with(UnixScheme) && text.size() > UnixScheme.size() + 1 && text[UnixScheme.size()] == '/');
}

RedisClient::RedisClient(std::string url, std::chrono::milliseconds timeout) : url_(std::move(url)), timeout_(timeout) {}

RedisClient::~RedisClient() { Drop(); }

// Closes the connection and forgets its unread bytes with it, since they would otherwise be taken
// for the start of a reply on the next connection. Does no harm when nothing is open.
void RedisClient::Drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

// Reuses the open connection or makes one before the deadline. fd_ is set only once the connection
// stands, so each failure before that closes its own local fd.
bool RedisClient::Connect(Clock::time_point deadline) {
    if (fd_ >= 0) return true;
    if (Clock::now() < retryAfter_) return false;
    // Set before the attempt so that each early return below leaves a one-second pause, in which
    // further calls fail at once instead of waiting for a dead server.
    retryAfter_ = Clock::now() + std::chrono::seconds(1);  // unless this works
    int fd = -1;
    if (url_.starts_with(UnixScheme)) {
        const std::string path = url_.substr(UnixScheme.size());
        sockaddr_un address{};
        // The path must be shorter than sun_path: address is zeroed, so the byte after the copied
        // path is its terminating zero.
        if (path.size() >= sizeof address.sun_path) return false;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        // The socket does not block, so EINPROGRESS means the connection is under way; its outcome
        // is read further down.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            return false;
        }
    } else {
        std::string authority = url_.substr(TcpScheme.size());
        // Anything from the first slash on is ignored, a database number included: HOST:6380/2
        // connects to HOST:6380.
        authority = authority.substr(0, authority.find('/'));
        // HOST, HOST:PORT, [V6] or [V6]:PORT
        std::string host = authority, port = "6379";
        if (authority.starts_with('[')) {
            const std::size_t close = authority.find(']');
            if (close == std::string::npos) return false;
            host = authority.substr(1, close - 1);
            // In "[V6]:6380" close is 3, the colon stands at 4 and the port starts at 5. With
            // nothing after the bracket the default port stays.
            if (authority.size() > close + 2 && authority[close + 1] == ':') port = authority.substr(close + 2);
        } else if (const std::size_t colon = authority.find(':'); colon != std::string::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;  // no name lookup that could wait
        addrinfo* found = nullptr;
        // With the numeric flags a host name such as "localhost" fails here; only a literal
        // address gets through.
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return false;
        fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const bool started =
            fd >= 0 && (::connect(fd, found->ai_addr, found->ai_addrlen) == 0 || errno == EINPROGRESS);
        ::freeaddrinfo(found);
        if (!started) {
            if (fd >= 0) ::close(fd);
            return false;
        }
    }
    int error = 0;
    socklen_t length = sizeof error;
    // A socket under way turns writable when connecting ends, whether it worked or not; SO_ERROR
    // tells which, such as a refused connection.
    if (!WaitFor(fd, POLLOUT, deadline) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    retryAfter_ = {};
    return true;
}

bool RedisClient::WriteAll(const std::string& bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a connection
        // closed by the server an error return instead of a SIGPIPE that could end the process.
        const ssize_t wrote = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd_, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Appends at least one byte to buffer_, or returns false on a closed connection, an error or the
// deadline. It tries recv first and polls only when nothing is there yet.
bool RedisClient::Fill(Clock::time_point deadline) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(got));
            return true;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) return false;
        if (!WaitFor(fd_, POLLIN, deadline)) return false;
    }
}

// Takes one line off buffer_ without its "\r\n". Bytes after it stay there for ReadExactly, as one
// recv often brings the header and the value together.
std::optional<std::string> RedisClient::ReadLine(Clock::time_point deadline) {
    for (;;) {
        if (const std::size_t end = buffer_.find("\r\n"); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return line;
        }
        // Without this limit, a server that sends no line end could make buffer_ grow until the
        // deadline.
        if (buffer_.size() > MaxReplyLine || !Fill(deadline)) return std::nullopt;
    }
}

bool RedisClient::ReadExactly(std::size_t count, std::string& into, Clock::time_point deadline) {
    while (buffer_.size() < count) {
        if (!Fill(deadline)) return false;
    }
    into = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return true;
}

// One request and its reply. Callers hold mutex_, since fd_ and buffer_ serve one exchange at a
// time. Connecting, writing and reading share a single deadline, so the call as a whole keeps to
// timeout_.
std::optional<RedisClient::Reply> RedisClient::Command(const std::vector<std::string_view>& args) {
    const Clock::time_point deadline = Clock::now() + timeout_;
    if (!Connect(deadline)) return std::nullopt;
    // GET abc goes out as "*2\r\n$3\r\nGET\r\n$3\r\nabc\r\n". Lengths are sent ahead of the bytes,
    // so keys and values may hold blanks or line breaks without escaping.
    std::string request = "*" + std::to_string(args.size()) + "\r\n";
    for (std::string_view arg : args) {
        request += "$" + std::to_string(arg.size()) + "\r\n";
        request += arg;
        request += "\r\n";
    }
    auto fail = [this]() -> std::optional<Reply> {
        Drop();  // whatever was half read or written, the next call starts clean
        retryAfter_ = Clock::now() + std::chrono::seconds(1);
        return std::nullopt;
    };
    if (!WriteAll(request, deadline)) return fail();
    std::optional<std::string> line = ReadLine(deadline);
    if (!line || line->empty()) return fail();
    Reply reply;
    reply.type = line->front();
    reply.text = line->substr(1);
    // These replies are a single line and are now fully read, so the connection stays usable even
    // after an error reply ('-').
    if (reply.type == '+' || reply.type == '-' || reply.type == ':') return reply;
    // Other types, such as arrays, would leave unread parts behind to be mistaken for the next
    // reply, so the connection is dropped.
    if (reply.type != '$') return fail();
    long long length = 0;
    const auto [end, error] = std::from_chars(reply.text.data(), reply.text.data() + reply.text.size(), length);
    if (error != std::errc() || end != reply.text.data() + reply.text.size()) return fail();
    if (length == -1) {
        reply.null = true;
        reply.text.clear();
        return reply;
    }
    // Checked before reading, so a huge announced length costs no memory.
    if (length < 0 || static_cast<std::size_t>(length) > MaxRedisValueBytes) return fail();
    std::string crlf;
    // For "$5\r\nhello\r\n" this reads "hello" and then the two closing bytes. They must be taken
    // off too, or the next reply would begin with them.
    if (!ReadExactly(static_cast<std::size_t>(length), reply.text, deadline) || !ReadExactly(2, crlf, deadline) ||
        crlf != "\r\n")
        return fail();
    return reply;
}

// Three outcomes: nullopt when Redis could not answer, an inner nullopt when the key is not there,
// otherwise the value, which may be empty.
std::optional<std::optional<std::string>> RedisClient::Get(std::string_view key) {
    std::lock_guard lock(mutex_);
    std::optional<Reply> reply = Command({"GET", key});
    if (!reply || reply->type != '$') return std::nullopt;
    if (reply->null) return std::optional<std::string>();
    return std::optional<std::string>(std::move(reply->text));
}

std::optional<bool> RedisClient::Set(std::string_view key, std::string_view value, std::chrono::milliseconds ttl,
                                     bool only_if_absent) {
    std::lock_guard lock(mutex_);
    // Redis refuses an expiry of 0, so anything below one millisecond becomes 1. The string is
    // named because args holds only a view of it.
    const std::string milliseconds = std::to_string(std::max<long long>(1, ttl.count()));
    std::vector<std::string_view> args{"SET", key, value, "PX", milliseconds};
    if (only_if_absent) args.push_back("NX");
    std::optional<Reply> reply = Command(args);
    if (!reply) return std::nullopt;
    if (reply->type == '+') return true;
    if (reply->type == '$' && reply->null) return false;  // NX and there already
    return std::nullopt;
}

bool RedisClient::Delete(std::string_view key) {
    std::lock_guard lock(mutex_);
    std::optional<Reply> reply = Command({"DEL", key});
    // DEL answers with the number of keys removed; 0 is a success as well, the key being gone
    // either way.
    return reply && reply->type == ':';
}

}  // namespace kestrane::service
