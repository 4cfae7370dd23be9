// ParseFeedAnswer: the worked example, the grammar's rules as one table, links and bounds.
#include "kestrane/feed/feed_answer_parser.h"

#include <gtest/gtest.h>

#include "answer_bytes.h"

namespace kestrane::feed {
namespace {

using namespace testing;

struct Parsed {
    std::string text;
    display::LinkTable links;
};

// Runs one answer through a fresh buffer and link table, so no case sees the text or links of
// another. The two flags are passed on as the parser's options.
Parsed Parse(const std::string& answer, bool useMyOrvia = false, bool topicStart = false) {
    static const display::TextMetrics metrics = CountingMetrics();
    Parsed parsed;
    FeedBuffer out;
    display::LinkRecorder recorder(&metrics, parsed.links);
    ParseFeedAnswer(answer, out, recorder, {useMyOrvia, topicStart});
    // The text is copied because the buffer ends with this function.
    parsed.text = std::string(out.Text());
    return parsed;
}

TEST(FeedAnswerParser, WorkedExampleGivesTheWorkedTickerText) {
    const Parsed parsed = Parse(WorkedAnswer());
    // The parser leaves the last segment open so that more can be added to it; the closing bar is
    // put on here to match the finished text.
    EXPECT_EQ(parsed.text + "|", WorkedText);
    ASSERT_EQ(parsed.links.LinkCount(), 2u);
    // Captions 1 px and bodies 2 px a byte, each segment with its space:
    // MSFT 5, quote 24, IBM 4, quote 18, caption 11, then the body as far as written.
    EXPECT_EQ(parsed.links[0].x, 5u + 24 + 4 + 18 + 11 + 2 * 18);
    // "Headline one" and its separator are 12 + 5 = 17 bytes, and one space makes the 18 of the
    // first link. Two headlines are 34 bytes, and 35 with the space. The code in front of a
    // segment has no width.
    EXPECT_EQ(parsed.links[1].x, 5u + 24 + 4 + 18 + 11 + 2 * 35);
    EXPECT_EQ(parsed.links[0].url, "http://news.example/one");
    EXPECT_EQ(parsed.links[1].url, "http://news.example/two");
    EXPECT_TRUE(parsed.links[0].topicStart);
    EXPECT_FALSE(parsed.links[1].topicStart);
}

struct GrammarCase {
    const char* why;
    std::string answer;
    std::string text;
    bool useMyOrvia = false;
};

// GoogleTest prints the parameter through this, so a failure names the rule instead of dumping
// strings full of control bytes.
void PrintTo(const GrammarCase& c, std::ostream* os) { *os << c.why; }

class Grammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(Grammar, Writes) {
    const GrammarCase& c = GetParam();
    EXPECT_EQ(Parse(c.answer, c.useMyOrvia).text, c.text) << c.why;
}

// Both prefixes stop just after the text marker of field 2, so whatever a case appends is the
// start of a quote here, or of a headline after Rt.
const std::string Q = Section + "qt" + Field + "1" + Text + "X" + Field + "2" + Text;
const std::string Rt = Section + "rt" + Field + "1" + Text + "C" + Field + "2" + Text;

// An expected text reads caption, bar, code, body; a headline is followed by its separator, and
// the last bar is absent. For "1 +1/2 -1/4" the quote's last sign is the minus, which gives "X|-1
// +1/2 -1/4". The case with a zero byte passes a length, as the string would otherwise end before
// it.
INSTANTIATE_TEST_SUITE_P(
    Rules, Grammar,
    ::testing::Values(
        GrammarCase{"the last sign of a quote is its code", Q + "1 +1/2 -1/4", "X|-1 +1/2 -1/4"},
        GrammarCase{"a quote without sign gets %", Q + "120", "X|%120"},
        GrammarCase{"a quote's symbol field never gets a code",
                    Section + "qt" + Field + "2" + Text + "5" + Field + "1" + Text + "IBM", "|%5|IBM"},
        GrammarCase{"entities in any letter case", Rt + "Tom &amp; Jerry &QUOT;Hi&quot;",
                    "C|{Tom & Jerry \"Hi\"  \x95  "},
        GrammarCase{"an entity runs to the next ;", Rt + "a&amp.x;b", "C|{a&b  \x95  "},
        GrammarCase{"any other & is copied", Rt + "A&B &am;", "C|{A&B &am;  \x95  "},
        GrammarCase{"an entity without ; in its item is copied; later items are not searched",
                    Rt + "a&amp b" + Field + "1" + Text + "c;d", "C|{a&amp b  \x95  |{c;d"},
        GrammarCase{"a closing : gets two spaces", Rt + "Now:", "C|{Now:    \x95  "},
        GrammarCase{"not when a text marker closes the item",
                    Section + "rt" + Field + "1" + Text + "US:" + Text + "x", "US:"},
        GrammarCase{"weather items get no headline separator",
                    Section + "wt" + Field + "1" + Text + "JFK" + Field + "2" + Text + "70F", "JFK|{70F"},
        GrammarCase{"WT: no separator (any case) and no code (first letter exact)",
                    Section + "WT" + Field + "1" + Text + "JFK" + Field + "2" + Text + "70F", "JFK|70F"},
        GrammarCase{"a byte 0xE9 ends the headline there", Rt + "Caf\xE9 au lait", "C|{Caf  \x95  "},
        GrammarCase{"a code marker picks the topic's code",
                    Code + "11" + Section + "xx" + Field + "2" + Text + "a", "|{a  \x95  "},
        GrammarCase{"a one-digit topic number", Code + "9" + Field + "2" + Text + "a", "|@a  \x95  "},
        GrammarCase{"topics without colour write a space", Code + "3" + Field + "2" + Text + "a", "| a  \x95  "},
        GrammarCase{"a number outside 0 to 15 is a topic without colour",
                    Code + "42" + Field + "2" + Text + "a", "| a  \x95  "},
        GrammarCase{"a code reset leaves the field uncoloured outside known sections",
                    Code + "11" + CodeReset + Section + "xx" + Field + "2" + Text + "a", "|a  \x95  "},
        GrammarCase{"same field, personal page off: one body", Rt + "A" + Field + "2" + Text + "B",
                    "C|{A  \x95  B  \x95  "},
        GrammarCase{"same field, personal page on: bodies of their own", Rt + "A" + Field + "2" + Text + "B",
                    "C|{A  \x95  | |{B  \x95  ", true},
        GrammarCase{"personal page on keeps a code once set",
                    Code + "12" + Section + "rt" + Field + "2" + Text + "A", "|!A  \x95  ", true},
        GrammarCase{"unknown bytes outside runs are skipped", "\x03\x1E\x80junk" + Rt + "A", "C|{A  \x95  "},
        GrammarCase{"the answer ends at its first zero", Rt + std::string("A\0", 2) + Field + "1" + Text + "B",
                    "C|{A  \x95  "},
        GrammarCase{"a section marker at the very end is ignored", Rt + "A" + Section + "r",
                    "C|{A  \x95  "},
        GrammarCase{"a field marker at the very end is ignored", Rt + "A" + Field, "C|{A  \x95  "},
        GrammarCase{"a code marker at the very end is ignored", Rt + "A" + Code, "C|{A  \x95  "}));

TEST(FeedAnswerParser, LinksKeepHttpAndHttpsAndPrefixTheRest) {
    // A newline ends each address, and the text marker after it continues the same field without a
    // new field marker.
    const Parsed parsed = Parse(Section + "rt" + Field + "2" + Text + "a" + Link + "Http://one\n" + Text + "b" + Link +
                                "HTTPS://two\n" + Text + "c" + Link + "www.three\n" + Link);
    ASSERT_EQ(parsed.links.LinkCount(), 3u);
    EXPECT_EQ(parsed.links[0].url, "Http://one");
    // The scheme is recognised in any letter case but kept as it was written.
    EXPECT_EQ(parsed.links[1].url, "HTTPS://two");
    EXPECT_EQ(parsed.links[2].url, "http://www.three");  // a link marker at the very end records nothing
    EXPECT_TRUE(parsed.links[0].topicStart);
    EXPECT_FALSE(parsed.links[2].topicStart);
}

TEST(FeedAnswerParser, TopicStartComesFromTheCallerUntilASection) {
    // No section precedes the first link, so its mark can only come from the caller's flag. A link
    // uses the mark up, as the worked example shows, and the new section sets it again for the
    // second.
    const Parsed parsed = Parse(Field + "2" + Text + "a" + Link + "u1\n" + Section + "rw" + Text + "b" + Link + "u2\n",
                                false, true);
    ASSERT_EQ(parsed.links.LinkCount(), 2u);
    EXPECT_TRUE(parsed.links[0].topicStart);
    EXPECT_TRUE(parsed.links[1].topicStart);
}

TEST(FeedAnswerParser, ALongUrlIsConsumedWholeAndTheTextGoesOn) {
    const Parsed parsed =
        Parse(Section + "rt" + Field + "2" + Text + "a" + Link + std::string(5000, 'u') + "\n" + Text + "b");
    // Nothing of the address may leak into the text: reading resumes after the newline, however
    // long the address is. The leading bar is there because the answer starts with field 2 and has
    // no caption.
    EXPECT_EQ(parsed.text, "|{a  \x95  b  \x95  ");
    EXPECT_EQ(parsed.links.LinkCount(), 1u);
}

TEST(FeedAnswerParser, TheLinkTableStopsAt400) {
    std::string answer = Section + "rt" + Field + "2";
    for (int i = 0; i < 450; ++i) answer += Text + "h" + Link + "u" + std::to_string(i) + "\n";
    const Parsed parsed = Parse(answer);
    EXPECT_EQ(parsed.links.LinkCount(), display::LinkTable::Capacity);
    // The table keeps the first 400 links, u0 to u399, and ignores the other 50; it does not push
    // out older ones.
    EXPECT_EQ(parsed.links[399].url, "http://u399");
}

TEST(FeedAnswerParser, AFullAnswerIsCutAtTheOutputLimitWithRoomForTheBar) {
    std::string answer = Section + "rt" + Field + "2";
    while (answer.size() < 99990) answer += Text + "A long enough headline" + Link + "u\n";
    FeedBuffer out;
    out.Append(std::string(1000, 's'));  // a sponsor section before the content
    display::LinkTable links;
    // The recorder gets no metrics here, since this test looks only at the size of the text.
    display::LinkRecorder recorder(nullptr, links);
    ParseFeedAnswer(answer, out, recorder, {});
    // The limit applies to the whole buffer, the 1000 bytes already in it included. The parser
    // stops one byte short of it, and the bar below takes that byte.
    EXPECT_EQ(out.Size(), FeedBuffer::Limit - 1);
    EXPECT_TRUE(out.Append('|'));
}

}  // namespace
}  // namespace kestrane::feed

namespace kestrane::feed {
namespace {

using namespace testing;

const std::string Moscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";  // Москва

// Parsed and CountingMetrics are shared with the tests above: an unnamed namespace opened again in
// the same source file is the same namespace.
Parsed ParseUtf8(const std::string& answer) {
    static const display::TextMetrics metrics = CountingMetrics();
    Parsed parsed;
    FeedBuffer out;
    // The buffer and the recorder are each told the encoding, and both before parsing. If only one
    // of them knew, the text would be written in one encoding and its links measured in another.
    out.ConvertToUtf8();
    display::LinkRecorder recorder(&metrics, parsed.links);
    recorder.SetEncoding(display::TextEncoding::Utf8);
    ParseFeedAnswer(answer, out, recorder, {});
    parsed.text = std::string(out.Text());
    return parsed;
}

TEST(FeedAnswerParser, AnAnswerIsUtf8OnlyWhenItBeginsWithTheMark) {
    EXPECT_EQ(AnswerEncoding(std::string(display::Utf8Mark) + Section + "rw"), display::TextEncoding::Utf8);
    // The mark counts only as the very first bytes, so the same three bytes after a section leave
    // the answer Windows-1252, and so do two of the three alone.
    EXPECT_EQ(AnswerEncoding(Section + "rw\xEF\xBB\xBF"), display::TextEncoding::Windows1252);
    EXPECT_EQ(AnswerEncoding("\xEF\xBB"), display::TextEncoding::Windows1252);
}

TEST(FeedAnswerParser, Utf8RunsKeepTheirCharacters) {
    struct Case {
        std::string items, text;
        const char* why;
    } cases[] = {
        {Field + "2" + Text + Moscow, "|}" + Moscow + "  \xE2\x80\xA2  ", "a Cyrillic headline and a UTF-8 bullet"},
        {Field + "1" + Text + "\xD0\x9C\xD0\xB8\xD1\x80:", "\xD0\x9C\xD0\xB8\xD1\x80:  ",
         "a first caption ending in \":\" (field 1 needs no separator)"},
        {Field + "2" + Text + "Z\xC3\xBCrich &amp; B\xC3\xBCrger", "|}Z\xC3\xBCrich & B\xC3\xBCrger  \xE2\x80\xA2  ",
         "entities as ever"},
        {Field + "2" + Text + "a\xFF\xC3" + Field + "1", "|}a\xFF\xC3  \xE2\x80\xA2  |}",
         "malformed bytes pass as they are, for the strip to show as replacement characters"},
    };
    for (const Case& c : cases) {
        // The mark is passed to the parser with the rest of the answer, and the expected texts
        // show that it is not copied to the output.
        const std::string answer = std::string(display::Utf8Mark) + Section + "rw" + c.items;
        EXPECT_EQ(ParseUtf8(answer).text, c.text) << c.why;
    }
    // The run ends at the byte FC, and "rich" is then skipped as bytes outside a run. The
    // separator still follows, with the one-byte bullet.
    EXPECT_EQ(Parse(Section + "rw" + Field + "2" + Text + "Z\xFCrich").text, "|}Z  \x95  ")
        << "a Windows-1252 answer still ends a run at its first byte from 0x80";
}

TEST(FeedAnswerParser, AUtf8LinkIsKeptWhole) {
    const std::string iri = "http://ru.example/\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8";
    const Parsed parsed = ParseUtf8(std::string(display::Utf8Mark) + Section + "rw" + Field + "2" + Text + Moscow +
                                    Link + iri + "\n" + Field + "2" + Text + "x");
    ASSERT_EQ(parsed.links.LinkCount(), 1u);
    // The address is neither cut at its first byte from 0x80 nor percent-encoded; it has to come
    // out byte for byte.
    EXPECT_EQ(parsed.links[0].url, iri);
    EXPECT_EQ(parsed.text, "|}" + Moscow + "  \xE2\x80\xA2  x  \xE2\x80\xA2  ");
}

TEST(FeedAnswerParser, AFullUtf8OutputIsCutBetweenCharacters) {
    std::string headline;
    while (headline.size() < FeedBuffer::Limit + 10) headline += Moscow;
    const Parsed parsed = ParseUtf8(std::string(display::Utf8Mark) + Section + "rw" + Field + "2" + Text + headline);
    // The size is a bound and not an exact value, because a two-byte letter that does not fit is
    // left out whole and may leave one byte unused.
    EXPECT_LE(parsed.text.size(), FeedBuffer::Limit - 1) << "room for the closing bar";
    // Half a letter at the cut would make the whole text malformed, so this one check covers the
    // place of the cut.
    EXPECT_TRUE(display::IsValidUtf8(parsed.text));
}

}  // namespace
}  // namespace kestrane::feed
