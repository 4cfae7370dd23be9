// SettingsStore: the value names, defaults and stored forms of every setting.
//
// Reads follow the registry's rules byte for byte: a flag, number or colour takes the
// stored bytes when there are at most 4 of them, laid over the default's bytes
// (little-endian), whatever their type; a value larger than the reader's field counts
// as absent. Texts end at their first zero byte.
//
// Rules chosen where the stored widths leave it open:
// - A text of 100 bytes or more is stored as its first 99 and a zero ("Stock Symbols":
//   the first 199 of 200), so what is stored always reads back whole as that cut.
// - A SettingId in neither table (StoriesPerTopic and the colours included, for
//   ReadSetting) reads as 0 and is never written.
// - The sealed password is read whole up to MaxSealedPassword bytes: sealing adds 40
//   bytes, so a 99-character password would not fit the 100-byte text field.
#include <algorithm>
#include <array>

#include "kestrane/settings/settings_store.h"

namespace kestrane::settings {

namespace {

struct NumberSetting {
    SettingId id;
    std::string_view name;
    int32_t defaultValue;
};

constexpr std::array NumberSettings = {
    NumberSetting{SettingId::TickerSpeed, "Ticker Speed", 0},
    NumberSetting{SettingId::MyOrvia, "My Orvia!", 0},
    NumberSetting{SettingId::TemperatureSystem, "Temperature System", 0},
    NumberSetting{SettingId::WorldHeadlines, "World Headlines", 0},
    NumberSetting{SettingId::SportsHeadlines, "Sports Headlines", 0},
    NumberSetting{SettingId::EntertainmentHeadlines, "Entertainment Headlines", 0},
    NumberSetting{SettingId::BusinessHeadlines, "Business Headlines", 0},
    NumberSetting{SettingId::UsHeadlines, "US Headlines", 0},
    NumberSetting{SettingId::PoliticsHeadlines, "Politics Headlines", 0},
    NumberSetting{SettingId::StockQuotes, "Stock Quotes", 0},
    NumberSetting{SettingId::TechnologyHeadlines, "Technology Headlines", 0},
    NumberSetting{SettingId::Weather, "Weather", 0},
    NumberSetting{SettingId::BoldFont, "Bold Font", 0},
    NumberSetting{SettingId::ShowInScreenSaver, "Show in Screen Saver", 0},
    NumberSetting{SettingId::TickerSize, "Ticker Size", 0},
    NumberSetting{SettingId::AutoUpdate, "Auto Update", 1},
    NumberSetting{SettingId::PauseOnMouseOver, "Pause on Mouse Over", 0},
    NumberSetting{SettingId::Motion, "Motion", 0},
    NumberSetting{SettingId::RegisterForMyOrvia, "Register for MyOrvia", 0},
    NumberSetting{SettingId::MyOrviaOnly, "My Orvia Only", 0},
    NumberSetting{SettingId::AlwaysOnTop, "Always On Top", 0},
    NumberSetting{SettingId::DockInTaskbar, "Dock in Taskbar", 0},
    NumberSetting{SettingId::ScreenSaverMode, "Screen Saver Mode", 0},
    NumberSetting{SettingId::DockedEdge, "Docked Edge", 0},
};

constexpr NumberSetting StoriesPerTopic{SettingId::StoriesPerTopic, "Stories per Topic", 10};

struct ColorSetting {
    SettingId id;
    std::string_view name;
    ColorRef defaultColor;
};

constexpr std::array ColorSettings = {
    ColorSetting{SettingId::UsHeadlinesColor, "US Headlines Color", 0x0000FFFF},
    ColorSetting{SettingId::WorldHeadlinesColor, "World Headlines Color", 0x00FFFF00},
    ColorSetting{SettingId::BusinessHeadlinesColor, "Business Headlines Color", 0x0000FF00},
    ColorSetting{SettingId::PoliticsHeadlinesColor, "Politics Headlines Color", 0x00FF0000},
    ColorSetting{SettingId::SportsHeadlinesColor, "Sports Headlines Color", 0x000000FF},
    ColorSetting{SettingId::EntertainmentHeadlinesColor, "Entertainment Headlines Color", 0x00FF00FF},
    ColorSetting{SettingId::TechnologyHeadlinesColor, "Technology Headlines Color", 0x00FFFF00},
    ColorSetting{SettingId::QuoteUpColor, "Quote UP Color", 0x0000FF00},
    ColorSetting{SettingId::QuoteDownColor, "Quote DOWN Color", 0x000000FF},
    ColorSetting{SettingId::SymbolColor, "SYMBOL Color", 0x00FFFFFF},
    ColorSetting{SettingId::TickerBackgroundColor, "Ticker Background Color", 0x00000000},
    ColorSetting{SettingId::QuoteNcColor, "Quote NC Color", 0x0000FFFF},
};

constexpr int32_t DefaultNewsRefresh = 15;
constexpr size_t DwordField = 4;
constexpr size_t MaxSealedPassword = 4096;

template <typename Table>
auto Find(const Table& table, SettingId id) -> const typename Table::value_type* {
    auto found = std::find_if(table.begin(), table.end(), [id](const auto& row) { return row.id == id; });
    return found == table.end() ? nullptr : &*found;
}

// Up to the first zero byte, and at most fieldSize - 1 bytes: the field keeps room for its zero.
std::string TextOf(const std::vector<uint8_t>& data, size_t fieldSize) {
    size_t length = std::min(data.size(), fieldSize - 1);
    auto end = std::find(data.begin(), data.begin() + ptrdiff_t(length), uint8_t(0));
    return std::string(data.begin(), end);
}

// The stored bytes (at most 4) laid over the default's, little-endian.
uint32_t OverDefault(const std::vector<uint8_t>& data, uint32_t defaultValue) {
    uint32_t result = defaultValue;
    for (size_t i = 0; i < data.size(); ++i) {
        result &= ~(uint32_t(0xFF) << (8 * i));
        result |= uint32_t(data[i]) << (8 * i);
    }
    return result;
}

// The stored form of a text in a field of dataLength bytes: the text cut so that its zero fits.
platform::HiveValue StoredText(std::string_view text, size_t dataLength) {
    return platform::HiveValue::Sz(text.substr(0, dataLength - 1), dataLength);
}

}  // namespace

std::string_view ColorSettingName(SettingId id) {
    for (const ColorSetting& c : ColorSettings) {
        if (c.id == id) return c.name;
    }
    return {};
}

SettingsStore::SettingsStore(platform::Hive& hive, platform::SecretBox secrets)
    : hive_(hive), secrets_(std::move(secrets)) {}

std::optional<platform::HiveValue> SettingsStore::Query(std::string_view name, size_t field) const {
    // Opening the key creates it, by a read as well as by a write.
    hive_.CreateKey(TickerKeyPath);
    std::optional<platform::HiveValue> value = hive_.QueryValue(TickerKeyPath, name);
    if (value && value->data.size() > field) return std::nullopt;
    return value;
}

uint32_t SettingsStore::ReadDword(std::string_view name, uint32_t defaultValue) const {
    std::optional<platform::HiveValue> value = Query(name, DwordField);
    return value ? OverDefault(value->data, defaultValue) : defaultValue;
}

void SettingsStore::WriteDword(std::string_view name, uint32_t value) const {
    hive_.SetValue(TickerKeyPath, name, platform::HiveValue::Dword(value));
}

int32_t SettingsStore::ReadSetting(SettingId id) const {
    const NumberSetting* setting = Find(NumberSettings, id);
    return setting ? int32_t(ReadDword(setting->name, uint32_t(setting->defaultValue))) : 0;
}

void SettingsStore::WriteSetting(SettingId id, int32_t value) const {
    const NumberSetting* setting = Find(NumberSettings, id);
    if (setting && id != SettingId::MyOrviaOnly) WriteDword(setting->name, uint32_t(value));
}

int32_t SettingsStore::ReadStoriesPerTopic() const {
    return int32_t(ReadDword(StoriesPerTopic.name, uint32_t(StoriesPerTopic.defaultValue)));
}

void SettingsStore::WriteStoriesPerTopic(int32_t stories) const {
    WriteDword(StoriesPerTopic.name, uint32_t(stories));
}

ColorRef SettingsStore::ReadColor(SettingId id) const {
    const ColorSetting* setting = Find(ColorSettings, id);
    return setting ? ReadDword(setting->name, setting->defaultColor) : 0;
}

void SettingsStore::WriteColor(SettingId id, ColorRef color) const {
    if (const ColorSetting* setting = Find(ColorSettings, id)) WriteDword(setting->name, color);
}

std::string SettingsStore::ReadText(std::string_view valueName) const {
    bool password = valueName == names::Password;
    std::optional<platform::HiveValue> value = Query(valueName, password ? MaxSealedPassword : TextField);
    if (!value) return {};
    // A password stored as plain text is taken as it is; it is sealed at its next write.
    if (!password || value->type != platform::ValueType::Binary) {
        if (value->data.size() > TextField) return {};
        return TextOf(value->data, TextField);
    }
    std::optional<std::string> plain = secrets_.Unprotect(value->data);
    if (!plain) return {};
    return TextOf(std::vector<uint8_t>(plain->begin(), plain->end()), TextField);
}

void SettingsStore::WriteText(std::string_view valueName, std::string_view text) const {
    if (valueName != names::Password) {
        hive_.SetValue(TickerKeyPath, valueName, StoredText(text, TextField));
        return;
    }
    std::optional<std::vector<uint8_t>> sealed = secrets_.Protect(text.substr(0, TextField - 1));
    if (sealed) hive_.SetValue(TickerKeyPath, valueName, platform::HiveValue::Binary(std::move(*sealed)));
}

std::string SettingsStore::ReadStockSymbols() const {
    std::optional<platform::HiveValue> value = Query(names::StockSymbols, StockSymbolsRead);
    return value ? TextOf(value->data, StockSymbolsRead) : std::string(DefaultStockSymbols);
}

void SettingsStore::WriteStockSymbols(std::string_view symbols) const {
    hive_.SetValue(TickerKeyPath, names::StockSymbols, StoredText(symbols, StockSymbolsWritten));
}

int32_t SettingsStore::ReadNewsRefresh() const {
    return int32_t(ReadDword(names::NewsRefresh, uint32_t(DefaultNewsRefresh)));
}

void SettingsStore::WriteNewsRefresh(int32_t minutes) const { WriteDword(names::NewsRefresh, uint32_t(minutes)); }

std::optional<Placement> SettingsStore::ReadPlacement() const {
    Placement placement;
    bool complete = true;
    auto read = [&](std::string_view name, int32_t& field) {
        std::optional<platform::HiveValue> value = Query(name, DwordField);
        complete = complete && value;
        if (value) field = int32_t(OverDefault(value->data, 0));
    };
    read(names::TickerX, placement.x);
    read(names::TickerY, placement.y);
    read(names::TickerWidth, placement.width);
    read(names::TickerHeight, placement.height);
    if (!complete) return std::nullopt;
    return placement;
}

void SettingsStore::WritePlacement(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                   ScreenSize screen) const {
    Placement placement = CheckedPlacement(left, top, right, bottom, screen);
    WriteDword(names::TickerX, uint32_t(placement.x));
    WriteDword(names::TickerY, uint32_t(placement.y));
    WriteDword(names::TickerWidth, uint32_t(placement.width));
    WriteDword(names::TickerHeight, uint32_t(placement.height));
}

std::optional<std::string> SettingsStore::ReadLastUpdate() const {
    std::optional<platform::HiveValue> value = Query(names::LastStockUpdate, TextField);
    if (!value) return std::nullopt;
    return TextOf(value->data, TextField);
}

void SettingsStore::WriteLastUpdate(std::string_view statusLine) const {
    hive_.SetValue(TickerKeyPath, names::LastStockUpdate, StoredText(statusLine, TextField));
}

Placement CheckedPlacement(int32_t left, int32_t top, int32_t right, int32_t bottom, ScreenSize screen) {
    // In 64 bits, so that no rectangle or screen size can overflow the sums.
    int64_t width = int64_t(right) - left;
    int64_t height = int64_t(bottom) - top;
    bool unusable = width <= 74 || width > int64_t(screen.width) + 25 || height <= 9 || height > 100 ||
                    left < -10 || left > screen.width || top < -10 || top > screen.height;
    if (unusable) return {0, 0, 400, 50};
    return {left, top, int32_t(width), int32_t(height)};
}

}  // namespace kestrane::settings
