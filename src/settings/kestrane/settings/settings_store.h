// SettingsStore: every persisted preference and the little state carried from one
// run to the next, as values under one hive key.
//
// It keeps nothing in memory: each operation opens the key, reads or writes, and is
// done, so a value changed by another process is seen at the next read. Reads always
// yield a value (the setting's default when the stored one is absent or unusable);
// writes report nothing. Live copies of the settings belong to the callers.
// Safe to call from the UI thread and the UpdateThread at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kestrane/platform/hive.h"
#include "kestrane/platform/secret_box.h"
#include "kestrane/settings/setting_id.h"

namespace kestrane::settings {

inline constexpr std::string_view TickerKeyPath = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrane\\Ticker";

// Value names of the settings addressed by name.
namespace names {
inline constexpr std::string_view NewsRefresh = "News Refresh";
inline constexpr std::string_view StockSymbols = "Stock Symbols";
inline constexpr std::string_view Airports = "Airports";
inline constexpr std::string_view UserId = "Orvia! User ID";
inline constexpr std::string_view Password = "Orvia! Password";
inline constexpr std::string_view LoginServer = "Login Server";
inline constexpr std::string_view DataServer = "Data Server";
inline constexpr std::string_view LastStockUpdate = "Last Stock Update";
inline constexpr std::string_view TickerX = "Ticker X";
inline constexpr std::string_view TickerY = "Ticker Y";
inline constexpr std::string_view TickerWidth = "Ticker Width";
inline constexpr std::string_view TickerHeight = "Ticker Height";
}  // namespace names

inline constexpr std::string_view DefaultStockSymbols = "^DJI+^SPC+^IXIC+^XAM+IBM+INTC+MSFT";
inline constexpr size_t TextField = 100;          // texts hold at most 99 characters
inline constexpr size_t StockSymbolsWritten = 200;
inline constexpr size_t StockSymbolsRead = 260;

struct Placement {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct ScreenSize {
    int32_t width = 0, height = 0;
};

class SettingsStore {
public:
    // The hive must outlive the store. The secret box seals "Orvia! Password".
    SettingsStore(platform::Hive& hive, platform::SecretBox secrets);

    // Flag and number settings (all but StoriesPerTopic). An id of neither this table
    // nor any other (StoriesPerTopic and the colours included) reads 0 and is not written.
    int32_t ReadSetting(SettingId id) const;
    void WriteSetting(SettingId id, int32_t value) const;  // MyOrviaOnly is never written

    int32_t ReadStoriesPerTopic() const;
    void WriteStoriesPerTopic(int32_t stories) const;

    // An id outside the colour table reads 0 and is not written.
    ColorRef ReadColor(SettingId id) const;
    void WriteColor(SettingId id, ColorRef color) const;

    // "Airports", "Orvia! User ID", "Orvia! Password", "Login Server", "Data Server".
    // At most 99 characters; empty when absent.
    std::string ReadText(std::string_view valueName) const;
    // "Airports", "Orvia! User ID", "Orvia! Password". A text is stored cut to 99 characters.
    void WriteText(std::string_view valueName, std::string_view text) const;

    std::string ReadStockSymbols() const;  // the default list when unreadable
    // Always 200 bytes of data: the list cut to 199 characters, then zeros.
    void WriteStockSymbols(std::string_view symbols) const;

    int32_t ReadNewsRefresh() const;
    void WriteNewsRefresh(int32_t minutes) const;

    std::optional<Placement> ReadPlacement() const;  // nullopt unless all four were read
    // The floating window's screen rectangle, checked against the screen first.
    void WritePlacement(int32_t left, int32_t top, int32_t right, int32_t bottom, ScreenSize screen) const;

    std::optional<std::string> ReadLastUpdate() const;  // nullopt: the StatusLine keeps its text
    void WriteLastUpdate(std::string_view statusLine) const;

private:
    // The value, or nullopt when it is absent or larger than a field of fieldSize bytes.
    std::optional<platform::HiveValue> Query(std::string_view name, size_t fieldSize) const;
    uint32_t ReadDword(std::string_view name, uint32_t defaultValue) const;
    void WriteDword(std::string_view name, uint32_t value) const;

    platform::Hive& hive_;
    platform::SecretBox secrets_;
};

// The registry value name of a colour setting; empty for an id outside the colour table.
std::string_view ColorSettingName(SettingId id);

// The rectangle WritePlacement stores: the given one, or 0,0 400x50 when it fails a check.
Placement CheckedPlacement(int32_t left, int32_t top, int32_t right, int32_t bottom, ScreenSize screen);

}  // namespace kestrane::settings
