// UserStore: the service's accounts, kept in a text file, one account a line:
//
//   john doe<TAB>$argon2id$v=19$m=65536,t=2,p=1$...<TAB>stocks=IBM,&news=10,rt,
//
// the user id, the password's libsodium crypto_pwhash_str hash, and the account's
// saved selection in the query form of a content request (empty: the first-run
// selection). The file is read again whenever it has changed on disk, so accounts
// added while the service runs count at once. Writes replace the file whole
// (temporary file and rename), readable by its owner only.
//
// The ticker sends a "+" for a space and for a "+" alike, so both are the same
// character here: passwords are hashed and checked with every "+" as a space.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kestrane/service/model/content_selection.h"

namespace kestrane::service {

inline constexpr std::size_t MaxUserIdLength = 48;
inline constexpr std::size_t MaxPasswordLength = 48;

// 1 to 48 printable bytes, no tab; the ticker's own fields are this long.
bool IsValidUserId(std::string_view user);

class UserStore {
public:
    explicit UserStore(std::filesystem::path file);

    // Whether user has an account and password is its password. Each check takes the
    // hash's memory and tens of milliseconds of a core: callers bound how many run at
    // once (LoginPool).
    bool CheckPassword(std::string_view user, std::string_view password);

    // The account's selection, or nullopt when there is no such account.
    std::optional<ContentSelection> Selection(std::string_view user);

    // Adds the account or replaces its password (and, when given, its selection).
    // Returns an error message, or an empty string on success.
    std::string SetAccount(std::string_view user, std::string_view password,
                           std::optional<ContentSelection> selection);

private:
    struct Account {
        std::string hash;
        std::string selection;  // query text
    };
    void ReloadIfChanged();  // under mutex_
    std::string Save();      // under mutex_
    const std::string& StandInHash();

    std::filesystem::path file_;
    std::mutex mutex_;
    std::optional<std::filesystem::file_time_type> loadedTime_;
    std::map<std::string, Account, std::less<>> accounts_;
    std::once_flag standInOnce_;
    std::string standInHash_;
};

}  // namespace kestrane::service
