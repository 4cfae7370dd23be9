// The accounts, in a text file or an SQLite database, and their password hashes
// (libsodium).
#include "kestrane/service/auth/user_store.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <utility>

#include "kestrane/service/answers/content_query.h"

namespace kestrane::service {
namespace {

// Keeps accounts (a password hash, a content selection and the time the password was set) behind
// one Backend interface, implemented over a tab-separated text file, SQLite and PostgreSQL.
// UserStore::Store picks the backend at first use from the path it was given. UserStore's
// operations hold mutex_ around the backend call, because a backend keeps a connection or a cached
// copy that one thread at a time may use. SetAccount validates and hashes before it stores;
// CheckPassword fetches the hash under the lock and verifies it afterwards. Changes return an
// empty string on success and a message otherwise.
constexpr std::size_t MaxAccounts = 100000;  // read from a text file, at most

// Turns each '+' into a space, so "a+b" and "a b" count as the same password. SetAccount and
// CheckPassword must both apply it: if only one did, a password holding '+' would not match its
// stored hash.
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

long long Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The text file: a copy in memory, read again when the file's time changes.
class TextBackend final : public UserStore::Backend {
public:
    explicit TextBackend(std::filesystem::path file) : file_(std::move(file)) {}

    std::optional<UserStore::Account> Find(std::string_view user) override {
        ReloadIfChanged();
        auto found = accounts_.find(user);
        if (found == accounts_.end()) return std::nullopt;
        return found->second;
    }

    std::string Put(std::string_view user, const UserStore::Account& account, bool with_selection) override {
        return Change([&] {
            // operator[] makes an empty account when the user is new, so this one path both adds
            // and updates. Without a selection, a known user keeps the held one and a new user
            // gets an empty one, which UserStore::Selection reads as the first-run choice.
            UserStore::Account& held = accounts_[std::string(user)];
            held.hash = account.hash;
            held.passwordSet = account.passwordSet;
            if (with_selection) held.selection = account.selection;
            return std::string();
        });
    }

    std::string Remove(std::string_view user) override {
        return Change([&] {
            auto found = accounts_.find(user);
            // A non-empty result makes Change skip Save, so removing an unknown user leaves the
            // file untouched.
            if (found == accounts_.end()) return std::string(UserStore::NoSuchAccount);
            accounts_.erase(found);
            return std::string();
        });
    }

    std::variant<std::vector<std::string>, std::string> Users() override {
        ReloadIfChanged();
        std::vector<std::string> users;
        for (const auto& entry : accounts_) users.push_back(entry.first);
        return users;
    }

private:
    // Reads the file as it is now, changes the copy and writes it back, all under the
    // lock every writer takes, so no writer's change is lost to another's.
    template <typename Edit>
    std::string Change(Edit edit) {
        // The lock is on a file beside the accounts, not on the account file itself: Save renames
        // a new file into place, and a lock on the replaced one would not hold off writers that
        // open the new one.
        std::filesystem::path lock_path = file_;
        lock_path += ".lock";
        const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0) return "cannot open " + lock_path.string();
        if (::flock(lock, LOCK_EX) != 0) {
            ::close(lock);
            return "cannot lock " + lock_path.string();
        }
        // Forgetting the time forces a real read under the lock. Two writes close together can
        // leave equal file times, and editing an outdated copy would drop the other writer's
        // change.
        loadedTime_.reset();
        ReloadIfChanged();
        std::string error = edit();
        if (error.empty()) error = Save();
        ::close(lock);  // and with it the lock
        return error;
    }

    void ReloadIfChanged() {
        std::error_code error;
        // The time is taken before the content is read: if the file is replaced in between, the
        // next call sees another time and reads again. Taken afterwards, it could mark old content
        // as current.
        auto time = std::filesystem::last_write_time(file_, error);
        // A missing or unreachable file counts as no accounts, so lookups find nobody and the
        // first Put can create it.
        if (error) {
            accounts_.clear();
            loadedTime_.reset();
            return;
        }
        if (loadedTime_ && *loadedTime_ == time) return;
        std::ifstream in(file_);
        std::map<std::string, UserStore::Account, std::less<>> accounts;
        std::string line;
        while (std::getline(in, line) && accounts.size() < MaxAccounts) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::vector<std::string> fields;
            std::stringstream split(line);
            // The fields are user, hash, selection and time. "ann\tH\t\t1700" gives four, with an
            // empty selection; "ann\tH" gives two, which leaves the selection empty and
            // passwordSet 0.
            for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
            if (fields.size() < 2 || !IsValidUserId(fields[0]) || fields[1].empty()) continue;
            UserStore::Account account{fields[1], fields.size() > 2 ? fields[2] : std::string(), 0};
            if (fields.size() > 3) {
                try {
                    account.passwordSet = std::stoll(fields[3]);
                } catch (const std::exception&) {
                }
            }
            accounts[fields[0]] = std::move(account);
        }
        accounts_ = std::move(accounts);
        loadedTime_ = time;
    }

    // Writes everything to a second file and renames it over the first, so a reader opens either
    // the old list or the whole new one. The fixed temporary name relies on the caller holding the
    // lock file.
    std::string Save() {
        std::filesystem::path temporary = file_;
        temporary += ".new";
        {
            std::ofstream out(temporary, std::ios::trunc);
            if (!out) return "cannot write " + temporary.string();
            ::chmod(temporary.c_str(), 0600);
            for (const auto& [user, account] : accounts_)
                out << user << '\t' << account.hash << '\t' << account.selection << '\t' << account.passwordSet << '\n';
            out.flush();
            if (!out) return "cannot write " + temporary.string();
        }
        std::error_code error;
        std::filesystem::rename(temporary, file_, error);
        if (error) return "cannot replace " + file_.string() + ": " + error.message();
        loadedTime_.reset();
        return {};
    }

    std::filesystem::path file_;
    std::optional<std::filesystem::file_time_type> loadedTime_;
    std::map<std::string, UserStore::Account, std::less<>> accounts_;
};

// The database: one connection, its statements made for each call (they are few).
class SqliteBackend final : public UserStore::Backend {
public:
    explicit SqliteBackend(std::filesystem::path file) : file_(std::move(file)) {}
    ~SqliteBackend() override {
        if (db_) sqlite3_close(db_);
    }

    std::optional<UserStore::Account> Find(std::string_view user) override {
        if (!Open().empty()) return std::nullopt;
        Statement select(db_, "SELECT hash, selection, password_set FROM accounts WHERE user = ?1");
        if (!select || !select.Text(1, user)) return std::nullopt;
        if (sqlite3_step(select.get()) != SQLITE_ROW) return std::nullopt;
        return UserStore::Account{select.Column(0), select.Column(1), sqlite3_column_int64(select.get(), 2)};
    }

    std::string Put(std::string_view user, const UserStore::Account& account, bool with_selection) override {
        if (std::string error = Open(); !error.empty()) return error;
        // One statement: a writer at the same time in another process is waited for.
        Statement upsert(db_,
                         "INSERT INTO accounts (user, hash, selection, password_set) VALUES (?1, ?2, ?3, ?4) "
                         "ON CONFLICT (user) DO UPDATE SET hash = excluded.hash, password_set = excluded.password_set, "
                         "selection = CASE WHEN ?5 THEN excluded.selection ELSE selection END");
        // ?5 is 1 only when a selection was given. With 0, a known user keeps the stored selection
        // and a new one gets the empty text bound to ?3.
        if (!upsert || !upsert.Text(1, user) || !upsert.Text(2, account.hash) ||
            !upsert.Text(3, with_selection ? account.selection : std::string()) ||
            sqlite3_bind_int64(upsert.get(), 4, account.passwordSet) != SQLITE_OK ||
            sqlite3_bind_int(upsert.get(), 5, with_selection ? 1 : 0) != SQLITE_OK ||
            sqlite3_step(upsert.get()) != SQLITE_DONE)
            return Error("cannot save the account");
        return {};
    }

    std::string Remove(std::string_view user) override {
        if (std::string error = Open(); !error.empty()) return error;
        Statement remove(db_, "DELETE FROM accounts WHERE user = ?1");
        if (!remove || !remove.Text(1, user) || sqlite3_step(remove.get()) != SQLITE_DONE)
            return Error("cannot remove the account");
        // A DELETE that matches no row still ends in SQLITE_DONE, so the count of changed rows is
        // what tells an unknown user apart.
        return sqlite3_changes(db_) == 0 ? std::string(UserStore::NoSuchAccount) : std::string();
    }

    std::variant<std::vector<std::string>, std::string> Users() override {
        if (std::string error = Open(); !error.empty()) return error;
        Statement select(db_, "SELECT user FROM accounts ORDER BY user");
        if (!select) return Error("cannot read the accounts");
        std::vector<std::string> users;
        int step;
        while ((step = sqlite3_step(select.get())) == SQLITE_ROW) users.push_back(select.Column(0));
        // The loop ends on any code but SQLITE_ROW. Only SQLITE_DONE means the list is complete,
        // so a half-read one is not returned.
        if (step != SQLITE_DONE) return Error("cannot read the accounts");
        return users;
    }

private:
    // Owns one prepared statement and finalizes it on every way out of a method; sqlite3_close
    // refuses while one is left. Not copyable, as two owners would finalize it twice.
    class Statement {
    public:
        Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
        ~Statement() { sqlite3_finalize(statement_); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        explicit operator bool() const { return statement_ != nullptr; }
        sqlite3_stmt* get() const { return statement_; }
        bool Text(int index, std::string_view text) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the text may be a
            // temporary, as ?3 is in Put. The length is passed because a string_view need not end
            // in a zero.
            return sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
                   SQLITE_OK;
        }
        std::string Column(int index) const {
            // The text is fetched before its byte count, the order SQLite asks for: the first call
            // may convert the value, and the count then fits the converted text. A NULL column
            // becomes an empty string.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
            return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)))
                        : std::string();
        }

    private:
        sqlite3_stmt* statement_ = nullptr;
    };

    std::string Error(const std::string& what) const {
        return what + " in " + file_.string() + ": " + (db_ ? sqlite3_errmsg(db_) : "not open");
    }

    // Opens (and first makes, owner-only) the database; an error or "".
    std::string Open() {
        if (db_) return {};
        // Made here so that it is the owner's only; SQLite gives its journal files the
        // same permissions.
        const int made = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (made < 0) return "cannot open " + file_.string();
        ::close(made);
        sqlite3* db = nullptr;
        // NOMUTEX leaves out SQLite's own lock on the connection; UserStore's mutex_ keeps it to
        // one thread at a time.
        if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            std::string error = "cannot open " + file_.string() + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
            sqlite3_close(db);
            return error;
        }
        // A statement that meets another process's lock retries for up to 10000 ms, 10 seconds,
        // before it fails as busy. It is set before the setup below, which may meet a lock too.
        sqlite3_busy_timeout(db, 10000);
        const char* setup =
            "PRAGMA journal_mode = WAL;"
            "CREATE TABLE IF NOT EXISTS accounts (user TEXT PRIMARY KEY NOT NULL, hash TEXT NOT NULL, "
            "selection TEXT NOT NULL DEFAULT '', password_set INTEGER NOT NULL DEFAULT 0);";
        char* message = nullptr;
        if (sqlite3_exec(db, setup, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string error = "cannot use " + file_.string() + " as an account database: " +
                                (message ? message : sqlite3_errmsg(db));
            sqlite3_free(message);
            sqlite3_close(db);
            return error;
        }
        // Kept only once the setup has succeeded, so a non-null db_ means the table is there;
        // after a failure the next call starts over.
        db_ = db;
        return {};
    }

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
};


// A PostgreSQL database: one connection, opened again when it was lost. Its
// address is never put in a message, as it may hold a password.
class PostgresBackend final : public UserStore::Backend {
public:
    explicit PostgresBackend(std::string uri) : uri_(std::move(uri)) {}
    ~PostgresBackend() override {
        if (conn_) PQfinish(conn_);
    }

    std::optional<UserStore::Account> Find(std::string_view user) override {
        Result found = Run("SELECT hash, selection, password_set FROM kestrane_accounts WHERE user_id = $1", {user});
        if (!found.Ok(PGRES_TUPLES_OK) || PQntuples(found.get()) != 1) return std::nullopt;
        return UserStore::Account{PQgetvalue(found.get(), 0, 0), PQgetvalue(found.get(), 0, 1),
                                  std::atoll(PQgetvalue(found.get(), 0, 2))};
    }

    std::string Put(std::string_view user, const UserStore::Account& account, bool with_selection) override {
        const std::string set = std::to_string(account.passwordSet);
        Result put = Run(
            "INSERT INTO kestrane_accounts (user_id, hash, selection, password_set) VALUES ($1, $2, $3, $4::bigint) "
            "ON CONFLICT (user_id) DO UPDATE SET hash = EXCLUDED.hash, password_set = EXCLUDED.password_set, "
            "selection = CASE WHEN $5::boolean THEN EXCLUDED.selection ELSE kestrane_accounts.selection END",
            {user, account.hash, with_selection ? std::string_view(account.selection) : std::string_view(), set,
             with_selection ? "true" : "false"});
        return put.Ok(PGRES_COMMAND_OK) ? std::string() : Error("cannot save the account");
    }

    std::string Remove(std::string_view user) override {
        Result removed = Run("DELETE FROM kestrane_accounts WHERE user_id = $1", {user});
        if (!removed.Ok(PGRES_COMMAND_OK)) return Error("cannot remove the account");
        return std::string_view(PQcmdTuples(removed.get())) == "0" ? std::string(UserStore::NoSuchAccount)
                                                                    : std::string();
    }

    std::variant<std::vector<std::string>, std::string> Users() override {
        Result listed = Run("SELECT user_id FROM kestrane_accounts ORDER BY user_id", {});
        if (!listed.Ok(PGRES_TUPLES_OK)) return Error("cannot read the accounts");
        std::vector<std::string> users;
        for (int row = 0; row < PQntuples(listed.get()); ++row) users.emplace_back(PQgetvalue(listed.get(), row, 0));
        return users;
    }

private:
    // Owns one PGresult. Moving leaves null behind and PQclear accepts null, so a result is
    // cleared once. Holding null means there was no answer at all, and Ok is then false.
    class Result {
    public:
        explicit Result(PGresult* result = nullptr) : result_(result) {}
        ~Result() { PQclear(result_); }
        Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
        Result& operator=(Result&& other) noexcept {
            if (this != &other) {
                PQclear(result_);
                result_ = std::exchange(other.result_, nullptr);
            }
            return *this;
        }
        PGresult* get() const { return result_; }
        bool Ok(ExecStatusType wanted) const { return result_ && PQresultStatus(result_) == wanted; }

    private:
        PGresult* result_;
    };

    std::string Error(const std::string& what) const {
        std::string words = conn_ ? PQerrorMessage(conn_) : "";
        while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) words.pop_back();
        return what + " in the PostgreSQL database" + (words.empty() ? "" : ": " + words);
    }

    // Connected, with the table there; false when the database cannot be reached.
    bool Connect() {
        // PQstatus tells what libpq has noticed so far and does not ask the server, so a dropped
        // connection can still look fine here; Run finds out when the query fails.
        if (conn_ && PQstatus(conn_) == CONNECTION_OK) return true;
        if (conn_) {
            PQreset(conn_);
        } else {
            conn_ = PQconnectdb(uri_.c_str());
        }
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return false;
        // Several instances may make the table at once; one of them wins, the others
        // then find it there.
        for (int attempt = 0; attempt < 3; ++attempt) {
            Result made(PQexec(conn_,
                               "CREATE TABLE IF NOT EXISTS kestrane_accounts (user_id TEXT PRIMARY KEY, "
                               "hash TEXT NOT NULL, selection TEXT NOT NULL DEFAULT '', "
                               "password_set BIGINT NOT NULL DEFAULT 0)"));
            if (made.Ok(PGRES_COMMAND_OK)) return true;
        }
        return false;
    }

    Result Run(const char* sql, std::initializer_list<std::string_view> values) {
        if (!Connect()) return Result();
        // Copied because libpq takes text parameters as zero-ended strings. The vector is complete
        // before pointers into it are taken, since growing it could move the strings.
        std::vector<std::string> texts(values.begin(), values.end());
        std::vector<const char*> pointers;
        for (const std::string& text : texts) pointers.push_back(text.c_str());
        auto run = [&] {
            // With no types given the server infers them, helped by the casts to bigint and
            // boolean in Put. The last 0 asks for results as text, which Find converts.
            return Result(PQexecParams(conn_, sql, static_cast<int>(pointers.size()), nullptr, pointers.data(),
                                       nullptr, nullptr, 0));
        };
        Result result = run();
        // A connection lost since the last call is opened again once.
        if (!result.get() || PQstatus(conn_) != CONNECTION_OK) {
            if (!Connect()) return Result();
            result = run();
        }
        return result;
    }

    std::string uri_;
    PGconn* conn_ = nullptr;
};

}  // namespace

bool IsDatabaseUri(std::string_view users) {
    return users.starts_with("postgresql://") || users.starts_with("postgres://");
}

// Refuses tabs and line breaks along with other control characters: they separate fields and lines
// in the text file, so one inside a user id would break its record. Length counts bytes.
bool IsValidUserId(std::string_view user) {
    if (user.empty() || user.size() > MaxUserIdLength) return false;
    for (char c : user) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is -61 and would count as below 0x20;
        // after the cast it is 195 and passes.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

UserStore::UserStore(std::filesystem::path file) : file_(std::move(file)) {}

UserStore::~UserStore() = default;

// Call it with mutex_ held, as the first call creates the backend. "users.txt" gives the text
// file, while "users.db" and also "users.TXT" give SQLite, since the extension is compared
// exactly. The URI test comes first because a URI could end in ".txt" too.
UserStore::Backend& UserStore::Store() {
    if (!backend_) {
        if (IsDatabaseUri(file_.string())) backend_ = std::make_unique<PostgresBackend>(file_.string());
        else if (file_.extension() == ".txt") backend_ = std::make_unique<TextBackend>(file_);
        else backend_ = std::make_unique<SqliteBackend>(file_);
    }
    return *backend_;
}

bool UserStore::CheckPassword(std::string_view user, std::string_view password) {
    if (!SodiumReady() || password.size() > MaxPasswordLength) return false;
    std::optional<Account> account;
    {
        // Held for the lookup only: verifying is slow by design, and calls for other users should
        // not wait for it.
        std::lock_guard lock(mutex_);
        account = Store().Find(user);
    }
    std::string normalized = Normalized(password);
    // An unknown user is checked against a hash of its own all the same, so the time
    // an answer takes does not tell which accounts exist.
    const std::string& hash = account ? account->hash : StandInHash();
    bool matches = !hash.empty() && crypto_pwhash_str_verify(hash.c_str(), normalized.c_str(), normalized.size()) == 0;
    sodium_memzero(normalized.data(), normalized.size());
    return account && matches;
}

const std::string& UserStore::StandInHash() {
    // Made once, even when threads race, without needing mutex_. The limits equal SetAccount's
    // because the work of verifying is set by the limits stored in the hash. If hashing fails the
    // string stays empty and CheckPassword refuses.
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
    std::optional<Account> account;
    {
        std::lock_guard lock(mutex_);
        account = Store().Find(user);
    }
    if (!account) return std::nullopt;
    if (account->selection.empty()) return FirstRunSelection();
    // SetAccount stores the selection as text that reads as a query string. Text that does not
    // parse falls back to the first-run choice instead of failing the user.
    auto parsed = ParseContentSelection(ParseQueryString(account->selection));
    if (auto* selection = std::get_if<ContentSelection>(&parsed)) return *selection;
    return FirstRunSelection();
}

std::optional<long long> UserStore::PasswordSetAt(std::string_view user) {
    std::lock_guard lock(mutex_);
    std::optional<Account> account = Store().Find(user);
    if (!account) return std::nullopt;
    return account->passwordSet;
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
    // Receives zero-ended text that holds a random salt and the limits along with the hash, so
    // nothing else needs storing. The same password gives a different text each time.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, normalized.c_str(), normalized.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return "not enough memory to hash the password";
    sodium_memzero(normalized.data(), normalized.size());

    // A missing selection becomes empty text, but has_value() below tells Put to keep a known
    // user's choice, so changing only the password does not reset it.
    Account account{hash, selection ? FormatContentSelection(*selection) : std::string(), Now()};
    std::lock_guard lock(mutex_);
    return Store().Put(user, account, selection.has_value());
}

std::string UserStore::RemoveAccount(std::string_view user) {
    std::lock_guard lock(mutex_);
    return Store().Remove(user);
}

std::variant<std::vector<std::string>, std::string> UserStore::Users() {
    std::lock_guard lock(mutex_);
    return Store().Users();
}

}  // namespace kestrane::service
