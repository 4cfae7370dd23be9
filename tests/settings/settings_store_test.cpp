// SettingsStore over a real hive file: defaults, stored forms byte for byte, the
// placement checks, the sealed password, first-run defaults, and a hive that cannot
// be opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <iterator>

#include "kestrane/settings/first_run.h"
#include "kestrane/settings/settings_context.h"
#include "kestrane/settings/settings_store.h"
#include "support/temp_dir.h"

namespace kestrane::settings {
namespace {

using platform::HiveValue;
using platform::ValueType;
using kestrane::testing::TempDir;

// Runs SettingsStore against a fresh hive file per test and looks at each value from two sides.
// Tests write through the store and inspect the raw bytes with Stored, or plant raw bytes with Put
// and read them through the store, so an error that cancels out in a round trip still shows. The
// free functions CheckedPlacement, NeedsFirstRunDefaults and WriteFirstRunDefaults are tested next
// to the store methods that depend on them or that they use. The last tests open their own
// contexts, to cover a hive that cannot be opened and a context that is moved.
class StoreTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the directory must exist before
    // the hive is opened in it, and the context must be gone before the directory is removed.
    TempDir dir;
    std::filesystem::path file = dir / "registry.sqlite";
    SettingsContext context = OpenSettings(file);
    // This reference and the next point into context, so they must stay declared after it.
    platform::Hive& hive = *context.hive;
    SettingsStore& store = context.store;

    // Goes past the store, so a test sees the type and the full data bytes, padding included.
    std::optional<HiveValue> Stored(std::string_view name) { return hive.QueryValue(TickerKeyPath, name); }
    // ASSERT_TRUE returns from this helper alone; a failed write marks the test as failed but the
    // calling test runs on.
    void Put(std::string_view name, HiveValue value) { ASSERT_TRUE(hive.SetValue(TickerKeyPath, name, value)); }
};

TEST_F(StoreTest, EmptyHiveReadsTheDefaults) {
    ASSERT_TRUE(context.hiveOpened);
    struct Case {
        const char* what;
        std::function<int64_t()> read;
        int64_t expected;
    };
    const Case cases[] = {
        {"Ticker Speed", [&] { return store.ReadSetting(SettingId::TickerSpeed); }, 0},
        {"My Orvia!", [&] { return store.ReadSetting(SettingId::MyOrvia); }, 0},
        {"Temperature System", [&] { return store.ReadSetting(SettingId::TemperatureSystem); }, 0},
        {"World Headlines", [&] { return store.ReadSetting(SettingId::WorldHeadlines); }, 0},
        {"Sports Headlines", [&] { return store.ReadSetting(SettingId::SportsHeadlines); }, 0},
        {"Entertainment Headlines", [&] { return store.ReadSetting(SettingId::EntertainmentHeadlines); }, 0},
        {"Business Headlines", [&] { return store.ReadSetting(SettingId::BusinessHeadlines); }, 0},
        {"US Headlines", [&] { return store.ReadSetting(SettingId::UsHeadlines); }, 0},
        {"Politics Headlines", [&] { return store.ReadSetting(SettingId::PoliticsHeadlines); }, 0},
        {"Stock Quotes", [&] { return store.ReadSetting(SettingId::StockQuotes); }, 0},
        {"Technology Headlines", [&] { return store.ReadSetting(SettingId::TechnologyHeadlines); }, 0},
        {"Weather", [&] { return store.ReadSetting(SettingId::Weather); }, 0},
        {"Bold Font", [&] { return store.ReadSetting(SettingId::BoldFont); }, 0},
        {"Show in Screen Saver", [&] { return store.ReadSetting(SettingId::ShowInScreenSaver); }, 0},
        {"Ticker Size", [&] { return store.ReadSetting(SettingId::TickerSize); }, 0},
        {"Auto Update", [&] { return store.ReadSetting(SettingId::AutoUpdate); }, 1},
        {"Register for MyOrvia", [&] { return store.ReadSetting(SettingId::RegisterForMyOrvia); }, 0},
        {"My Orvia Only", [&] { return store.ReadSetting(SettingId::MyOrviaOnly); }, 0},
        {"Always On Top", [&] { return store.ReadSetting(SettingId::AlwaysOnTop); }, 0},
        {"Dock in Taskbar", [&] { return store.ReadSetting(SettingId::DockInTaskbar); }, 0},
        {"Screen Saver Mode", [&] { return store.ReadSetting(SettingId::ScreenSaverMode); }, 0},
        {"Docked Edge", [&] { return store.ReadSetting(SettingId::DockedEdge); }, 0},
        {"Stories per Topic", [&] { return store.ReadStoriesPerTopic(); }, 10},
        {"News Refresh", [&] { return store.ReadNewsRefresh(); }, 15},
        {"US Headlines Color", [&] { return store.ReadColor(SettingId::UsHeadlinesColor); }, Rgb(255, 255, 0)},
        {"World Headlines Color", [&] { return store.ReadColor(SettingId::WorldHeadlinesColor); }, Rgb(0, 255, 255)},
        {"Business Headlines Color", [&] { return store.ReadColor(SettingId::BusinessHeadlinesColor); },
         Rgb(0, 255, 0)},
        {"Politics Headlines Color", [&] { return store.ReadColor(SettingId::PoliticsHeadlinesColor); },
         Rgb(0, 0, 255)},
        {"Sports Headlines Color", [&] { return store.ReadColor(SettingId::SportsHeadlinesColor); }, Rgb(255, 0, 0)},
        {"Entertainment Headlines Color", [&] { return store.ReadColor(SettingId::EntertainmentHeadlinesColor); },
         Rgb(255, 0, 255)},
        {"Technology Headlines Color", [&] { return store.ReadColor(SettingId::TechnologyHeadlinesColor); },
         Rgb(0, 255, 255)},
        {"Quote UP Color", [&] { return store.ReadColor(SettingId::QuoteUpColor); }, Rgb(0, 255, 0)},
        {"Quote DOWN Color", [&] { return store.ReadColor(SettingId::QuoteDownColor); }, Rgb(255, 0, 0)},
        {"SYMBOL Color", [&] { return store.ReadColor(SettingId::SymbolColor); }, Rgb(255, 255, 255)},
        {"Ticker Background Color", [&] { return store.ReadColor(SettingId::TickerBackgroundColor); }, Rgb(0, 0, 0)},
        {"Quote NC Color", [&] { return store.ReadColor(SettingId::QuoteNcColor); }, Rgb(255, 255, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read(), c.expected) << c.what;

    EXPECT_EQ(store.ReadStockSymbols(), "^DJI+^SPC+^IXIC+^XAM+IBM+INTC+MSFT");
    for (std::string_view name : {names::Airports, names::UserId, names::Password, names::LoginServer,
                                  names::DataServer})
        EXPECT_EQ(store.ReadText(name), "") << name;
    EXPECT_FALSE(store.ReadLastUpdate());
    EXPECT_FALSE(store.ReadPlacement());
    EXPECT_TRUE(hive.ListValues(TickerKeyPath).empty()) << "reads write nothing";
    EXPECT_TRUE(hive.KeyExists(TickerKeyPath)) << "but they create the key";
}

TEST_F(StoreTest, WrittenValuesReadBack) {
    store.WriteSetting(SettingId::DockInTaskbar, 1);
    // A negative value shows that the sign survives storage as a 32-bit pattern.
    store.WriteSetting(SettingId::TickerSpeed, -3);
    store.WriteStoriesPerTopic(20);
    store.WriteNewsRefresh(60);
    store.WriteColor(SettingId::SymbolColor, Rgb(1, 2, 3));
    store.WriteText(names::UserId, "reader");
    store.WriteLastUpdate("LAST UPDATED: Friday, December 18, 2026 9:41 PM");
    // The arguments are edges, left, top, right and bottom, while reading gives a size: 610 - 10 =
    // 600 wide and 50 - 20 = 30 high.
    store.WritePlacement(10, 20, 610, 50, {1024, 768});

    EXPECT_EQ(store.ReadSetting(SettingId::DockInTaskbar), 1);
    EXPECT_EQ(store.ReadSetting(SettingId::TickerSpeed), -3);
    EXPECT_EQ(store.ReadStoriesPerTopic(), 20);
    EXPECT_EQ(store.ReadNewsRefresh(), 60);
    EXPECT_EQ(store.ReadColor(SettingId::SymbolColor), Rgb(1, 2, 3));
    // Red sits in the low byte of the colour and the value is stored little-endian, so Rgb(1, 2,
    // 3) is 0x00030201 and its bytes run 1, 2, 3, 0.
    EXPECT_EQ(Stored("SYMBOL Color")->data, (std::vector<uint8_t>{1, 2, 3, 0})) << "0x00BBGGRR";
    EXPECT_EQ(store.ReadText(names::UserId), "reader");
    EXPECT_EQ(store.ReadLastUpdate(), "LAST UPDATED: Friday, December 18, 2026 9:41 PM");
    std::optional<Placement> placement = store.ReadPlacement();
    ASSERT_TRUE(placement);
    EXPECT_EQ(std::tie(placement->x, placement->y, placement->width, placement->height),
              std::make_tuple(10, 20, 600, 30));
}

// A text is stored in a block of fixed size whatever its length: 100 bytes, or 200 for stock
// symbols. One byte is kept for the terminating zero, which is why 99 and 199 characters are the
// most that survive.
TEST_F(StoreTest, TextsAreStoredWithTheirFixedDataLength) {
    // Each row carries its own write and read functions, because general texts, stock symbols and
    // the status line go through different store methods with different limits.
    struct Case {
        const char* why;
        std::function<void(std::string_view)> write;
        std::function<std::string()> read;
        std::string_view name;
        size_t length;  // of the text written
        size_t stored;  // data bytes
        size_t kept;    // characters read back
    };
    auto airports = [&](std::string_view t) { store.WriteText(names::Airports, t); };
    auto readAirports = [&] { return store.ReadText(names::Airports); };
    auto symbols = [&](std::string_view t) { store.WriteStockSymbols(t); };
    auto readSymbols = [&] { return store.ReadStockSymbols(); };
    auto status = [&](std::string_view t) { store.WriteLastUpdate(t); };
    // A missing status line becomes the word "absent", which matches none of the texts written
    // here, so it cannot pass for an empty one.
    auto readStatus = [&] { return store.ReadLastUpdate().value_or("absent"); };
    const Case cases[] = {
        {"short text", airports, readAirports, names::Airports, 11, 100, 11},
        {"99 characters fit", airports, readAirports, names::Airports, 99, 100, 99},
        {"100 characters are cut to 99", airports, readAirports, names::Airports, 100, 100, 99},
        {"299 characters are cut to 99", airports, readAirports, names::Airports, 299, 100, 99},
        {"empty text", airports, readAirports, names::Airports, 0, 100, 0},
        {"status line cut to 99", status, readStatus, names::LastStockUpdate, 150, 100, 99},
        {"short symbol list", symbols, readSymbols, names::StockSymbols, 34, 200, 34},
        {"199 symbols fit", symbols, readSymbols, names::StockSymbols, 199, 200, 199},
        {"200 symbols are cut to 199", symbols, readSymbols, names::StockSymbols, 200, 200, 199},
        {"259 symbols are cut to 199", symbols, readSymbols, names::StockSymbols, 259, 200, 199},
    };
    for (const Case& c : cases) {
        std::string text(c.length, 'A');
        // A running alphabet makes a shifted or misplaced cut visible; with one repeated letter
        // only the length would tell.
        for (size_t i = 0; i < text.size(); ++i) text[i] = char('A' + i % 26);
        c.write(text);
        std::optional<HiveValue> stored = Stored(c.name);
        ASSERT_TRUE(stored) << c.why;
        EXPECT_EQ(stored->type, ValueType::Sz) << c.why;
        ASSERT_EQ(stored->data.size(), c.stored) << c.why;
        // The expected block starts as zeros and takes just the kept characters: 11 characters
        // leave 89 zero bytes behind them, 99 leave one. Comparing the whole block also catches
        // leftovers in the padding.
        std::vector<uint8_t> expected(c.stored, 0);
        std::copy_n(text.begin(), c.kept, expected.begin());
        EXPECT_EQ(stored->data, expected) << c.why << ": text, zero, zero padding";
        EXPECT_EQ(c.read(), text.substr(0, c.kept)) << c.why;
    }
}

// A numeric read behaves as if the stored bytes were laid over the default, lowest byte first.
// World Headlines defaults to 0x00FFFF00, so the bytes 34 12 replace the low half and give
// 0x00FF1234. More than four bytes count as no value at all, which brings back the whole default.
TEST_F(StoreTest, ReadsTakeStoredBytesOverTheDefault) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* why;
        std::string_view name;
        ValueType type;
        Bytes data;
        std::function<int64_t()> read;
        int64_t expected;
    };
    auto stories = [&] { return int64_t(store.ReadStoriesPerTopic()); };
    auto world = [&] { return int64_t(store.ReadColor(SettingId::WorldHeadlinesColor)); };
    auto autoUpdate = [&] { return int64_t(store.ReadSetting(SettingId::AutoUpdate)); };
    const Case cases[] = {
        {"2 bytes replace the low 2 of the default", "World Headlines Color", ValueType::Dword, {0x34, 0x12}, world,
         0x00FF1234},
        {"1 byte replaces the low byte", "Stories per Topic", ValueType::Dword, {5}, stories, 5},
        {"no bytes leave the default", "Stories per Topic", ValueType::Dword, {}, stories, 10},
        {"5 bytes are too large: absent", "Auto Update", ValueType::Dword, {0, 0, 0, 0, 0}, autoUpdate, 1},
        {"the type is not checked", "Auto Update", ValueType::Sz, {'0', 0}, autoUpdate, 0x0030},
        {"4 bytes are little-endian", "World Headlines Color", ValueType::Binary, {1, 2, 3, 4}, world, 0x04030201},
    };
    for (const Case& c : cases) {
        // A row replaces what an earlier row left under the same name. The empty Stories per Topic
        // row thus follows a stored 5, and reading 10 proves that the default is used and not the
        // previous value.
        Put(c.name, {c.type, c.data});
        EXPECT_EQ(c.read(), c.expected) << c.why;
    }
}

// Reading has its own size limits, separate from those on writing. Data up to the limit is cut at
// its first zero, or one character short of the limit when it has none; data past the limit is
// treated as absent.
TEST_F(StoreTest, TextReadsStopAtTheFirstZeroAndRefuseOversizedData) {
    // Working on a string_view keeps embedded zeros. The first row passes the length 7 explicitly,
    // since a plain literal would end at the zero after JFK.
    auto bytes = [](std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    struct Case {
        const char* why;
        std::vector<uint8_t> data;
        std::string expected;
    } cases[] = {
        {"ends at the first zero", bytes(std::string_view("JFK\0SFO", 7)), "JFK"},
        {"100 bytes without a zero keep 99", std::vector<uint8_t>(100, 'x'), std::string(99, 'x')},
        {"101 bytes are absent", std::vector<uint8_t>(101, 'x'), ""},
    };
    for (const Case& c : cases) {
        Put(names::LoginServer, HiveValue{ValueType::Sz, c.data});
        EXPECT_EQ(store.ReadText(names::LoginServer), c.expected) << c.why;
    }
    // Symbols are written as 200 bytes but read from up to 260, so a longer list put there by
    // other means still comes through, as 259 characters.
    Put(names::StockSymbols, HiveValue{ValueType::Sz, std::vector<uint8_t>(260, 'S')});
    EXPECT_EQ(store.ReadStockSymbols(), std::string(259, 'S')) << "260 bytes fit the symbol field";
    Put(names::StockSymbols, HiveValue{ValueType::Sz, std::vector<uint8_t>(261, 'S')});
    EXPECT_EQ(store.ReadStockSymbols(), DefaultStockSymbols) << "261 bytes are absent";
    // The status line has no default text: oversized data gives an empty optional, where ReadText
    // would give an empty string.
    Put(names::LastStockUpdate, HiveValue{ValueType::Sz, std::vector<uint8_t>(101, 'L')});
    EXPECT_FALSE(store.ReadLastUpdate()) << "the StatusLine keeps its text";
}

TEST_F(StoreTest, PlacementNeedsAllFourValues) {
    store.WritePlacement(5, 6, 505, 56, {1024, 768});
    // With three of the four values left there is no usable rectangle, and the store reports none
    // instead of filling the gap with a default.
    hive.DeleteValue(TickerKeyPath, names::TickerHeight);
    EXPECT_FALSE(store.ReadPlacement());
    // The cast keeps the bit pattern of -7, 0xFFFFFFF9, and the read turns it back into a signed
    // number. The range checks belong to writing, so code that uses a placement read from the hive
    // must expect odd sizes.
    Put(names::TickerHeight, HiveValue::Dword(uint32_t(-7)));
    std::optional<Placement> placement = store.ReadPlacement();
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->height, -7) << "the store does not check what it reads";
}

// The accepted ranges include both ends: width 75 to screen width + 25, height 10 to 100, left -10
// to the screen width, top -10 to the screen height. One value out of range discards the whole
// rectangle, position included.
TEST(CheckedPlacement, EachCheckAtItsBoundary) {
    const ScreenSize screen{1024, 768};
    const Placement replaced{0, 0, 400, 50};
    // Most limits appear as a pair of rows, the last value that passes and the first that fails,
    // with the other values well inside their ranges so that a single check decides the result.
    struct Case {
        const char* why;
        int32_t left, top, right, bottom;
        bool kept;
    } cases[] = {
        {"width 74 is replaced, position too", 100, 50, 174, 80, false},
        {"width 75 stays", 100, 50, 175, 80, true},
        {"width of screen + 25 stays", 0, 50, 1049, 80, true},
        {"width of screen + 26 is replaced", 0, 50, 1050, 80, false},
        {"height 9 is replaced", 100, 50, 500, 59, false},
        {"height 10 stays", 100, 50, 500, 60, true},
        {"height 100 stays", 100, 50, 500, 150, true},
        {"height 101 is replaced", 100, 50, 500, 151, false},
        {"left -10 stays", -10, 50, 490, 80, true},
        {"left -11 is replaced", -11, 50, 489, 80, false},
        {"left at the screen width stays", 1024, 50, 1524, 80, true},
        {"left one past the screen width is replaced", 1025, 50, 1525, 80, false},
        {"top -10 stays", 100, -10, 500, 20, true},
        {"top -11 is replaced", 100, -11, 500, 19, false},
        {"top at the screen height stays", 100, 768, 500, 798, true},
        {"top one past the screen height is replaced", 100, 769, 500, 799, false},
        {"a width that overflows 32 bits is replaced", INT_MIN, 0, INT_MAX, 30, false},
        {"a negative width is replaced", 500, 50, 100, 80, false},
    };
    for (const Case& c : cases) {
        Placement got = CheckedPlacement(c.left, c.top, c.right, c.bottom, screen);
        // The subtraction is evaluated just for kept rows. For the row from INT_MIN to INT_MAX it
        // would overflow in the test itself; the true width of 4294967295 wraps to -1 in 32 bits.
        Placement expected = c.kept ? Placement{c.left, c.top, c.right - c.left, c.bottom - c.top} : replaced;
        // Tying the fields compares all four at once without needing an equality operator on
        // Placement.
        EXPECT_EQ(std::tie(got.x, got.y, got.width, got.height),
                  std::tie(expected.x, expected.y, expected.width, expected.height))
            << c.why;
    }
}

TEST_F(StoreTest, WritePlacementStoresTheCheckedRectangle) {
    // 174 - 100 = 74 is one below the smallest width, so the fallback rectangle must reach the
    // hive and not the one passed in.
    store.WritePlacement(100, 50, 174, 80, {1024, 768});  // width 74
    // The leading std::pair fixes the element type, which lets the remaining entries be written as
    // bare braces.
    for (auto [name, value] : {std::pair{names::TickerX, 0}, {names::TickerY, 0}, {names::TickerWidth, 400},
                               {names::TickerHeight, 50}}) {
        std::optional<HiveValue> stored = Stored(name);
        ASSERT_TRUE(stored) << name;
        EXPECT_EQ(stored->type, ValueType::Dword) << name;
        EXPECT_EQ(stored->data, HiveValue::Dword(uint32_t(value)).data) << name;
    }
}

// The password goes through the same WriteText and ReadText as other texts, but its name makes the
// store seal it, so it lands in the hive as Binary and not as Sz.
TEST_F(StoreTest, PasswordIsSealedAtRest) {
    store.WriteText(names::Password, "s3cret pass");
    std::optional<HiveValue> stored = Stored(names::Password);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, ValueType::Binary);
    // Searching the raw bytes for a part of the password is enough: a clear copy anywhere in the
    // data would contain it.
    std::string raw(stored->data.begin(), stored->data.end());
    EXPECT_EQ(raw.find("s3cret"), std::string::npos);
    EXPECT_EQ(store.ReadText(names::Password), "s3cret pass");

    // The limit of 99 characters applies to the password text and not to its sealed form, which is
    // longer.
    store.WriteText(names::Password, std::string(150, 'p'));
    EXPECT_EQ(store.ReadText(names::Password), std::string(99, 'p')) << "a long password is cut to 99";
}

TEST_F(StoreTest, PlainPasswordIsReadAndSealedAtItsNextWrite) {
    // Six bytes are the five letters and their terminating zero, the form of an unsealed password.
    Put(names::Password, HiveValue::Sz("plain", 6));
    EXPECT_EQ(store.ReadText(names::Password), "plain");
    // Writing back the text just read changes the stored type from Sz to Binary while the password
    // stays the same, so no separate conversion step is needed.
    store.WriteText(names::Password, store.ReadText(names::Password));
    EXPECT_EQ(Stored(names::Password)->type, ValueType::Binary);
    EXPECT_EQ(store.ReadText(names::Password), "plain");
}

TEST_F(StoreTest, PasswordThatCannotBeOpenedReadsEmpty) {
    store.WriteText(names::Password, "mine");
    // The second store shares the hive but has its own key file, so it finds the sealed value and
    // fails at opening it. The caller sees an empty text, the same as for a password that was
    // never set.
    SettingsStore foreign(hive, platform::SecretBox(dir / "another.key"));
    EXPECT_EQ(foreign.ReadText(names::Password), "") << "sealed under another key";

    std::vector<uint8_t> damaged = Stored(names::Password)->data;
    // Sealing adds 40 bytes to the text, so even this four-letter password leaves index 30 within
    // the data.
    damaged[30] ^= 0x40;
    Put(names::Password, HiveValue::Binary(damaged));
    EXPECT_EQ(store.ReadText(names::Password), "");
    Put(names::Password, HiveValue::Binary(std::vector<uint8_t>(4097, 1)));
    EXPECT_EQ(store.ReadText(names::Password), "") << "larger than any sealed password";
}

// Each accessor accepts just the ids of its own kind. An id of another kind is dropped on write
// and reads as 0, without falling through to the value or the default that the id has elsewhere.
TEST_F(StoreTest, UnknownAndExcludedIdsReadZeroAndWriteNothing) {
    store.WriteSetting(SettingId(12345), 7);
    store.WriteSetting(SettingId::MyOrviaOnly, 1);
    store.WriteSetting(SettingId::StoriesPerTopic, 3);
    store.WriteSetting(SettingId::UsHeadlinesColor, 3);
    store.WriteColor(SettingId::TickerSpeed, Rgb(1, 2, 3));
    // One check covers the five writes above, since any of them getting through would leave a
    // value under the key.
    EXPECT_TRUE(hive.ListValues(TickerKeyPath).empty());

    EXPECT_EQ(store.ReadSetting(SettingId(12345)), 0);
    EXPECT_EQ(store.ReadSetting(SettingId::StoriesPerTopic), 0) << "it has a pair of its own";
    // The default of this colour is not 0, so a 0 here shows that ReadSetting did not reach it;
    // the same holds for AutoUpdate, whose default is 1, read as a colour.
    EXPECT_EQ(store.ReadSetting(SettingId::UsHeadlinesColor), 0);
    EXPECT_EQ(store.ReadColor(SettingId::AutoUpdate), 0u);
    EXPECT_EQ(store.ReadColor(SettingId(12345)), 0u);
}

TEST_F(StoreTest, FirstRunDefaultsWhenNoContentIsChosen) {
    // A speed alone must not count as a choice of content. The value 4 also shows that the
    // defaults overwrite what is there, since the table below expects 2.
    store.WriteSetting(SettingId::TickerSpeed, 4);  // not a content flag
    ASSERT_TRUE(NeedsFirstRunDefaults(store));
    WriteFirstRunDefaults(store);
    EXPECT_FALSE(NeedsFirstRunDefaults(store));

    struct Case {
        SettingId id;
        int32_t value;
    } flags[] = {
        {SettingId::AutoUpdate, 1},        {SettingId::DockInTaskbar, 0},     {SettingId::UsHeadlines, 1},
        {SettingId::StockQuotes, 1},       {SettingId::BoldFont, 1},          {SettingId::ShowInScreenSaver, 1},
        {SettingId::Weather, 1},           {SettingId::BusinessHeadlines, 1}, {SettingId::TechnologyHeadlines, 1},
        {SettingId::TemperatureSystem, 1}, {SettingId::TickerSpeed, 2},
    };
    for (const Case& c : flags) EXPECT_EQ(store.ReadSetting(c.id), c.value) << int(c.id);
    // Reading cannot tell a stored 0 from the default 0, so the hive is asked directly; Stories
    // per Topic needs the same, as its written value equals its default of 10.
    EXPECT_TRUE(Stored("Dock in Taskbar")) << "written, not left to the default";
    EXPECT_EQ(store.ReadNewsRefresh(), 30);
    EXPECT_EQ(store.ReadText(names::Airports), "JFK,SFO,LAX");
    EXPECT_TRUE(Stored("Stories per Topic"));
    EXPECT_EQ(store.ReadStoriesPerTopic(), 10);
    EXPECT_FALSE(Stored("My Orvia!")) << "left alone";
    EXPECT_FALSE(Stored("Stock Symbols")) << "left alone";

    // The defaults switched on five content flags. Turning them off one after another shows that a
    // single remaining flag is enough to hold the defaults back, and that a stored 0 counts like a
    // missing value. A user who clears them all is therefore treated as a first run again.
    store.WriteSetting(SettingId::Weather, 0);
    store.WriteSetting(SettingId::StockQuotes, 0);
    store.WriteSetting(SettingId::UsHeadlines, 0);
    store.WriteSetting(SettingId::BusinessHeadlines, 0);
    EXPECT_FALSE(NeedsFirstRunDefaults(store)) << "Technology Headlines is still on";
    store.WriteSetting(SettingId::TechnologyHeadlines, 0);
    EXPECT_TRUE(NeedsFirstRunDefaults(store));
}

// Nothing is read from the file and nothing reaches it, but the run reads what it
// wrote, so the first-run values it writes are the ones it runs on.
TEST(SettingsContext, UnopenableHiveGivesDefaultsThenWhatTheRunWrote) {
    const std::filesystem::path unopenable = "/proc/kestrane-none/registry.sqlite";
    SettingsContext context = OpenSettings(unopenable);
    EXPECT_FALSE(context.hiveOpened);
    EXPECT_EQ(context.store.ReadSetting(SettingId::AutoUpdate), 1);
    EXPECT_EQ(context.store.ReadText(names::Airports), "");
    EXPECT_EQ(context.store.ReadStockSymbols(), DefaultStockSymbols);
    EXPECT_FALSE(context.store.ReadPlacement());
    EXPECT_TRUE(NeedsFirstRunDefaults(context.store));
    context.store.WriteSetting(SettingId::TickerSpeed, 2);
    context.store.WriteText(names::Airports, "JFK");
    EXPECT_EQ(context.store.ReadSetting(SettingId::TickerSpeed), 2);
    EXPECT_EQ(context.store.ReadText(names::Airports), "JFK");
    EXPECT_TRUE(context.hive->WritesKeptInMemory());
    EXPECT_EQ(OpenSettings(unopenable).store.ReadSetting(SettingId::TickerSpeed), 0) << "in this run's memory only";
}

// A garbage file, and an SQLite hive cut short: moved aside whole, a fresh hive in
// its place; the next opening finds the fresh one and moves nothing.
TEST(SettingsContext, ABrokenHiveIsSetAsideAndAFreshOneTakesItsPlace) {
    struct Case { std::function<void(const std::filesystem::path&)> breakFile; const char* why; };
    const Case cases[] = {
        {[](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << std::string(4096, 'x'); },
         "4 KB of garbage"},
        {[](const std::filesystem::path& file) {
             std::ofstream(file, std::ios::binary) << std::string("SQLite format 3") + '\0' + std::string(80, '\x7f');
         },
         "a header cut short"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::filesystem::path file = dir / "registry.sqlite";
        c.breakFile(file);
        std::ifstream in(file, std::ios::binary);
        const std::string broken(std::istreambuf_iterator<char>(in), {});
        SettingsContext context = OpenSettingsSettingBrokenAside(file, std::chrono::system_clock::now());
        EXPECT_TRUE(context.hiveOpened) << c.why;
        ASSERT_FALSE(context.setAsideAs.empty()) << c.why;
        EXPECT_EQ(context.setAsideAs.parent_path(), dir.Path()) << c.why;
        EXPECT_EQ(context.setAsideAs.filename().string().rfind("registry.sqlite.broken-", 0), 0u) << c.why;
        std::ifstream kept(context.setAsideAs, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), broken) << c.why << ": the old file, whole";
        EXPECT_TRUE(NeedsFirstRunDefaults(context.store)) << c.why;
        context.store.WriteSetting(SettingId::TickerSpeed, 2);
        EXPECT_FALSE(context.hive->WritesKeptInMemory()) << c.why;
        SettingsContext next = OpenSettingsSettingBrokenAside(file, std::chrono::system_clock::now());
        EXPECT_TRUE(next.setAsideAs.empty()) << c.why << ": said once, not at every start";
        EXPECT_EQ(next.store.ReadSetting(SettingId::TickerSpeed), 2) << c.why;
    }
}

// The store works on the hive of its context, so a move must leave that link intact. Writing
// through the moved context would fail or be lost if the store still depended on the old object.
TEST(SettingsContext, MovedContextKeepsItsHive) {
    TempDir dir;
    SettingsContext first = OpenSettings(dir / "registry.sqlite");
    ASSERT_TRUE(first.hiveOpened);
    SettingsContext moved = std::move(first);
    moved.store.WriteSetting(SettingId::BoldFont, 1);
    // A second context on the same file reads the value while the first is still open, which
    // proves that the write reached the file.
    EXPECT_EQ(OpenSettings(dir / "registry.sqlite").store.ReadSetting(SettingId::BoldFont), 1);
}

}  // namespace
}  // namespace kestrane::settings
