// SecretBox: libsodium's secretbox under a per-user key file.
//
// Sealed form: the 24-byte random nonce, then the ciphertext with its 16-byte MAC.
// The key file holds exactly 32 random bytes. It is written whole under a temporary
// name and then linked into place, and link() fails when the name exists, so two
// processes making the key at once end with one key and nobody ever reads half of it.
// Only Protect makes a key: data cannot be opened under a key made after it.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "kestrane/platform/secret_box.h"

namespace kestrane::platform {

namespace {

constexpr size_t KeyBytes = crypto_secretbox_KEYBYTES;
constexpr size_t NonceBytes = crypto_secretbox_NONCEBYTES;
constexpr size_t MacBytes = crypto_secretbox_MACBYTES;

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Wiped when it goes, so no copy of the key lingers in freed memory.
struct Key {
    std::array<uint8_t, KeyBytes> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// A file of any other size than a key is not one.
bool ReadKey(const std::filesystem::path& file, Key& key) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::array<uint8_t, KeyBytes + 1> buffer{};
    size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t got = read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += size_t(got);
    }
    close(fd);
    bool whole = filled == KeyBytes;
    if (whole) std::copy_n(buffer.begin(), KeyBytes, key.bytes.begin());
    sodium_memzero(buffer.data(), buffer.size());
    return whole;
}

bool MakeKey(const std::filesystem::path& file, Key& key) {
    std::string temporary = file.string() + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return false;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    bool written = WriteAll(fd, key.bytes.data(), key.bytes.size()) && fsync(fd) == 0;
    close(fd);
    bool linked = written && link(temporary.c_str(), file.c_str()) == 0;
    int linkError = errno;
    unlink(temporary.c_str());
    if (linked) return true;
    // Another process made the key first: use theirs.
    return written && linkError == EEXIST && ReadKey(file, key);
}

}  // namespace

SecretBox::SecretBox(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

std::filesystem::path SecretBox::KeyFileFor(const std::filesystem::path& hiveFile) {
    return hiveFile.parent_path() / "secret.key";
}

std::optional<std::vector<uint8_t>> SecretBox::Protect(std::string_view plain) const {
    Key key;
    if (!SodiumReady() || !(ReadKey(keyFile_, key) || MakeKey(keyFile_, key))) return std::nullopt;
    std::vector<uint8_t> sealed(NonceBytes + MacBytes + plain.size());
    randombytes_buf(sealed.data(), NonceBytes);
    crypto_secretbox_easy(sealed.data() + NonceBytes, reinterpret_cast<const uint8_t*>(plain.data()),
                          plain.size(), sealed.data(), key.bytes.data());
    return sealed;
}

std::optional<std::string> SecretBox::Unprotect(const std::vector<uint8_t>& sealed) const {
    Key key;
    if (sealed.size() < NonceBytes + MacBytes || !SodiumReady() || !ReadKey(keyFile_, key)) return std::nullopt;
    std::string plain(sealed.size() - NonceBytes - MacBytes, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<uint8_t*>(plain.data()), sealed.data() + NonceBytes,
                                   sealed.size() - NonceBytes, sealed.data(), key.bytes.data()) != 0)
        return std::nullopt;
    return plain;
}

}  // namespace kestrane::platform
