// Feed text to ticker bytes: entity decoding, transliteration, and the byte rules
// of the answer encoder.
#include <gtest/gtest.h>

#include "kestrane/service/answers/answer_writer.h"
#include "kestrane/service/answers/ticker_text.h"

namespace kestrane::service {
namespace {

// One row of a test table. All three fields are C strings, so an input ends at its first NUL byte
// and no row can test an embedded one. The last field is printed only when the row fails.
struct TextCase {
    const char* input;
    const char* expected;
    const char* why;
};

TEST(ServiceTickerText, TransliteratesFeedTextToPrintableAscii) {
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // without the break, the b after \x94 would be read as part of the escape. The same applies to
    // c and d. This step drops bytes but does not collapse spaces, so "bad \xE9 byte" keeps both
    // of its spaces.
    const TextCase cases[] = {
        {"caf\xC3\xA9", "cafe", "accented Latin-1 letter keeps its base letter"},
        {"\xC3\x86sir \xC3\x9F", "AEsir ss", "ligatures become two letters"},
        {"\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99", "\"quoted\" 's'", "curly quotes"},
        {"a\xE2\x80\x94" "b\xE2\x80\x93" "c", "a-b-c", "em and en dashes"},
        {"wait\xE2\x80\xA6", "wait...", "ellipsis"},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "Lodz", "Latin Extended-A"},
        {"\xC5\x92uvre", "OEuvre", "Extended-A ligature"},
        {"5\xE2\x82\xAC", "5EUR", "euro sign"},
        {"\xE6\x9D\xB1\xE4\xBA\xAC Tokyo", " Tokyo", "no ASCII form: dropped"},
        {"bad \xE9 byte", "bad  byte", "invalid UTF-8 byte dropped"},
        {"over\xC0\xAFlong", "overlong", "overlong encoding dropped"},
        {"tab\there\x01", "tab here", "tab becomes a space, other controls go"},
        {"del\x7F", "del", "DEL is a control"},
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0: \xD0\xBD\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9 \xD0\xBC\xD0\xBE\xD1\x81\xD1\x82",
         "Moskva: novyi most", "Cyrillic by the ICAO 9303 table"},
        {"\xD0\xA9\xD1\x83\xD0\xBA\xD0\xB0 \xD0\xAE\xD0\xBB\xD1\x8C\xD1\x8F", "Shchuka Iulia",
         "several letters for one, the soft sign none"},
        {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xCF\x88\xCE\xAC\xCF\x81\xCE\xB9\xCE\xB1", "Athina psaria",
         "Greek by ELOT 743, accents dropped"},
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "", "Hebrew has no table: dropped"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after one fails.
    for (const TextCase& c : cases) EXPECT_EQ(TransliterateToAscii(c.input), c.expected) << c.why;
    EXPECT_FALSE(HasLetters(" : - ")) << "what is left of a Japanese headline says nothing";
    EXPECT_TRUE(HasLetters("G7"));
}

TEST(ServiceTickerText, Utf8TextKeepsEveryCharacter) {
    // Unlike plain transliteration, this path also collapses white space, so the dropped \xE9
    // leaves one space instead of two. U+0085 and U+2028 count as line breaks and become spaces,
    // while \x01 vanishes without leaving one.
    const TextCase cases[] = {
        {"Z\xC3\xBCrich  &amp;\n\xE6\x9D\xB1\xE4\xBA\xAC ", "Z\xC3\xBCrich & \xE6\x9D\xB1\xE4\xBA\xAC",
         "letters kept, entities decoded, white space collapsed"},
        {"a\x01" "b\xC2\x85" "c\xE2\x80\xA8" "d", "ab c d", "controls dropped, line breaks spaces"},
        {"bad \xE9 byte", "bad byte", "a malformed byte is dropped"},
        {"&#x1F600; &eacute;", "\xF0\x9F\x98\x80 e", "numeric entities to UTF-8; a letter entity as ever"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(ToUtf8TickerText(c.input, 100), c.expected) << c.why;
    // The limit counts characters, not bytes. The input has nine characters in 17 bytes. With
    // three of the eight kept for the dots, five remain: four letters and a space, which is
    // dropped. The result is seven characters long.
    EXPECT_EQ(ToUtf8TickerText("\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3 \xD0\xB4\xD0\xB5\xD0\xB6\xD0\xB7", 8),
              "\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3...")
        << "cut after eight characters, at a word";
}

TEST(ServiceTickerText, DecodesHtmlEntities) {
    // A numeric entity yields the UTF-8 character, but a named accented letter yields only its
    // base letter: &#233; keeps its accent and &eacute; does not. Unknown names, code point zero
    // and surrogates stay as written. Decoded output is not scanned again, so &amp;amp; stops at
    // &amp;.
    const TextCase cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry", "named"},
        {"&#233;t&#xE9;", "\xC3\xA9t\xC3\xA9", "decimal and hex numeric"},
        {"&eacute;&Ouml;&ccedil;", "eOc", "letter-with-accent family"},
        {"&rsquo;&hellip;&nbsp;", "\xE2\x80\x99\xE2\x80\xA6\xC2\xA0", "punctuation"},
        {"AT&T &unknown; &#0; &#xD800; a&b", "AT&T &unknown; &#0; &#xD800; a&b", "kept as written"},
        {"&amp;amp;", "&amp;", "decoded once only"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(DecodeHtmlEntities(c.input), c.expected) << c.why;
}

TEST(ServiceTickerText, CollapsesSpacesAndCutsAtAWord) {
    // Entities are decoded before spaces are collapsed, so the no-break space merges with the
    // blank after it.
    EXPECT_EQ(ToTickerText("  two\n\n  lines&nbsp; here ", 100), "two lines here");
    // The dots count towards the limit: 16 leaves 13 characters, "alpha beta ga", and the cut goes
    // back to the last whole word.
    EXPECT_EQ(ToTickerText("alpha beta gamma delta", 16), "alpha beta...");
    // With no space to go back to, the word itself is cut at 10 - 3 = 7 letters.
    EXPECT_EQ(ToTickerText("abcdefghijklmnopqrstuvwxyz", 10), "abcdefg...");
    // Eleven characters at a limit of eleven: text that just fits gets no dots.
    EXPECT_EQ(ToTickerText("exactly ten", 11), "exactly ten");
}

TEST(AnswerWriter, WritesMarkersAndEscapesTextBytes) {
    AnswerWriter writer;
    writer.Section("rb");
    writer.Code(10);
    writer.Field('1');
    writer.Text("Business:");
    writer.Field('2');
    // In text a bar becomes a slash, an ampersand becomes an entity, and control and non-ASCII
    // bytes are dropped.
    writer.Text("A|B & \"C\"\x01\xE9");
    // A link keeps its bar and percent-encodes the space and the high byte, so the same bytes come
    // out differently than in text.
    writer.Link("https://x.example/a b|\xE9");
    writer.CodeReset();
    EXPECT_EQ(writer.bytes(),
              "\x0E" "rb" "\x04" "10" "\x05" "1" "\x0B" "Business:"
              "\x05" "2" "\x0B" "A/B &amp; \"C\""
              "\x0D" "https://x.example/a%20b|%E9" "\x0A"
              "\x02");
}

TEST(AnswerWriter, IgnoresCodesOutsideTheTable) {
    AnswerWriter writer;
    // A rejected code writes nothing at all, not even its \x04 marker, so the expected bytes hold
    // only the 9.
    writer.Code(16);
    writer.Code(-1);
    writer.Code(9);
    EXPECT_EQ(writer.bytes(), "\x04" "9");
}

}  // namespace
}  // namespace kestrane::service
