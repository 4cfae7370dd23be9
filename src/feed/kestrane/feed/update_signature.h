// Signatures of program updates: a detached Ed25519 signature over the exact bytes of
// the downloaded file, checked against the public key that the program was built
// with. The maker's side (key pair, signing) is here too, for the signing tool.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::feed {

inline constexpr size_t UpdateSignatureBytes = 64;  // the ".sig" file: the raw signature
inline constexpr size_t PublicKeyHexDigits = 64;
inline constexpr size_t SecretKeyHexDigits = 128;

// Whether signature (UpdateSignatureBytes raw bytes) signs message under the key
// given as PublicKeyHexDigits hex digits. An empty or malformed key, or a signature
// of another length, accepts nothing.
bool UpdateSignatureIsValid(std::string_view message, std::string_view signature, std::string_view publicKeyHex);

// Whether text is a public key as the build setting holds one.
bool IsPublicKeyHex(std::string_view text);

struct SigningKeyPair {
    std::string publicKeyHex;  // PublicKeyHexDigits lower-case hex digits
    std::string secretKeyHex;  // SecretKeyHexDigits lower-case hex digits
};

// A fresh random key pair; nullopt when the crypto library cannot start.
std::optional<SigningKeyPair> MakeSigningKeyPair();

// The detached signature of message; nullopt for a secret key that is not
// SecretKeyHexDigits hex digits (surrounding white space is ignored).
std::optional<std::string> SignUpdate(std::string_view message, std::string_view secretKeyHex);

}  // namespace kestrane::feed
