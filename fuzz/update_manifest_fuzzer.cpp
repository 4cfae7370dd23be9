// Fuzzes the reader of an update's signed manifest: what it accepts is a time within
// bounds and a signature of the full length, and no signature made up by the input
// passes for the maker's.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrane/feed/update_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrane::feed;
    // A fixed key whose secret half the fuzzer does not have.
    static const std::string publicKey = MakeSigningKeyPair()->publicKeyHex;
    const std::string_view manifest(reinterpret_cast<const char*>(data), size);
    const auto parsed = ParseUpdateManifest(manifest);
    if (parsed && (parsed->versionTime < 0 || parsed->versionTime > MaxVersionTime ||
                   parsed->signature.size() != UpdateSignatureBytes || size > MaxUpdateManifestBytes))
        std::abort();
    if (SignedVersionTime("SZDD", manifest, publicKey)) std::abort();
    return 0;
}
