// UTF-8 ticker text: reading characters, cutting between them, and placing and
// measuring segments, with hand-made metrics (shaped runs as wide as their "?"s).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrane/display/link_table.h"
#include "kestrane/display/strip_items.h"
#include "kestrane/display/text_encoding.h"
#include "kestrane/display/text_layout.h"
#include "kestrane/display/text_pieces.h"
#include "kestrane/display/ticker_measure.h"
#include "kestrane/display/ticker_text.h"
#include "test_metrics.h"

namespace kestrane::display {
namespace {

using testing::UniformMetrics;

const std::string Moscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";  // Москва, 6 characters
const std::string Bullet8 = "\xE2\x80\xA2";

// Decoding goes on one byte after a byte it can't accept, so a rejected sequence gives as many
// U+FFFD as it has bytes: ED A0 80 becomes three, not one for the whole surrogate.
TEST(Utf8Text, MalformedBytesReadAsOneReplacementEach) {
    struct Case {
        std::string bytes;
        std::u32string chars;
        const char* why;
    } cases[] = {
        {"a\xC3\xA9", U"a\u00E9", "two-byte letter"},
        {"\xE6\x9D\xB1", U"\u6771", "three-byte CJK"},
        {"\xF0\x9F\x98\x80", U"\U0001F600", "four-byte emoji"},
        {"\xC3", U"\uFFFD", "lead byte at the end"},
        {"\x80x", U"\uFFFDx", "stray continuation byte"},
        {"\xC0\xAF", U"\uFFFD\uFFFD", "overlong form"},
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", "surrogate"},
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", "beyond U+10FFFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeText(c.bytes, TextEncoding::Utf8), c.chars) << c.why;
        // The count has to agree with the decoder on malformed input too, since a limit counted in
        // characters would otherwise fall at another place than the decoded text shows.
        EXPECT_EQ(CharacterCount(c.bytes, TextEncoding::Utf8), c.chars.size()) << c.why;
    }
    // Validity has to be judged from the bytes: a lone C3 and a properly encoded U+FFFD both
    // decode to the same character.
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD" + Moscow)) << "a real U+FFFD is well formed";
}

TEST(Utf8Text, CutsFallBetweenCharacters) {
    const std::string text = "a" + Moscow;  // a, then six two-byte letters
    struct Case {
        size_t maxBytes, expected;
        const char* why;
    } cases[] = {
        {0, 0, "nothing"},  {1, 1, "after the ASCII letter"}, {2, 1, "inside the first Cyrillic letter"},
        {3, 3, "after it"}, {12, 11, "inside the last"},        {13, 13, "the whole text"},
        {99, 13, "more than there is"},
    };
    // The result is the last character boundary at or below maxBytes, capped at the size of the
    // text. The boundaries here are 0, 1, 3, 5, 7, 9, 11 and 13, so 12 falls back to 11 and 99 to
    // 13.
    for (const Case& c : cases) EXPECT_EQ(CharacterBoundary(text, TextEncoding::Utf8, c.maxBytes), c.expected) << c.why;
    // Stepping back over every continuation byte would end at 0 here. Each stray byte is a
    // character of its own, so 2 is already a boundary.
    EXPECT_EQ(CharacterBoundary("\x80\x80\x80\x80x", TextEncoding::Utf8, 2), 2u) << "stray bytes are characters";
    // Three characters are the one-byte a and two Cyrillic letters of two bytes, 1 + 2 + 2 = 5.
    // Read as Windows-1252, the same text has one character a byte, which gives 3.
    EXPECT_EQ(CharacterPrefixBytes(text, TextEncoding::Utf8, 3), 5u);
    EXPECT_EQ(CharacterPrefixBytes(text, TextEncoding::Windows1252, 3), 3u);
}

TEST(Utf8Text, ConversionsBothWays) {
    EXPECT_EQ(Windows1252ToUtf8("Z\xFCrich \x95 \x80"), "Z\xC3\xBCrich \xE2\x80\xA2 \xE2\x82\xAC");
    EXPECT_EQ(NarrowToWindows1252("Z\xC3\xBCrich \xE2\x80\xA2 \xE2\x82\xAC"), "Z\xFCrich \x95 \x80");
    // Narrowing is all or nothing: one character without a Windows-1252 byte gives nullopt for the
    // whole text, with no substitute written in its place.
    EXPECT_EQ(NarrowToWindows1252(Moscow), std::nullopt) << "Windows-1252 has no Cyrillic";
    EXPECT_EQ(NarrowToWindows1252("\xC3"), std::nullopt) << "malformed text stays UTF-8";
}

TEST(Utf8Text, SegmentsAreCutAtCharactersNotBytes) {
    std::string body;
    for (size_t i = 0; i < MaxSegmentText + 10; ++i) body += "\xD0\x96";  // Ж
    const std::string text = "+" + body + "|";
    std::vector<Segment> segments;
    ForEachSegment(text, TextEncoding::Utf8, [&](const Segment& s) { segments.push_back(s); });
    // The ten characters beyond the limit are dropped up to the bar; they do not start a second
    // segment.
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].code, '+');
    EXPECT_EQ(segments[0].visible.size(), 2 * MaxSegmentText) << "4998 characters of two bytes";
}

// Every piece of a segment, as (kind, x, what) in order.
std::vector<std::string> Pieces(const std::string& utf8, const FontMetrics& font) {
    std::vector<std::string> out;
    std::u32string chars = DecodeText(utf8, TextEncoding::Utf8);
    // Both callbacks append to the same vector, so the strings keep the order in which bytes and
    // shaped runs are placed. A byte reads "b<x>:<byte>", a run "s<x>+<width>:<characters>".
    PlaceCharacters(
        chars, font, 0, [&](unsigned char b, int32_t x) { out.push_back("b" + std::to_string(x) + ":" + char(b)); },
        [&](std::u32string_view run, int32_t x, int32_t width) {
            out.push_back("s" + std::to_string(x) + "+" + std::to_string(width) + ":" + std::to_string(run.size()));
        });
    return out;
}

TEST(TextPieces, HeadlinesBetweenBulletsAreShapedWithoutTheirSpaces) {
    const FontMetrics font = UniformMetrics(5, 5).caption;  // 5 px a byte, digits 6
    using V = std::vector<std::string>;
    // Each piece starts where the one before it ends: the space takes 0 to 5, the run 5 to 35,
    // then two spaces, the bullet at 45, a space and the x at 55.
    EXPECT_EQ(Pieces(" " + Moscow + "  " + Bullet8 + " x", font),
              (V{"b0: ", "s5+30:6", "b35: ", "b40: ", "b45:\x95", "b50: ", "b55:x"}))
        << "the spaces and the bullet stay bytes; the run is six '?'s wide without a shaper";
    EXPECT_EQ(Pieces("Z\xC3\xBC" + Bullet8 + "\xE2\x82\xAC", font), (V{"b0:Z", "b5:\xFC", "b10:\x95", "b15:\x80"}))
        << "what Windows-1252 holds is placed byte by byte";
    // Only the spaces around a headline are left out of its run. The one before b lies inside, so
    // the run has 1 + 6 + 2 = 9 characters, 45 px wide.
    EXPECT_EQ(Pieces("a" + Moscow + " b", font), (V{"s0+45:9"})) << "one headline is one run, Latin letters too";
}

TEST(TextPieces, Windows1252TextInUtf8MeasuresAndLaysOutAsItsBytes) {
    const TextMetrics m = UniformMetrics(5, 7);
    // The literal is split before the 5 because a hex escape takes every hex digit that follows
    // it; unsplit, it would read as \x805.
    const std::string narrow = "Z\xFCrich|{B\xFCrger \x80" "5  \x95  Caf\xE9  \x95  |rest";
    const std::string wide = Windows1252ToUtf8(narrow);
    const MeasuredText a = MeasureTickerText(narrow, m, 1024);
    const MeasuredText b = MeasureTickerText(wide, m, 1024, TextEncoding::Utf8);
    EXPECT_EQ(a.cycleWidth, b.cycleWidth);
    EXPECT_EQ(Windows1252ToUtf8(a.text), b.text) << "the same repetitions";
    const TextLayout la(narrow, m, false);
    const TextLayout lb(wide, m, false, TextEncoding::Utf8);
    // The layout of the UTF-8 text holds Windows-1252 bytes again, one for each character, so a
    // three-byte bullet or euro sign takes one glyph and moves nothing after it.
    EXPECT_EQ(la.GlyphBytes(), lb.GlyphBytes());
    EXPECT_EQ(la.GlyphX(), lb.GlyphX());
    EXPECT_TRUE(lb.Shaped().empty());
}

TEST(TextPieces, LinksEndWhereTheLayoutPutsEachHeadline) {
    const TextMetrics m = UniformMetrics(5, 7);
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // שלום
    const std::string body = "{" + Moscow + "  " + Bullet8 + "  " + hebrew + "  " + Bullet8 + "  ";
    const std::string firstPart = "{" + Moscow + "  " + Bullet8 + "  ";
    LinkTable table;
    LinkRecorder recorder(&m, table);
    recorder.SetEncoding(TextEncoding::Utf8);
    // A link's edge is measured from the ticker text written so far. This text is closed after the
    // first headline and its bullet, while the next call passes the same body grown by the second
    // headline.
    recorder.AddLink("News:  |" + firstPart + "|", "http://a/", true);
    recorder.AddLink("News:  |" + body + "|", "http://b/", false);
    ASSERT_EQ(table.LinkCount(), 2u);

    const TextLayout layout("News:  |" + body + "|", m, false, TextEncoding::Utf8);
    ASSERT_EQ(layout.Shaped().size(), 2u);
    const ShapedPiece& second = layout.Shaped()[1];
    // As in any text, the end of a shared body so far counts the space every measured
    // segment has, which is one space into what follows.
    EXPECT_EQ(int64_t(table[0].x), second.x + m.body.advance[' ']) << "the first link ends at the second headline";
    // Segment 0 is the caption, so the last link must end exactly at the right edge of segment 1,
    // the finished body.
    EXPECT_EQ(int64_t(table[1].x), layout.Segments()[1].x + layout.Segments()[1].width);
}

TEST(TextPieces, StripItemsOfAUtf8TextAreItsHeadlines) {
    const TextMetrics m = UniformMetrics(5, 7);
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const std::string first = "News:  |{" + Moscow + "  " + Bullet8 + "  ";
    const std::string text = first + hebrew + "  " + Bullet8 + "  |";
    LinkTable table;
    LinkRecorder recorder(&m, table);
    recorder.SetEncoding(TextEncoding::Utf8);
    recorder.AddLink(first + "|", "http://a/", true);
    recorder.AddLink(text, "http://b/", false);
    auto frame = MakeTickerFrameText(text + "  ", table, m, 1024, TextEncoding::Utf8);
    const std::vector<StripItem> items = StripItems(*frame, m);
    // The caption is an item as well as the two headlines. Names come without the colour code, the
    // bullets and the spaces around them.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "News:");
    EXPECT_EQ(items[1].name, Moscow);
    EXPECT_EQ(items[1].link, 0u);
    EXPECT_EQ(items[1].encoding, TextEncoding::Utf8) << "its name is said from UTF-8";
    EXPECT_EQ(items[2].name, hebrew);
    EXPECT_EQ(items[2].link, 1u);
    EXPECT_LE(items[1].end, items[2].begin);
}

TEST(TextPieces, ALinkNeverEndsBeforeThePreviousOne) {
    TextMetrics m = UniformMetrics(5, 5);
    // A wide W makes the byte-placed text wider than the longer text that is shaped, where each
    // character counts as a 5 px "?". That is the only way here to get a second edge left of the
    // first.
    m.body.advance['W'] = 20;
    LinkTable table;
    LinkRecorder recorder(&m, table);
    recorder.SetEncoding(TextEncoding::Utf8);
    recorder.AddLink("a|WW|", "http://a/", true);  // bytes: 45 wide
    recorder.AddLink("a|WW\xD0\x96|", "http://b/", false);  // shaped whole: three "?"s, 20 wide
    ASSERT_EQ(table.LinkCount(), 2u);
    // The caption takes 5 for its letter and 5 for its space; the body takes 20 + 20 for the two
    // Ws and 5 for its space.
    EXPECT_EQ(table[0].x, 10u + 45u);
    // By its own measure the second link would end at 10 + 20 = 30, left of the first one's 55,
    // and its range would run backwards.
    EXPECT_EQ(table[1].x, table[0].x) << "held at the previous edge";
}

}  // namespace
}  // namespace kestrane::display
