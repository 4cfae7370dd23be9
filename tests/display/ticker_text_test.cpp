// The segment walk, colour codes and colour rules, and the status notices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrane/display/ticker_colors.h"
#include "kestrane/display/ticker_text.h"
#include "kestrane/display/windows1252.h"

namespace kestrane::display {
namespace {

// Checks how ticker bytes are split at each bar into segments and which colour each segment gets,
// without fonts or painting. Walk runs ForEachSegment and SegmentColor over a text and collects
// Shown values, which the tables compare as a whole. Segments alternate between caption and body
// by index, starting with a caption, so one bar too many swaps the roles of all that follow. Later
// tests resolve the colour slots through TickerColors, and the last one turns command line text
// into the single-byte form the walk reads.
struct Shown {
    std::string visible;
    ColorSlot color;
    bool operator==(const Shown&) const = default;
};

// Each visible text is copied into a string of its own, so results can be compared by value. The
// flag matters only to captions after the first, since bodies take their code either way.
std::vector<Shown> Walk(std::string_view text, bool useMyOrvia) {
    std::vector<Shown> shown;
    ForEachSegment(text, [&](const Segment& s) { shown.push_back({std::string(s.visible), SegmentColor(s, useMyOrvia)}); });
    return shown;
}

using S = ColorSlot;

struct WalkCase {
    const char* why;
    std::string text;
    bool useMyOrvia;
    std::vector<Shown> expected;
};

TEST(TickerText, SegmentsAndColours) {
    // A recognised code is removed from the visible text even where its colour is ignored. In the
    // shifted headline, "{one " is body 1 and takes its code, " two" becomes caption 2, "X"
    // becomes body 3 without a code, and "}w" becomes caption 4, which loses its brace but stays
    // in the symbol colour.
    const std::vector<WalkCase> cases = {
        {"empty text", "", false, {}},
        {"no bar: nothing shown", "just a tail", false, {}},
        {"text after the last bar is tail", "A|B", false, {{"A", S::Symbol}}},
        {"empty caption, coded body", "|+x|", false, {{"", S::Symbol}, {"x", S::QuoteUp}}},
        {"segment 0 never takes its code", "+x|y|", false, {{"x", S::Symbol}, {"y", S::Symbol}}},
        {"segment 0 never, even with My Orvia!", "+x|y|", true, {{"x", S::Symbol}, {"y", S::Symbol}}},
        {"# is no code", "a|#b|", false, {{"a", S::Symbol}, {"#b", S::Symbol}}},
        {"space is no code", "a| b|", false, {{"a", S::Symbol}, {" b", S::Symbol}}},
        {"a code alone gives an empty body", "a|+|", false, {{"a", S::Symbol}, {"", S::QuoteUp}}},
        {"captions ignore codes without My Orvia!",
         "a|+b|{c|~d|",
         false,
         {{"a", S::Symbol}, {"b", S::QuoteUp}, {"c", S::Symbol}, {"d", S::BusinessHeadlines}}},
        {"captions take codes with My Orvia!",
         "a|+b|{c|~d|",
         true,
         {{"a", S::Symbol}, {"b", S::QuoteUp}, {"c", S::UsHeadlines}, {"d", S::BusinessHeadlines}}},
        {"only the first character is a code", "a|++b|", false, {{"a", S::Symbol}, {"+b", S::QuoteUp}}},
        {"a | in a headline shifts the sides",
         "T|{one | two|X|}w|",
         false,
         {{"T", S::Symbol}, {"one ", S::UsHeadlines}, {" two", S::Symbol}, {"X", S::Symbol}, {"w", S::Symbol}}},
        {"every code",
         "c|+a|c|-a|c|%a|c|{a|c|}a|c|~a|c|!a|c|@a|c|^a|c|?a|",
         false,
         {{"c", S::Symbol}, {"a", S::QuoteUp}, {"c", S::Symbol}, {"a", S::QuoteDown},
          {"c", S::Symbol}, {"a", S::QuoteNc}, {"c", S::Symbol}, {"a", S::UsHeadlines},
          {"c", S::Symbol}, {"a", S::WorldHeadlines}, {"c", S::Symbol}, {"a", S::BusinessHeadlines},
          {"c", S::Symbol}, {"a", S::PoliticsHeadlines}, {"c", S::Symbol}, {"a", S::SportsHeadlines},
          {"c", S::Symbol}, {"a", S::EntertainmentHeadlines}, {"c", S::Symbol}, {"a", S::TechnologyHeadlines}}},
        {"worked example",
         "MSFT|+95 1/2 +1/4|IBM|-120 -3/8|{US News:  |{Headline one  \x95  Headline two  \x95  |  ",
         false,
         {{"MSFT", S::Symbol}, {"95 1/2 +1/4", S::QuoteUp}, {"IBM", S::Symbol}, {"120 -3/8", S::QuoteDown},
          {"US News:  ", S::Symbol}, {"Headline one  \x95  Headline two  \x95  ", S::UsHeadlines}}},
    };
    for (const WalkCase& c : cases) {
        EXPECT_EQ(Walk(c.text, c.useMyOrvia), c.expected) << c.why;
    }
}

TEST(TickerText, SegmentTextIsBoundedWithOrWithoutCode) {
    // The length has to exceed MaxSegmentText for the cut to happen at all.
    const std::string longText(6000, 'x');
    for (const std::string& body : {longText, "+" + longText}) {
        std::string text = "cap|" + body + "|next|";
        std::vector<Segment> segments;
        ForEachSegment(text, [&](const Segment& s) { segments.push_back(s); });
        ASSERT_EQ(segments.size(), 3u);
        // Both bodies show the same number of letters, so the code character does not count
        // towards the limit.
        EXPECT_EQ(segments[1].visible, std::string(MaxSegmentText, 'x'));
        // After a cut the walk resumes behind the next bar, not at the cut, so the rest of the
        // long body does not turn up as a segment.
        EXPECT_EQ(segments[2].visible, "next") << "the cut does not move later segments";
    }
}

TEST(TickerText, StatusNoticesShowTheirColours) {
    struct Notice {
        std::string_view text;
        std::string caption;
        ColorSlot body;
    };
    // The two updating notices share their caption and differ only in the colour of the body.
    const std::vector<Notice> cases = {
        {notices::Contacting, " Contacting Orvia!  ", S::QuoteUp},
        {notices::BadLogin, " Bad 'My Orvia!' Login  ", S::PoliticsHeadlines},
        {notices::NoData, "  No Data Received from Orvia!  ", S::PoliticsHeadlines},
        {notices::UpdatingSoftwareFor(true), " Updating Software  ", S::UsHeadlines},
        {notices::UpdatingSoftwareFor(false), " Updating Software  ", S::WorldHeadlines},
    };
    for (const Notice& n : cases) {
        std::vector<Shown> shown = Walk(n.text, false);
        // An assertion that stops the test, because both elements are indexed below.
        ASSERT_EQ(shown.size(), 2u) << n.text;
        EXPECT_EQ(shown[0], (Shown{n.caption, S::Symbol}));
        EXPECT_EQ(shown[1].color, n.body) << n.text;
        // The closing bar is needed for the body to be shown at all, as text behind the last bar
        // is only tail. The two spaces are that tail.
        EXPECT_TRUE(n.text.ends_with("|  "));
    }
}

TEST(TickerColors, DefaultsBySettingAndCode) {
    using settings::Rgb;
    using settings::SettingId;
    const TickerColors colors = TickerColors::Defaults();
    struct Row {
        SettingId id;
        char code;
        settings::ColorRef color;
    };
    // The letter x is not a code, so its row checks that ForCode falls back to the symbol colour.
    const std::vector<Row> rows = {
        {SettingId::UsHeadlinesColor, '{', 0x0000FFFF},
        {SettingId::WorldHeadlinesColor, '}', 0x00FFFF00},
        {SettingId::BusinessHeadlinesColor, '~', 0x0000FF00},
        {SettingId::PoliticsHeadlinesColor, '!', 0x00FF0000},
        {SettingId::SportsHeadlinesColor, '@', 0x000000FF},
        {SettingId::EntertainmentHeadlinesColor, '^', 0x00FF00FF},
        {SettingId::TechnologyHeadlinesColor, '?', 0x00FFFF00},
        {SettingId::QuoteUpColor, '+', 0x0000FF00},
        {SettingId::QuoteDownColor, '-', 0x000000FF},
        {SettingId::QuoteNcColor, '%', 0x0000FFFF},
        {SettingId::SymbolColor, 'x', 0x00FFFFFF},
    };
    for (const Row& r : rows) {
        // Checked first because the optional is dereferenced on the next line. The setting and the
        // code then have to lead to the same colour by separate routes.
        ASSERT_TRUE(SlotForSetting(r.id).has_value());
        EXPECT_EQ(colors[*SlotForSetting(r.id)], r.color) << int(r.id);
        EXPECT_EQ(colors.ForCode(r.code), r.color) << r.code;
    }
    // The background has no code character, so it is checked apart from the table.
    EXPECT_EQ(colors[ColorSlot::Background], Rgb(0, 0, 0));

    TickerColors changed = colors;
    EXPECT_TRUE(changed.Set(SettingId::TickerBackgroundColor, Rgb(1, 2, 3)));
    EXPECT_EQ(changed[ColorSlot::Background], Rgb(1, 2, 3));
    // Set reports whether the setting names a colour, so a caller can offer it other settings too
    // and look at the result.
    EXPECT_FALSE(changed.Set(SettingId::TickerSpeed, Rgb(9, 9, 9))) << "not a colour";
    EXPECT_FALSE(SlotForSetting(SettingId::BoldFont).has_value());
}

}  // namespace
}  // namespace kestrane::display

namespace kestrane::display {
namespace {

// Input that is valid UTF-8 is converted character by character to Windows-1252; input that is not
// is taken to be ticker bytes already and kept unchanged.
TEST(Windows1252, CommandLineTextBecomesTickerBytes) {
    struct Case {
        const char* why;
        std::string in, out;
    };
    // The Chinese character takes three bytes but gives a single question mark. A lone 0x95 is a
    // continuation byte without a lead byte, so that text fails as UTF-8 and passes through. In
    // new rows, do not put a hex digit right after a \x escape, or the compiler reads it as part
    // of the escape.
    const std::vector<Case> cases = {
        {"ASCII as is", "MSFT|+1|", "MSFT|+1|"},
        {"UTF-8 bullet to 0x95", "a \xE2\x80\xA2 b", "a \x95 b"},
        {"UTF-8 euro and e-acute", "\xE2\x82\xAC\xC3\xA9", "\x80\xE9"},
        {"no byte for it", "\xE4\xB8\xAD", "?"},
        {"not UTF-8: bytes already", "a\x95z", "a\x95z"},
        {"overlong form is not UTF-8", "\xC0\xAF", "\xC0\xAF"},
    };
    for (const Case& c : cases) EXPECT_EQ(TickerBytesFromCommandLine(c.in), c.out) << c.why;
    // Windows1252ToUnicode maps 0x81 to the code point of the same number, and this is the way
    // back.
    EXPECT_EQ(UnicodeToWindows1252(0x81), 0x81) << "undefined bytes round-trip";
    EXPECT_EQ(Windows1252ToUnicode(0x95), u'\u2022');
}

}  // namespace
}  // namespace kestrane::display
