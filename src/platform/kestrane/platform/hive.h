// The settings hive: a registry of our own, kept in one SQLite file per user.
//
// Keys are addressed by their full path ("HKEY_LOCAL_MACHINE\SOFTWARE\Kestrane\Ticker")
// and hold typed values with their raw bytes, so the sizes and type rules of the
// Windows registry hold byte for byte. Every call is one transaction; the file runs
// in WAL mode with a busy timeout, so two processes writing at once lose nothing.
// A Hive is safe to call from several threads at once.
//
// Key paths and value names compare without regard to ASCII case and keep the spelling
// of their first creation. A key path is components joined by single backslashes, none
// empty. Refused (false / nullopt): a path over 1024 bytes, a component over 255, a
// value name over 16383, a zero byte in either, value data over 1 MiB.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::platform {

// The registry's own type numbers, so exports read like the registry's.
enum class ValueType : uint32_t { Sz = 1, Binary = 3, Dword = 4 };

struct HiveValue {
    ValueType type = ValueType::Binary;
    std::vector<uint8_t> data;  // raw bytes, exactly as written

    static HiveValue Dword(uint32_t v);
    static HiveValue Sz(std::string_view text, size_t dataLength);  // zero-padded or cut to dataLength
    static HiveValue Binary(std::vector<uint8_t> bytes);
};

struct NamedValue {
    std::string name;
    HiveValue value;
};

class Hive {
public:
    virtual ~Hive() = default;

    // Creates the key and every missing parent; false when the hive cannot be written.
    virtual bool CreateKey(std::string_view keyPath) = 0;
    virtual bool KeyExists(std::string_view keyPath) = 0;
    // Absent key or value, or an unreadable hive: nullopt.
    virtual std::optional<HiveValue> QueryValue(std::string_view keyPath, std::string_view name) = 0;
    // Creates the key when it is absent.
    virtual bool SetValue(std::string_view keyPath, std::string_view name, const HiveValue& value) = 0;
    // false when the value did not exist or could not be deleted.
    virtual bool DeleteValue(std::string_view keyPath, std::string_view name) = 0;
    // Every key path, sorted.
    virtual std::vector<std::string> ListKeys() = 0;
    // The values of one key, sorted by name; empty for an absent key.
    virtual std::vector<NamedValue> ListValues(std::string_view keyPath) = 0;
    // true once a write could not be stored. A value that failed to be stored (or
    // deleted) still reads back as written, from memory, for the life of this
    // object; the write itself reports false all the same.
    virtual bool WritesKeptInMemory() const = 0;
};

// $TICKER_REGISTRY when set, else $XDG_CONFIG_HOME/kestrane/registry.sqlite
// (XDG_CONFIG_HOME defaulting to ~/.config).
std::filesystem::path DefaultHivePath();

// Opens (creating, owner-only) the hive file. nullptr when it cannot be opened.
std::unique_ptr<Hive> OpenHive(const std::filesystem::path& file);

// What opening a hive file came to. A file that can be read but not written (its
// rights, a read-only file system) is opened read-only: every read answers, every
// write fails. A file that cannot be read (corrupt, truncated, not a database, no
// right to read it) gives no hive and a reason, and is left exactly as it was.
struct HiveOpening {
    std::unique_ptr<Hive> hive;  // null: the file cannot be read
    bool readOnly = false;
    bool broken = false;         // the file is there but holds no hive: not a database, or damaged
    std::string problem;         // why there is no hive, in a few words; else empty
};

HiveOpening OpenHiveFile(const std::filesystem::path& file);

// Moves a broken hive file aside in its own directory, as
// "<name>.broken-YYYYMMDD-HHMMSS" (local time `now`), with its "-wal" and "-shm"
// companions beside it under the new name. An existing file is never replaced: a
// taken name gets "-2", "-3", ... The new path, or empty when nothing was moved.
std::filesystem::path SetAsideBrokenHive(const std::filesystem::path& file, std::chrono::system_clock::time_point now);

}  // namespace kestrane::platform
