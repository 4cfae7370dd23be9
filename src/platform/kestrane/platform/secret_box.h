// Per-user protection of small secrets (the service password) at rest.
//
// Data is sealed with libsodium's secretbox under a random key that is made on
// first use and kept owner-only (0600) in a file beside the hive. Data sealed
// under another key (another user's, or a lost key file) cannot be opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::platform {

class SecretBox {
public:
    explicit SecretBox(std::filesystem::path keyFile);

    // The key file beside a hive file: "<hive dir>/secret.key".
    static std::filesystem::path KeyFileFor(const std::filesystem::path& hiveFile);

    // nullopt when no key could be made or read.
    std::optional<std::vector<uint8_t>> Protect(std::string_view plain) const;
    // nullopt for data that is not ours or was damaged.
    std::optional<std::string> Unprotect(const std::vector<uint8_t>& sealed) const;

private:
    std::filesystem::path keyFile_;
};

}  // namespace kestrane::platform
