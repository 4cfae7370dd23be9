// Ed25519 signing and checking of program updates with libsodium.
#include "kestrane/feed/update_signature.h"

#include <sodium.h>

#include <array>
#include <charconv>

#include "kestrane/base/trim.h"

namespace kestrane::feed {
namespace {

// Signs program updates with Ed25519 and checks them through a small text manifest. Signing builds
// one message from a fixed purpose line, the version time line and the file's bytes, then writes
// the time and the hex signature as the manifest. Checking parses that manifest strictly, rebuilds
// the same message from the parsed time and the file, and yields the time only when the signature
// fits the public key. Both directions share the message builder, so a change to its format makes
// manifests signed earlier fail. libsodium is initialised before signing, verifying and key
// making.
bool SodiumReady() { return sodium_init() >= 0; }  // safe to call again, from any thread

// Exactly 2 * N hex digits into N bytes; anything else (odd length, a stray
// character, too few or too many digits) is refused.
template <size_t N>
std::optional<std::array<unsigned char, N>> BytesFromHex(std::string_view hex) {
    if (hex.size() != 2 * N) return std::nullopt;
    std::array<unsigned char, N> bytes{};
    size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium_hex2bin stops at a stray character and still returns 0, so
    // length and end must show that the whole text was read. For N = 32, "abzz" and 60 more digits
    // pass the size test but stop after one byte.
    if (sodium_hex2bin(bytes.data(), N, hex.data(), hex.size(), nullptr, &length, &end) != 0 || length != N ||
        end != hex.data() + hex.size())
        return std::nullopt;
    return bytes;
}

std::string HexOf(const unsigned char* bytes, size_t count) {
    // sodium_bin2hex also writes a closing zero: 64 bytes need 129 characters, and pop_back leaves
    // 128.
    std::string hex(2 * count + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, count);
    hex.pop_back();
    return hex;
}

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Signed in front of the time and the file but not written to the manifest; a signature over the
// bare file alone does not fit.
constexpr std::string_view ManifestPurpose = "kestrane ticker update\n";
constexpr std::string_view VersionTimeField = "version-time: ";
constexpr std::string_view SignatureField = "signature: ";

std::string VersionTimeLine(int64_t versionTime) {
    return std::string(VersionTimeField) + std::to_string(versionTime) + "\n";
}

// The value of the line at the start of text that begins with field; text moves past
// the line. nullopt when text does not start so or the line has no line feed.
std::optional<std::string_view> TakeLine(std::string_view& text, std::string_view field) {
    if (!text.starts_with(field)) return std::nullopt;
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    // No field constant holds a line feed, so end lies at or past the field's length and the
    // subtraction cannot wrap. On failure text stays untouched.
    const std::string_view value = text.substr(field.size(), end - field.size());
    text.remove_prefix(end + 1);
    return value;
}

// Plain decimal only, so the time read is the very text that was signed.
std::optional<int64_t> VersionTimeOf(std::string_view digits) {
    // Twelve digits fit an int64_t with room to spare. "0" passes; "", "007" and "-1" are refused,
    // since 007 would go back into the message as "7".
    if (digits.empty() || digits.size() > 12 || (digits.size() > 1 && digits[0] == '0') ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// BytesFromHex takes capitals too, so this leaves each signature a single accepted spelling.
bool IsLowerHex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

static_assert(UpdateSignatureBytes == crypto_sign_BYTES);
static_assert(PublicKeyHexDigits == 2 * crypto_sign_PUBLICKEYBYTES);
static_assert(SecretKeyHexDigits == 2 * crypto_sign_SECRETKEYBYTES);

bool UpdateSignatureIsValid(std::string_view message, std::string_view signature, std::string_view publicKeyHex) {
    // The verify call gets a bare pointer and reads crypto_sign_BYTES from it, so a shorter
    // signature must be refused first.
    if (!SodiumReady() || signature.size() != crypto_sign_BYTES) return false;
    const auto key = BytesFromHex<crypto_sign_PUBLICKEYBYTES>(publicKeyHex);
    if (!key) return false;
    return crypto_sign_verify_detached(Bytes(signature), Bytes(message), message.size(), key->data()) == 0;
}

std::optional<UpdateManifest> ParseUpdateManifest(std::string_view text) {
    if (text.size() > MaxUpdateManifestBytes) return std::nullopt;
    const std::optional<std::string_view> time = TakeLine(text, VersionTimeField);
    if (!time) return std::nullopt;
    const std::optional<int64_t> versionTime = VersionTimeOf(*time);
    const std::optional<std::string_view> signatureHex = TakeLine(text, SignatureField);
    // Both lines must come in this order with nothing after them; even one extra line feed refuses
    // the manifest.
    if (!versionTime || !signatureHex || !text.empty() || !IsLowerHex(*signatureHex)) return std::nullopt;
    const auto signature = BytesFromHex<crypto_sign_BYTES>(*signatureHex);
    if (!signature) return std::nullopt;
    return UpdateManifest{*versionTime, std::string(signature->begin(), signature->end())};
}

// The file "abc" at time 5 gives the purpose line, "version-time: 5\n" and "abc". The time ends at
// its line feed, so the file may hold any bytes.
std::string UpdateManifestMessage(std::string_view file, int64_t versionTime) {
    std::string message(ManifestPurpose);
    message += VersionTimeLine(versionTime);
    message += file;
    return message;
}

std::optional<std::string> SignUpdateManifest(std::string_view file, int64_t versionTime,
                                              std::string_view secretKeyHex) {
    // A negative time would be written with a minus sign, which VersionTimeOf refuses on reading.
    if (versionTime < 0 || versionTime > MaxVersionTime) return std::nullopt;
    const std::optional<std::string> signature = SignUpdate(UpdateManifestMessage(file, versionTime), secretKeyHex);
    if (!signature) return std::nullopt;
    return VersionTimeLine(versionTime) + std::string(SignatureField) +
           HexOf(Bytes(*signature), signature->size()) + "\n";
}

std::optional<int64_t> SignedVersionTime(std::string_view file, std::string_view manifest,
                                         std::string_view publicKeyHex) {
    const std::optional<UpdateManifest> parsed = ParseUpdateManifest(manifest);
    if (!parsed) return std::nullopt;
    if (!UpdateSignatureIsValid(UpdateManifestMessage(file, parsed->versionTime), parsed->signature, publicKeyHex))
        return std::nullopt;
    return parsed->versionTime;
}

bool IsPublicKeyHex(std::string_view text) { return BytesFromHex<crypto_sign_PUBLICKEYBYTES>(text).has_value(); }

std::optional<SigningKeyPair> MakeSigningKeyPair() {
    if (!SodiumReady()) return std::nullopt;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
    crypto_sign_keypair(publicKey.data(), secretKey.data());
    SigningKeyPair pair{HexOf(publicKey.data(), publicKey.size()), HexOf(secretKey.data(), secretKey.size())};
    // sodium_memzero is not optimised away, as a plain memset on an array about to die may be.
    sodium_memzero(secretKey.data(), secretKey.size());
    return pair;
}

std::optional<std::string> SignUpdate(std::string_view message, std::string_view secretKeyHex) {
    if (!SodiumReady()) return std::nullopt;
    // A key read from a file often ends in a line break, which the exact digit count would refuse.
    auto secretKey = BytesFromHex<crypto_sign_SECRETKEYBYTES>(base::Trim(secretKeyHex, " \t\r\n"));
    if (!secretKey) return std::nullopt;
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, Bytes(message), message.size(),
                         secretKey->data());
    sodium_memzero(secretKey->data(), secretKey->size());
    return signature;
}

}  // namespace kestrane::feed
