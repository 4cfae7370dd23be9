// Ed25519 signing and checking of program updates with libsodium.
#include "kestrane/feed/update_signature.h"

#include <sodium.h>

#include <array>

namespace kestrane::feed {
namespace {

bool SodiumReady() { return sodium_init() >= 0; }  // safe to call again, from any thread

// Exactly 2 * N hex digits into N bytes; anything else (odd length, a stray
// character, too few or too many digits) is refused.
template <size_t N>
std::optional<std::array<unsigned char, N>> BytesFromHex(std::string_view hex) {
    if (hex.size() != 2 * N) return std::nullopt;
    std::array<unsigned char, N> bytes{};
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_hex2bin(bytes.data(), N, hex.data(), hex.size(), nullptr, &length, &end) != 0 || length != N ||
        end != hex.data() + hex.size())
        return std::nullopt;
    return bytes;
}

std::string HexOf(const unsigned char* bytes, size_t count) {
    std::string hex(2 * count + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, count);
    hex.pop_back();
    return hex;
}

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

static_assert(UpdateSignatureBytes == crypto_sign_BYTES);
static_assert(PublicKeyHexDigits == 2 * crypto_sign_PUBLICKEYBYTES);
static_assert(SecretKeyHexDigits == 2 * crypto_sign_SECRETKEYBYTES);

bool UpdateSignatureIsValid(std::string_view message, std::string_view signature, std::string_view publicKeyHex) {
    if (!SodiumReady() || signature.size() != crypto_sign_BYTES) return false;
    const auto key = BytesFromHex<crypto_sign_PUBLICKEYBYTES>(publicKeyHex);
    if (!key) return false;
    return crypto_sign_verify_detached(Bytes(signature), Bytes(message), message.size(), key->data()) == 0;
}

bool IsPublicKeyHex(std::string_view text) { return BytesFromHex<crypto_sign_PUBLICKEYBYTES>(text).has_value(); }

std::optional<SigningKeyPair> MakeSigningKeyPair() {
    if (!SodiumReady()) return std::nullopt;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
    crypto_sign_keypair(publicKey.data(), secretKey.data());
    SigningKeyPair pair{HexOf(publicKey.data(), publicKey.size()), HexOf(secretKey.data(), secretKey.size())};
    sodium_memzero(secretKey.data(), secretKey.size());
    return pair;
}

std::optional<std::string> SignUpdate(std::string_view message, std::string_view secretKeyHex) {
    if (!SodiumReady()) return std::nullopt;
    auto secretKey = BytesFromHex<crypto_sign_SECRETKEYBYTES>(Trimmed(secretKeyHex));
    if (!secretKey) return std::nullopt;
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, Bytes(message), message.size(),
                         secretKey->data());
    sodium_memzero(secretKey->data(), secretKey->size());
    return signature;
}

}  // namespace kestrane::feed
