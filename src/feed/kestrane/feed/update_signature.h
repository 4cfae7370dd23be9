// Signatures of program updates: Ed25519, checked against the public key that the
// program was built with. The maker's side (key pair, signing) is here too, for the
// signing tool.
//
// An update's ".sig" file is a signed manifest of two lines of text,
//   version-time: 1797642123
//   signature: <128 hex digits>
// whose signature covers the version time (seconds since 1970 UTC, the signed build's
// own) together with the exact bytes of the downloaded file. A build cannot be served
// with another build's time, so an old build the maker once signed cannot pass for a
// newer one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::feed {

inline constexpr size_t UpdateSignatureBytes = 64;  // raw; the manifest holds it in hex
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

// The manifest is read only up to this size; the tool writes about 170 bytes.
inline constexpr size_t MaxUpdateManifestBytes = 256;
// Twelve digits reach past the year 9999; more is no time a build was made.
inline constexpr int64_t MaxVersionTime = 999'999'999'999;

struct UpdateManifest {
    int64_t versionTime = 0;
    std::string signature;  // UpdateSignatureBytes raw bytes
};

// Exactly the two lines the tool writes, each ending in a line feed, the time in
// plain decimal (no sign, no leading zero) and the signature in lower-case hex;
// nullopt for anything else.
std::optional<UpdateManifest> ParseUpdateManifest(std::string_view text);

// What a manifest's signature covers: a fixed purpose line, the version-time line
// and the file's bytes.
std::string UpdateManifestMessage(std::string_view file, int64_t versionTime);

// The manifest of file with versionTime; nullopt for a malformed secret key or a time
// outside 0 to MaxVersionTime.
std::optional<std::string> SignUpdateManifest(std::string_view file, int64_t versionTime,
                                              std::string_view secretKeyHex);

// The version time of a manifest that the key signed together with these very bytes
// of file; nullopt for a malformed manifest or a signature that does not hold.
std::optional<int64_t> SignedVersionTime(std::string_view file, std::string_view manifest,
                                         std::string_view publicKeyHex);

// A fresh random key pair; nullopt when the crypto library cannot start.
std::optional<SigningKeyPair> MakeSigningKeyPair();

// The detached signature of message; nullopt for a secret key that is not
// SecretKeyHexDigits hex digits (surrounding white space is ignored).
std::optional<std::string> SignUpdate(std::string_view message, std::string_view secretKeyHex);

}  // namespace kestrane::feed
