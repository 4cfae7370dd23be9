// The account file and its password hashes (libsodium).
#include "kestrane/service/auth/user_store.h"

#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "kestrane/service/answers/content_query.h"

namespace kestrane::service {
namespace {

std::string Normalized(std::string_view password) {
    std::string text(password);
    for (char& c : text) {
        if (c == '+') c = ' ';
    }
    return text;
}

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

bool IsValidUserId(std::string_view user) {
    if (user.empty() || user.size() > MaxUserIdLength) return false;
    for (char c : user) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

UserStore::UserStore(std::filesystem::path file) : file_(std::move(file)) {}

void UserStore::ReloadIfChanged() {
    std::error_code error;
    auto time = std::filesystem::last_write_time(file_, error);
    if (error) {
        accounts_.clear();
        loadedTime_.reset();
        return;
    }
    if (loadedTime_ && *loadedTime_ == time) return;
    std::ifstream in(file_);
    std::map<std::string, Account, std::less<>> accounts;
    std::string line;
    constexpr std::size_t MaxAccounts = 100000;
    while (std::getline(in, line) && accounts.size() < MaxAccounts) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::size_t second = line.find('\t', tab + 1);
        std::string user = line.substr(0, tab);
        std::string hash = line.substr(tab + 1, second == std::string::npos ? std::string::npos : second - tab - 1);
        std::string selection = second == std::string::npos ? std::string() : line.substr(second + 1);
        if (IsValidUserId(user) && !hash.empty()) accounts[user] = {hash, selection};
    }
    accounts_ = std::move(accounts);
    loadedTime_ = time;
}

bool UserStore::CheckPassword(std::string_view user, std::string_view password) {
    if (!SodiumReady() || password.size() > MaxPasswordLength) return false;
    std::string hash;
    bool known = false;
    {
        std::lock_guard lock(mutex_);
        ReloadIfChanged();
        auto found = accounts_.find(user);
        if (found != accounts_.end()) {
            hash = found->second.hash;
            known = true;
        }
    }
    std::string normalized = Normalized(password);
    // An unknown user is checked against a hash of its own all the same, so the time
    // an answer takes does not tell which accounts exist.
    if (!known) hash = StandInHash();
    bool matches = !hash.empty() && crypto_pwhash_str_verify(hash.c_str(), normalized.c_str(), normalized.size()) == 0;
    sodium_memzero(normalized.data(), normalized.size());
    return known && matches;
}

const std::string& UserStore::StandInHash() {
    std::call_once(standInOnce_, [this] {
        char hash[crypto_pwhash_STRBYTES];
        static constexpr std::string_view StandIn = "no such account";
        if (crypto_pwhash_str(hash, StandIn.data(), StandIn.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0)
            standInHash_ = hash;
    });
    return standInHash_;
}

std::optional<ContentSelection> UserStore::Selection(std::string_view user) {
    std::string query;
    {
        std::lock_guard lock(mutex_);
        ReloadIfChanged();
        auto found = accounts_.find(user);
        if (found == accounts_.end()) return std::nullopt;
        query = found->second.selection;
    }
    if (query.empty()) return FirstRunSelection();
    auto parsed = ParseContentSelection(ParseQueryString(query));
    if (auto* selection = std::get_if<ContentSelection>(&parsed)) return *selection;
    return FirstRunSelection();
}

std::string UserStore::SetAccount(std::string_view user, std::string_view password,
                                  std::optional<ContentSelection> selection) {
    if (!IsValidUserId(user)) return "a user id is 1 to 48 printable characters without tabs";
    if (password.empty() || password.size() > MaxPasswordLength) return "a password is 1 to 48 characters";
    for (char c : password) {
        if (static_cast<unsigned char>(c) < 0x20) return "a password holds no control characters";
    }
    if (!SodiumReady()) return "libsodium cannot start";
    std::string normalized = Normalized(password);
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, normalized.c_str(), normalized.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return "not enough memory to hash the password";
    sodium_memzero(normalized.data(), normalized.size());

    std::lock_guard lock(mutex_);
    ReloadIfChanged();
    Account& account = accounts_[std::string(user)];
    account.hash = hash;
    if (selection) account.selection = FormatContentSelection(*selection);
    return Save();
}

std::string UserStore::Save() {
    std::filesystem::path temporary = file_;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out) return "cannot write " + temporary.string();
        ::chmod(temporary.c_str(), 0600);
        for (const auto& [user, account] : accounts_) out << user << '\t' << account.hash << '\t' << account.selection << '\n';
        out.flush();
        if (!out) return "cannot write " + temporary.string();
    }
    std::error_code error;
    std::filesystem::rename(temporary, file_, error);
    if (error) return "cannot replace " + file_.string() + ": " + error.message();
    loadedTime_.reset();
    return {};
}

}  // namespace kestrane::service
