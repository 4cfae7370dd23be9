// Signed session cookies and the key file they are signed with.
#include "kestrane/service/auth/session_cookie.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "kestrane/base/trim.h"
#include "kestrane/service/auth/user_store.h"

namespace kestrane::service {
namespace {

// Signs and checks session cookies, and loads or makes the key they are signed with.
// LoadOrCreateSessionKey starts libsodium, checks the directory, and reads the key file, making it
// first when there is none. Issue writes user and expiry and adds a tag over both; SessionOf
// splits a Cookie header, checks the tag over the text as it came, and only then gives out the
// user. The key is the only state and the methods that use it are const, so nothing is remembered
// about a cookie once it is issued.
static_assert(SessionKey::Size == crypto_auth_KEYBYTES);

// 2 * 32 + 1 = 65 bytes.
constexpr std::size_t KeyFileBytes = 2 * SessionKey::Size + 1;  // hex and a newline
// A cookie value longer than this is not ours: a 48-byte id gives well under 200.
constexpr std::size_t MaxCookieValue = 400;

std::string Base64Url(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The length asked for includes the closing NUL, which is cut off here: 8 bytes of id take 12,
    // and 11 characters are left.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Decoded bytes are never more than the characters they came from, so text.size() is room enough.
// Given an end pointer, libsodium stops at a foreign character without an error, so end must be
// compared to refuse trailing text.
std::optional<std::string> FromBase64Url(std::string_view text) {
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::string_view Trimmed(std::string_view text) { return base::Trim(text); }

// others is the set of permission bits that must all be clear: 077 for the key file, 022 for its
// directory.
bool OwnerOnly(const struct stat& status, mode_t others) {
    return status.st_uid == geteuid() && (status.st_mode & others) == 0;
}

// To be called right after the call that failed, before another one changes errno.
std::string Errno(const std::filesystem::path& path) { return path.string() + ": " + std::strerror(errno); }

std::variant<SessionKey, KeyError> ReadKeyFile(const std::filesystem::path& file, int fd) {
    struct stat status {};
    // The open descriptor is examined, not the path, so the file that was checked is the one that
    // is read.
    if (fstat(fd, &status) != 0) return KeyError{Errno(file)};
    if (!S_ISREG(status.st_mode) || !OwnerOnly(status, 077))
        return KeyError{file.string() + " must be a file of this user that no one else may read (chmod 600)"};
    // One byte more than a whole key file, so a longer file shows as 66 bytes read and is refused
    // below.
    char text[KeyFileBytes + 1] = {};
    const ssize_t got = read(fd, text, sizeof text);
    std::array<unsigned char, SessionKey::Size> bytes{};
    std::size_t length = 0;
    // 64 bytes, without a newline, or 65 are accepted; only the first 64 are decoded.
    const bool parsed = got >= ssize_t(2 * SessionKey::Size) && got <= ssize_t(KeyFileBytes) &&
                        sodium_hex2bin(bytes.data(), bytes.size(), text, 2 * SessionKey::Size, nullptr, &length,
                                       nullptr) == 0 &&
                        length == SessionKey::Size;
    sodium_memzero(text, sizeof text);
    if (!parsed) return KeyError{file.string() + " does not hold a session key (64 hexadecimal digits)"};
    SessionKey key(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    return key;
}

// Written beside the final name and linked into place, so a second instance starting
// at the same moment reads either no file or a whole one.
std::optional<KeyError> CreateKeyFile(const std::filesystem::path& file) {
    std::array<unsigned char, SessionKey::Size> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    char text[KeyFileBytes + 1] = {};
    sodium_bin2hex(text, sizeof text, bytes.data(), bytes.size());
    sodium_memzero(bytes.data(), bytes.size());
    // The newline takes the place of the NUL that sodium_bin2hex wrote after the 64 digits.
    text[KeyFileBytes - 1] = '\n';
    std::filesystem::path temporary = file;
    temporary += ".new." + std::to_string(getpid());
    // O_EXCL makes this fail when the temporary name exists, so a file already there is never
    // written into.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return KeyError{Errno(temporary)};
    // A short write counts as a failure. The fsync comes before the link, so the final name is not
    // given to a key that has yet to reach the disk.
    const bool written = write(fd, text, KeyFileBytes) == ssize_t(KeyFileBytes) && fsync(fd) == 0;
    sodium_memzero(text, sizeof text);
    close(fd);
    // link, unlike rename, does not replace an existing file. EEXIST means that another instance
    // was first: its key stands, and the caller reads that one.
    const bool linked = written && (link(temporary.c_str(), file.c_str()) == 0 || errno == EEXIST);
    // The message is made before unlink, which could change errno.
    const std::string error = linked ? std::string() : Errno(file);
    unlink(temporary.c_str());
    if (!linked) return KeyError{error};
    return std::nullopt;
}

std::optional<KeyError> PrepareStateDirectory(const std::filesystem::path& dir) {
    std::error_code error;
    if (!std::filesystem::exists(dir, error)) {
        // Missing parents get the default permissions; only the last directory is made with 0700.
        std::filesystem::create_directories(dir.parent_path(), error);
        // Another instance may have made the directory since the test above. Whoever made it, its
        // owner and mode are checked below.
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return KeyError{Errno(dir)};
    }
    struct stat status {};
    if (stat(dir.c_str(), &status) != 0) return KeyError{Errno(dir)};
    // Others may list the directory but not write to it, since whoever can write there could put
    // another key file in place of this one.
    if (!S_ISDIR(status.st_mode) || !OwnerOnly(status, 022))
        return KeyError{dir.string() + " must be a directory of this user that no one else may write (chmod 700)"};
    return std::nullopt;
}

}  // namespace

std::filesystem::path DefaultStateDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as it would depend on the working directory.
    if (state != nullptr && state[0] == '/') return std::filesystem::path(state) / "kestrane-service";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".local/state/kestrane-service";
}

SessionKey::~SessionKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

std::variant<SessionKey, KeyError> LoadOrCreateSessionKey(const std::filesystem::path& state_dir) {
    // sodium_init returns 1 when the library was started before, so only a negative result is an
    // error.
    if (sodium_init() < 0) return KeyError{"libsodium cannot start"};
    if (auto error = PrepareStateDirectory(state_dir)) return *error;
    const std::filesystem::path file = state_dir / SessionKeyFileName;
    int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Only a missing file leads to a new key. Any other failure is reported, because a new key
    // would end every session signed with the old one.
    if (fd < 0 && errno == ENOENT) {
        if (auto error = CreateKeyFile(file)) return *error;
        // The file is read back even by the instance that made it, so two that start together end
        // up with the same key, whichever was first.
        fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return KeyError{Errno(file)};
    auto key = ReadKeyFile(file, fd);
    close(fd);
    return key;
}

SessionCookies::SessionCookies(SessionKey key) : key_(std::move(key)) {}

std::string SessionCookies::Tag(std::string_view user, long long expiry) const {
    // This must be the same text, byte for byte, that Issue puts before the last dot, since
    // SessionOf checks the tag over that part of the value. Base64url has no dot, so the parts
    // cannot run into each other.
    const std::string signed_part = Base64Url(user) + "." + std::to_string(expiry);
    unsigned char tag[crypto_auth_BYTES];
    crypto_auth(tag, reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(), key_.data());
    return Base64Url(std::string_view(reinterpret_cast<const char*>(tag), sizeof tag));
}

std::string SessionCookies::Issue(std::string_view user, bool secure, Clock::time_point now) const {
    // Issued at 1797555723, a session gets the expiry 1797642123, which is 86400 seconds later.
    const long long expiry =
        std::chrono::duration_cast<std::chrono::seconds>((now + Lifetime).time_since_epoch()).count();
    const long long max_age = std::chrono::duration_cast<std::chrono::seconds>(Lifetime).count();
    return std::string(SessionCookieName) + "=" + Base64Url(user) + "." + std::to_string(expiry) + "." +
           Tag(user, expiry) + "; Max-Age=" + std::to_string(max_age) + "; Path=/; HttpOnly; SameSite=Lax" +
           (secure ? "; Secure" : "");
}

std::string SessionCookies::Cleared() {
    // Name and Path are those of Issue, or the browser would keep the old cookie beside this one.
    // Max-Age=0 makes it drop the cookie at once.
    return std::string(SessionCookieName) + "=; Max-Age=0; Path=/; HttpOnly; SameSite=Lax";
}

std::optional<std::string> SessionCookies::UserOf(std::string_view cookie_header, Clock::time_point now) const {
    std::optional<Session> session = SessionOf(cookie_header, now);
    if (!session) return std::nullopt;
    return std::move(session->user);
}

std::optional<SessionCookies::Session> SessionCookies::SessionOf(std::string_view cookie_header,
                                                                 Clock::time_point now) const {
    const long long now_seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A cookie that fails a test is passed over, not the end of the search, so a stale one of the
    // same name does not hide a good one after it.
    while (!cookie_header.empty()) {
        const std::size_t end = cookie_header.find(';');
        const std::string_view pair = Trimmed(cookie_header.substr(0, end));
        // The header is shortened before any continue, so each round makes progress and the loop
        // ends.
        cookie_header = end == std::string_view::npos ? std::string_view() : cookie_header.substr(end + 1);

        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || pair.substr(0, equals) != SessionCookieName) continue;
        const std::string_view value = pair.substr(equals + 1);
        const std::size_t first_dot = value.find('.');
        const std::size_t last_dot = value.rfind('.');
        // Equal positions mean a single dot, so one of the three parts is missing.
        if (value.size() > MaxCookieValue || first_dot == std::string_view::npos || first_dot == last_dot) continue;

        const std::string_view expiry_text = value.substr(first_dot + 1, last_dot - first_dot - 1);
        long long expiry = 0;
        // from_chars takes no leading space or plus sign and stops at the first character that is
        // not a digit. The test of rest below therefore refuses "123x", and also a value with a
        // third dot.
        const auto [rest, parse_error] =
            std::from_chars(expiry_text.data(), expiry_text.data() + expiry_text.size(), expiry);
        std::optional<std::string> user = FromBase64Url(value.substr(0, first_dot));
        std::optional<std::string> tag = FromBase64Url(value.substr(last_dot + 1));
        // The tag's size has to be tested before crypto_auth_verify, which reads crypto_auth_BYTES
        // bytes whatever the string holds. A session whose expiry is the present second has
        // already ended.
        if (parse_error != std::errc() || rest != expiry_text.data() + expiry_text.size() || !user || !tag ||
            tag->size() != crypto_auth_BYTES || expiry <= now_seconds)
            continue;
        // The part is taken as received, not encoded again from the decoded user, so only the
        // exact text that was signed passes.
        const std::string signed_part(value.substr(0, last_dot));
        // The cookie carries no issue time; it is worked out from the expiry, so a change of
        // Lifetime also shifts it for cookies already given out.
        if (crypto_auth_verify(reinterpret_cast<const unsigned char*>(tag->data()),
                               reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                               key_.data()) == 0 &&
            IsValidUserId(*user))
            return Session{std::move(*user), expiry - std::chrono::duration_cast<std::chrono::seconds>(Lifetime).count()};
    }
    return std::nullopt;
}

}  // namespace kestrane::service
