// UserStore: the service's accounts. Per user id: the password's libsodium
// crypto_pwhash_str hash, the account's saved selection in the query form of a
// content request (empty: the first-run selection), and when the password was last
// set (a session issued before that is no longer valid).
//
// Where they are kept follows the file's name:
//   *.txt  a text file, one account a line,
//            john doe<TAB>$argon2id$v=19$m=65536,t=2,p=1$...<TAB>stocks=IBM,&news=10,rt,<TAB>1797642123
//          read again whenever it changes on disk; a change rewrites it whole
//          (temporary file and rename) under an exclusive lock of FILE.lock, so that
//          writers at the same time (several `user add`) lose nothing;
//   postgresql://...  (or postgres://) a PostgreSQL database, table kestrane_accounts,
//          made when missing; the connection is opened again when it was lost;
//   else   an SQLite database (WAL journal, a row per account).
// Any number of instances and commands may read and write any of them at once.
// Both are made readable by their owner only. Accounts added while the service runs
// count at once.
//
// The ticker sends a "+" for a space and for a "+" alike, so both are the same
// character here: passwords are hashed and checked with every "+" as a space.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrane/service/model/content_selection.h"

namespace kestrane::service {

inline constexpr std::size_t MaxUserIdLength = 48;
inline constexpr std::size_t MaxPasswordLength = 48;

// Whether the users setting names a PostgreSQL database rather than a file.
bool IsDatabaseUri(std::string_view users);

// 1 to 48 printable bytes, no tab; the ticker's own fields are this long.
bool IsValidUserId(std::string_view user);

class UserStore {
public:
    struct Account {
        std::string hash;
        std::string selection;  // query text
        long long passwordSet = 0;  // seconds since 1970; 0: not known (older files)
    };
    // Where the accounts are kept; see above.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual std::optional<Account> Find(std::string_view user) = 0;
        // Sets the account's hash and time, and its selection when given; an error or "".
        virtual std::string Put(std::string_view user, const Account& account, bool with_selection) = 0;
        // An error, "" when removed; NoSuchAccount when there was none.
        virtual std::string Remove(std::string_view user) = 0;
        virtual std::variant<std::vector<std::string>, std::string> Users() = 0;
    };
    static constexpr std::string_view NoSuchAccount = "no such account";

    explicit UserStore(std::filesystem::path file);
    ~UserStore();

    // Whether user has an account and password is its password. Each check takes the
    // hash's memory and tens of milliseconds of a core: callers bound how many run at
    // once (LoginPool).
    bool CheckPassword(std::string_view user, std::string_view password);

    // The account's selection, or nullopt when there is no such account.
    std::optional<ContentSelection> Selection(std::string_view user);
    // When the account's password was last set (seconds since 1970, 0 when not
    // known), or nullopt when there is no such account.
    std::optional<long long> PasswordSetAt(std::string_view user);

    // Adds the account or replaces its password (and, when given, its selection).
    // Returns an error message, or an empty string on success.
    std::string SetAccount(std::string_view user, std::string_view password,
                           std::optional<ContentSelection> selection);
    // Removes the account: an error message, or an empty string on success.
    std::string RemoveAccount(std::string_view user);
    // The user ids in order, or an error message.
    std::variant<std::vector<std::string>, std::string> Users();

private:
    Backend& Store();  // under mutex_
    const std::string& StandInHash();

    std::filesystem::path file_;
    std::mutex mutex_;
    std::unique_ptr<Backend> backend_;
    std::once_flag standInOnce_;
    std::string standInHash_;
};

}  // namespace kestrane::service
