// ticker-sign: the maker's side of signed program updates. It makes the Ed25519 key
// pair (the public key goes into the build, the secret key stays with the maker,
// outside the repository) and writes the signed manifest of a compressed build for
// the download server: the build's bytes and its version time, signed together.
//
// The secret key file is created new and owner-only; an existing file is never
// overwritten, so a second keygen cannot destroy the key that signs the builds in
// the field. Messages go to stderr; the exit code says what went wrong.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "kestrane/feed/program_update.h"
#include "kestrane/feed/update_signature.h"
#include "kestrane/platform/program_info.h"

namespace {

using namespace kestrane::feed;

enum ExitCode : int {
    Ok = 0,
    Usage = 1,
    BadKey = 2,       // a secret key file that holds no key, a public key that is none
    ReadFailed = 3,   // a file that cannot be read, or a build too large to be accepted
    WriteFailed = 4,  // includes a key file that already exists
    BadSignature = 5, // verify: the signature does not match
};

constexpr std::string_view UsageText = R"(usage: ticker-sign COMMAND [ARGUMENTS]

  keygen SECRET_KEY_FILE     make a key pair: the secret key goes to the new file
                             (mode 0600), the public key is printed for
                             -DKESTRANE_UPDATE_PUBLIC_KEY=...
  sign SECRET_KEY_FILE FILE VERSION_TIME
                             write FILE.sig, the manifest that signs FILE with
                             the build's version time (seconds since 1970 UTC)
  verify PUBLIC_KEY FILE     check FILE.sig against FILE and the public key;
                             prints the signed version time
  --help                     show this text and exit
  --version                  show the version and exit

exit codes: 0 done, 1 usage, 2 bad key, 3 cannot read, 4 cannot write,
            5 bad signature
)";

// Larger than the program accepts, so an oversized build is caught here, not in the field.
constexpr size_t MaxReadBytes = MaxUpdateBytes + 1;

std::optional<std::string> ReadWhole(const std::string& path, size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(maxBytes, '\0');
    in.read(bytes.data(), std::streamsize(maxBytes));
    if (in.bad()) return std::nullopt;
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// Created with O_EXCL and mode 0600 in one step, so the key is never readable by
// others, not even for a moment, and an existing file is left alone.
bool WriteNewOwnerOnly(const std::string& path, std::string_view bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::cerr << "ticker-sign: cannot create " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        ok = wrote > 0;
        if (ok) done += size_t(wrote);
    }
    ok = close(fd) == 0 && ok;
    if (!ok) {
        std::cerr << "ticker-sign: cannot write " << path << "\n";
        unlink(path.c_str());
    }
    return ok;
}

bool WriteReplacing(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) std::cerr << "ticker-sign: cannot write " << path << "\n";
    return bool(out);
}

// The build as the program will download it; nullopt (with a message) when it
// cannot be read or is larger than the program accepts.
std::optional<std::string> ReadBuild(const std::string& path) {
    std::optional<std::string> build = ReadWhole(path, MaxReadBytes);
    if (!build) {
        std::cerr << "ticker-sign: cannot read " << path << "\n";
    } else if (build->size() > MaxUpdateBytes) {
        std::cerr << "ticker-sign: " << path << " is larger than " << MaxUpdateBytes
                  << " bytes; the program would refuse it\n";
        build.reset();
    }
    return build;
}

int Keygen(const std::string& secretKeyFile) {
    const std::optional<SigningKeyPair> pair = MakeSigningKeyPair();
    if (!pair) {
        std::cerr << "ticker-sign: the crypto library cannot start\n";
        return WriteFailed;
    }
    if (!WriteNewOwnerOnly(secretKeyFile, pair->secretKeyHex + "\n")) return WriteFailed;
    std::cout << pair->publicKeyHex << "\n";
    return Ok;
}

std::optional<int64_t> VersionTimeArgument(std::string_view text) {
    int64_t time = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), time);
    if (error != std::errc() || end != text.data() + text.size() || time < 0 || time > MaxVersionTime) {
        std::cerr << "ticker-sign: a version time is seconds since 1970, 0 to " << MaxVersionTime << "\n";
        return std::nullopt;
    }
    return time;
}

int Sign(const std::string& secretKeyFile, const std::string& file, std::string_view versionTimeText) {
    const std::optional<int64_t> versionTime = VersionTimeArgument(versionTimeText);
    if (!versionTime) return Usage;
    const std::optional<std::string> secretKey = ReadWhole(secretKeyFile, 4096);
    if (!secretKey) {
        std::cerr << "ticker-sign: cannot read " << secretKeyFile << "\n";
        return ReadFailed;
    }
    const std::optional<std::string> build = ReadBuild(file);
    if (!build) return ReadFailed;
    const std::optional<std::string> manifest = SignUpdateManifest(*build, *versionTime, *secretKey);
    if (!manifest) {
        std::cerr << "ticker-sign: " << secretKeyFile << " holds no secret key\n";
        return BadKey;
    }
    return WriteReplacing(file + ".sig", *manifest) ? Ok : WriteFailed;
}

int Verify(const std::string& publicKeyHex, const std::string& file) {
    if (!IsPublicKeyHex(publicKeyHex)) {
        std::cerr << "ticker-sign: a public key is " << PublicKeyHexDigits << " hex digits\n";
        return BadKey;
    }
    const std::optional<std::string> build = ReadBuild(file);
    if (!build) return ReadFailed;
    const std::optional<std::string> manifest = ReadWhole(file + ".sig", MaxUpdateManifestBytes + 1);
    if (!manifest) {
        std::cerr << "ticker-sign: cannot read " << file << ".sig\n";
        return ReadFailed;
    }
    const std::optional<int64_t> versionTime = SignedVersionTime(*build, *manifest, publicKeyHex);
    if (!versionTime) {
        std::cerr << "ticker-sign: " << file << ".sig is no manifest of " << file << " signed by this key\n";
        return BadSignature;
    }
    std::cout << "good signature, version time " << *versionTime << "\n";
    return Ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = kestrane::platform::AnswerInformationRequest(argc, argv, "ticker-sign", UsageText))
        return *answered;
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "keygen" && argc == 3) return Keygen(argv[2]);
    if (command == "sign" && argc == 5) return Sign(argv[2], argv[3], argv[4]);
    if (command == "verify" && argc == 4) return Verify(argv[2], argv[3]);
    std::cerr << UsageText;
    return Usage;
}
