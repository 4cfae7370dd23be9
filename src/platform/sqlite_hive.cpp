// The hive kept in SQLite: a table of keys by path and a table of typed values.
//
// Key paths and value names compare case-insensitively (ASCII folding, SQLite's
// NOCASE) and keep the spelling of their first creation, as the registry does.
// One connection serves every thread under a mutex, so one thread's transaction is
// never joined by another's statements. Each write is one BEGIN IMMEDIATE .. COMMIT;
// the file runs in WAL mode with synchronous=FULL, so a COMMIT that returned has its
// WAL frames on disk: a process killed at any moment loses only the write it had not
// finished, and even a power cut loses nothing committed. Writes are rare, so the
// fsync per commit costs nothing that matters. A file that stops taking writes (a
// full disk) or answering reads does not take the run's settings with it: what was
// last read or written of each value is kept in memory and answers in its place.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "kestrane/base/percent.h"
#include "kestrane/platform/hive.h"

namespace kestrane::platform {

// Bounds of what the hive accepts. The component and name limits are the registry's
// own; a whole path and the data of one value are bounded so that no caller can grow
// the file without limit through one call.
inline constexpr size_t MaxKeyPathBytes = 1024;
inline constexpr size_t MaxKeyComponentBytes = 255;
inline constexpr size_t MaxValueNameBytes = 16383;
inline constexpr size_t MaxValueDataBytes = 1 << 20;

HiveValue HiveValue::Dword(uint32_t v) {
    return {ValueType::Dword, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}

HiveValue HiveValue::Sz(std::string_view text, size_t dataLength) {
    HiveValue value{ValueType::Sz, std::vector<uint8_t>(dataLength, 0)};
    std::copy_n(text.begin(), std::min(text.size(), dataLength), value.data.begin());
    return value;
}

HiveValue HiveValue::Binary(std::vector<uint8_t> bytes) { return {ValueType::Binary, std::move(bytes)}; }

namespace {

constexpr int BusyTimeoutMs = 5000;
// Distinct values remembered; the program reads and writes a few dozen.
constexpr size_t MaxRememberedValues = 4096;

constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS keys (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE COLLATE NOCASE
);
CREATE TABLE IF NOT EXISTS key_values (
  key_id INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (key_id, name)
);
)sql";

// A key path is components joined by single backslashes, none empty.
bool ValidKeyPath(std::string_view path) {
    if (path.empty() || path.size() > MaxKeyPathBytes) return false;
    if (path.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        size_t length = (end == std::string_view::npos ? path.size() : end) - start;
        if (length == 0 || length > MaxKeyComponentBytes) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool ValidValueName(std::string_view name) {
    return name.size() <= MaxValueNameBytes && name.find('\0') == std::string_view::npos;
}

bool KnownType(ValueType type) {
    return type == ValueType::Sz || type == ValueType::Binary || type == ValueType::Dword;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& Text(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Int(int index, int64_t value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Statement& Blob(int index, const std::vector<uint8_t>& bytes) {
        // A zero-length blob must still bind as a blob, not as NULL.
        sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                          int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return ok() ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    bool Run() { return Step() == SQLITE_DONE; }

    int64_t ColumnInt(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string ColumnText(int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? std::string(text, size_t(sqlite3_column_bytes(stmt_, column))) : std::string();
    }
    std::vector<uint8_t> ColumnBlob(int column) {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
        return bytes ? std::vector<uint8_t>(bytes, bytes + sqlite3_column_bytes(stmt_, column))
                     : std::vector<uint8_t>();
    }
    HiveValue ColumnValue(int typeColumn, int dataColumn) {
        return {ValueType(uint32_t(ColumnInt(typeColumn))), ColumnBlob(dataColumn)};
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

class SqliteHive final : public Hive {
public:
    explicit SqliteHive(sqlite3* db) : db_(db) {}
    ~SqliteHive() override { sqlite3_close(db_); }

    bool CreateKey(std::string_view keyPath) override {
        if (!ValidKeyPath(keyPath)) return false;
        std::lock_guard lock(mutex_);
        return InTransaction([&] { return EnsureKey(keyPath) != 0; });
    }

    bool KeyExists(std::string_view keyPath) override {
        if (!ValidKeyPath(keyPath)) return false;
        std::lock_guard lock(mutex_);
        return FindKey(keyPath) != 0;
    }

    std::optional<HiveValue> QueryValue(std::string_view keyPath, std::string_view name) override {
        if (!ValidKeyPath(keyPath) || !ValidValueName(name)) return std::nullopt;
        std::lock_guard lock(mutex_);
        const std::string slot = Slot(keyPath, name);
        if (const Remembered* unsaved = Unsaved(slot)) return unsaved->value;
        Statement query(db_,
                        "SELECT v.type, v.data FROM key_values v JOIN keys k ON k.id = v.key_id "
                        "WHERE k.path = ?1 AND v.name = ?2 AND length(v.data) <= ?3");
        query.Text(1, keyPath).Text(2, name).Int(3, MaxValueDataBytes);
        switch (query.Step()) {
        case SQLITE_ROW: {
            HiveValue value = query.ColumnValue(0, 1);
            Remember(slot, value, false);
            return value;
        }
        case SQLITE_DONE: Remember(slot, std::nullopt, false); return std::nullopt;
        default: {
            // The file fails us: what this run last saw of the value stands.
            const auto seen = memory_.find(slot);
            return seen != memory_.end() ? seen->second.value : std::nullopt;
        }
        }
    }

    bool SetValue(std::string_view keyPath, std::string_view name, const HiveValue& value) override {
        if (!ValidKeyPath(keyPath) || !ValidValueName(name)) return false;
        if (!KnownType(value.type) || value.data.size() > MaxValueDataBytes) return false;
        std::lock_guard lock(mutex_);
        const bool stored = InTransaction([&] {
            int64_t key = EnsureKey(keyPath);
            if (key == 0) return false;
            Statement upsert(db_,
                             "INSERT INTO key_values (key_id, name, type, data) VALUES (?1, ?2, ?3, ?4) "
                             "ON CONFLICT (key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data");
            return upsert.Int(1, key).Text(2, name).Int(3, int64_t(value.type)).Blob(4, value.data).Run();
        });
        Remember(Slot(keyPath, name), value, !stored);
        return stored;
    }

    bool DeleteValue(std::string_view keyPath, std::string_view name) override {
        if (!ValidKeyPath(keyPath) || !ValidValueName(name)) return false;
        std::lock_guard lock(mutex_);
        bool existed = false;
        const bool stored = InTransaction([&] {
            Statement remove(db_,
                             "DELETE FROM key_values WHERE name = ?2 AND key_id = "
                             "(SELECT id FROM keys WHERE path = ?1)");
            if (!remove.Text(1, keyPath).Text(2, name).Run()) return false;
            existed = sqlite3_changes(db_) == 1;
            return true;
        });
        Remember(Slot(keyPath, name), std::nullopt, !stored);
        return stored && existed;
    }

    std::vector<std::string> ListKeys() override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> paths;
        Statement list(db_, "SELECT path FROM keys ORDER BY path");
        while (list.Step() == SQLITE_ROW) paths.push_back(list.ColumnText(0));
        return paths;
    }

    std::vector<NamedValue> ListValues(std::string_view keyPath) override {
        std::vector<NamedValue> values;
        if (!ValidKeyPath(keyPath)) return values;
        std::lock_guard lock(mutex_);
        Statement list(db_,
                       "SELECT v.name, v.type, v.data FROM key_values v JOIN keys k ON k.id = v.key_id "
                       "WHERE k.path = ?1 ORDER BY v.name");
        list.Text(1, keyPath);
        while (list.Step() == SQLITE_ROW) values.push_back({list.ColumnText(0), list.ColumnValue(1, 2)});
        return values;
    }

    bool WritesKeptInMemory() const override { return writesFailed_.load(); }

private:
    // What this run last read or wrote of one value; `unsaved` when the file refused
    // the write, so the value in memory wins over the file until the object goes.
    struct Remembered {
        std::optional<HiveValue> value;
        bool unsaved = false;
    };

    // Key path and value name folded as the hive compares them.
    static std::string Slot(std::string_view keyPath, std::string_view name) {
        std::string slot;
        slot.reserve(keyPath.size() + 1 + name.size());
        for (char c : keyPath) slot += char(std::tolower(static_cast<unsigned char>(c)));
        slot += '\0';
        for (char c : name) slot += char(std::tolower(static_cast<unsigned char>(c)));
        return slot;
    }

    const Remembered* Unsaved(const std::string& slot) const {
        const auto found = memory_.find(slot);
        return found != memory_.end() && found->second.unsaved ? &found->second : nullptr;
    }

    // A value stored in the file replaces what was kept unsaved.
    void Remember(const std::string& slot, std::optional<HiveValue> value, bool unsaved) {
        if (unsaved) writesFailed_ = true;
        const auto found = memory_.find(slot);
        if (found != memory_.end()) {
            found->second = {std::move(value), unsaved};
        } else if (memory_.size() < MaxRememberedValues) {
            memory_.emplace(slot, Remembered{std::move(value), unsaved});
        }
    }

    // Commits when work succeeds, else rolls back; false unless the commit went through.
    template <typename Work>
    bool InTransaction(Work work) {
        if (!Exec(db_, "BEGIN IMMEDIATE")) return false;
        if (work() && Exec(db_, "COMMIT")) return true;
        Exec(db_, "ROLLBACK");
        return false;
    }

    int64_t FindKey(std::string_view keyPath) {
        Statement find(db_, "SELECT id FROM keys WHERE path = ?1");
        find.Text(1, keyPath);
        return find.Step() == SQLITE_ROW ? find.ColumnInt(0) : 0;
    }

    // The key's id, creating it and each missing parent; 0 on failure.
    int64_t EnsureKey(std::string_view keyPath) {
        for (size_t end = keyPath.find('\\');; end = keyPath.find('\\', end + 1)) {
            std::string_view prefix = keyPath.substr(0, end);
            Statement insert(db_, "INSERT INTO keys (path) VALUES (?1) ON CONFLICT DO NOTHING");
            if (!insert.Text(1, prefix).Run()) return 0;
            if (end == std::string_view::npos) break;
        }
        return FindKey(keyPath);
    }

    sqlite3* db_;
    std::mutex mutex_;
    std::unordered_map<std::string, Remembered> memory_;
    std::atomic<bool> writesFailed_{false};
};

// Creates each missing directory of the chain owner-only; existing ones are left as they are.
bool MakeDirectories(const std::filesystem::path& dir) {
    if (dir.empty()) return true;
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) return true;
    if (!MakeDirectories(dir.parent_path())) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Creates the file owner-only before SQLite sees it, so it never exists with wider rights.
bool TouchOwnerOnly(const std::filesystem::path& file) {
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// SQLite gives its -wal and -shm files the main file's mode; this makes sure of it.
void RestrictCompanionFiles(const std::filesystem::path& file) {
    for (const char* suffix : {"-wal", "-shm"}) chmod((file.string() + suffix).c_str(), 0600);
}

// Switching a new file to WAL needs the file to itself, and SQLite answers BUSY at once
// rather than waiting while another process opens or sets up the same file; so retry,
// within the same bound as any other wait for the file.
bool SwitchToWal(sqlite3* db) {
    constexpr int RetryMs = 10;
    for (int waited = 0; waited <= BusyTimeoutMs; waited += RetryMs) {
        Statement journal(db, "PRAGMA journal_mode = WAL");
        int result = journal.Step();
        if (result == SQLITE_ROW) return journal.ColumnText(0) == "wal";
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(RetryMs));
    }
    return false;
}

// The answers of SQLite that say the file's bytes are no hive, as opposed to a file
// that cannot be reached (rights, a busy lock, an I/O error).
bool HoldsNoHive(int errorCode) {
    const int primary = errorCode & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool Configure(sqlite3* db) {
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    if (!SwitchToWal(db)) return false;
    if (!Exec(db, "PRAGMA synchronous = FULL") || !Exec(db, "PRAGMA foreign_keys = ON")) return false;
    if (!Exec(db, "BEGIN IMMEDIATE")) return false;
    if (Exec(db, Schema) && Exec(db, "COMMIT")) return true;
    Exec(db, "ROLLBACK");
    return false;
}

}  // namespace

// Opens an existing file that cannot be written, as a read-only hive.
bool ReadOnly(const std::filesystem::path& file, HiveOpening& opening);

std::unique_ptr<Hive> OpenHive(const std::filesystem::path& file) { return OpenHiveFile(file).hive; }

HiveOpening OpenHiveFile(const std::filesystem::path& file) {
    HiveOpening opening;
    if (file.empty()) {
        opening.problem = "no file named";
        return opening;
    }
    if (!MakeDirectories(file.parent_path()) || !TouchOwnerOnly(file)) {
        // Not ours to create or write; it may still be there to read.
        const int why = errno;
        if (ReadOnly(file, opening)) return opening;
        if (opening.problem.empty()) opening.problem = std::strerror(why);
        return opening;
    }
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    const int opened = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (opened == SQLITE_OK && Configure(db)) {
        RestrictCompanionFiles(file);
        opening.hive = std::make_unique<SqliteHive>(db);
        return opening;
    }
    std::string problem = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
    const bool broken = db != nullptr && HoldsNoHive(sqlite3_extended_errcode(db));
    sqlite3_close(db);
    if (ReadOnly(file, opening)) return opening;
    if (opening.problem.empty()) opening.problem = problem;
    opening.broken = opening.broken || broken;
    return opening;
}

}  // namespace kestrane::platform

namespace kestrane::platform {
namespace {

// Opens without writing anything, neither the file nor its companions; first as
// SQLite's read-only mode (which may need to make the -shm file of a WAL hive),
// then as an immutable file, which needs nothing beside it. A first read proves it.
bool TryReadOnly(const std::string& uri, HiveOpening& opening) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(uri.c_str(), &db, flags, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, BusyTimeoutMs);
        Statement probe(db, "SELECT count(*) FROM keys, key_values LIMIT 1");
        if (probe.Step() == SQLITE_ROW) {
            opening.hive = std::make_unique<SqliteHive>(db);
            opening.readOnly = true;
            opening.problem.clear();
            return true;
        }
    }
    opening.problem = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    opening.broken = db != nullptr && HoldsNoHive(sqlite3_extended_errcode(db));
    sqlite3_close(db);
    return false;
}

// A file name as a URI path: every byte but the unreserved ones percent-encoded.
std::string UriPath(const std::filesystem::path& file) {
    return base::PercentEncode(std::filesystem::absolute(file).string(),
                               [](unsigned char c) { return base::IsUnreserved(c) || c == '/'; });
}

}  // namespace

bool ReadOnly(const std::filesystem::path& file, HiveOpening& opening) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    if (access(file.c_str(), R_OK) != 0) {
        opening.problem = std::strerror(errno);
        return false;
    }
    const std::string uri = "file:" + UriPath(file);
    return TryReadOnly(uri + "?mode=ro", opening) || TryReadOnly(uri + "?immutable=1", opening);
}

}  // namespace kestrane::platform
