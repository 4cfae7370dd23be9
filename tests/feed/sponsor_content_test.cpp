// "sponsor.ini" lookups, the sponsor list format and the sponsor section.
#include "kestrane/feed/sponsor_content.h"

#include <gtest/gtest.h>

#include "answer_bytes.h"
#include "kestrane/settings/ini_file.h"
#include "support/temp_dir.h"

namespace kestrane::feed {
namespace {

using namespace testing;
using kestrane::testing::TempDir;
using settings::FindIniValue;

// Checks the sponsor texts from the file to the finished section: FindIniValue and ReadSponsorKey
// fetch single values, ParseSponsorList splits a list into headlines and URLs, and
// WriteSponsorSection writes caption and headlines into a FeedBuffer while a LinkRecorder fills a
// LinkTable. The list and the section's form are tested from tables, one row per case with its
// reason. Links, the returned flag and the size limit have tests of their own, because they need
// more than a comparison of text.
TEST(IniFile, FindsValuesByTheUsualRules) {
    const std::string ini =
        "; comment\r\n[Other]\r\nnews=wrong\r\n[ sponsor ]\r\n  NEWS = http://list \r\nCaption=\r\n"
        "Toolhelp=\"Visit us\"\r\nnews=second\r\nnoequals\r\n[Sponsor]\nURL=later section";
    EXPECT_EQ(FindIniValue(ini, "Sponsor", "news"), "http://list");  // case, blanks, first match
    EXPECT_EQ(FindIniValue(ini, "Sponsor", "Caption"), "");           // present and empty
    EXPECT_EQ(FindIniValue(ini, "Sponsor", "Toolhelp"), "Visit us");  // quotes taken off
    EXPECT_EQ(FindIniValue(ini, "Sponsor", "Image"), std::nullopt);
    EXPECT_EQ(FindIniValue(ini, "Sponsor", "URL"), "later section");
    EXPECT_EQ(FindIniValue(ini, "Sponsor", "noequals"), std::nullopt);
}

TEST(IniFile, DefaultsAndMaximumLength) {
    TempDir dir;
    EXPECT_EQ(ReadSponsorKey(dir / "sponsor.ini", SponsorToolhelp), "Go to MyOrvia!");  // no file
    dir.Write("sponsor.ini", "[Sponsor]\nToolhelp=\nImage=" + std::string(150, 'i') + "\n");
    // A key that is present but empty stays empty; the default stands in only when the key or the
    // file is absent.
    EXPECT_EQ(ReadSponsorKey(dir / "sponsor.ini", SponsorToolhelp), "");
    // The 150 characters written above are cut to 99.
    EXPECT_EQ(ReadSponsorKey(dir / "sponsor.ini", SponsorImage), std::string(99, 'i'));
    // The file has no such key, and the default for this one is empty.
    EXPECT_EQ(ReadSponsorKey(dir / "sponsor.ini", SponsorUrl), "");
}

struct ListCase {
    const char* why;
    std::string list;
    std::vector<std::pair<std::string, std::string>> items;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.why; }

class SponsorList : public ::testing::TestWithParam<ListCase> {};

TEST_P(SponsorList, Parses) {
    std::vector<std::pair<std::string, std::string>> items;
    // Copied into pairs, which can be compared and printed by GoogleTest as they are.
    for (const SponsorItem& item : ParseSponsorList(GetParam().list)) items.emplace_back(item.headline, item.url);
    EXPECT_EQ(items, GetParam().items) << GetParam().why;
}

// The case with a zero byte passes its length, 10, so that the bytes after the zero really reach
// the parser and must be ignored there.
INSTANTIATE_TEST_SUITE_P(
    Table, SponsorList,
    ::testing::Values(
        ListCase{"two items", "Visit us|www-page\nOur news|news-page\n",
                 {{"Visit us", "www-page"}, {"Our news", "news-page"}}},
        ListCase{"a line without | joins the next headline", "Note\nVisit|u\n", {{"Note\nVisit", "u"}}},
        ListCase{"a carriage return stays in the URL", "A|u1\r\nB|u2\r\n", {{"A", "u1\r"}, {"B", "u2\r"}}},
        ListCase{"no final line feed", "A|u1\nB|u2", {{"A", "u1"}, {"B", "u2"}}},
        ListCase{"the list ends at its first zero", std::string("A|u1\n\0B|u2", 10), {{"A", "u1"}}},
        ListCase{"trailing lines without | are no item", "A|u\njunk", {{"A", "u"}}},
        ListCase{"empty", "", {}}));

struct SectionCase {
    const char* why;
    std::string caption;
    std::string list;
    // The expected bytes: a caption is written as two blanks, the text and " |}", each headline as
    // two blanks, the text, two blanks and \x95, and the section closes with "| " even when it has
    // neither.
    std::string text;
};

void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.why; }

class Section : public ::testing::TestWithParam<SectionCase> {};

TEST_P(Section, HasItsForm) {
    // The recorder holds a pointer to the metrics and works on the link table, so both are
    // declared before it.
    const display::TextMetrics metrics = CountingMetrics();
    display::LinkTable links;
    display::LinkRecorder recorder(&metrics, links);
    FeedBuffer out;
    WriteSponsorSection(GetParam().caption, GetParam().list, out, recorder);
    EXPECT_EQ(out.Text(), GetParam().text) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Section,
    ::testing::Values(
        SectionCase{"caption and headlines", "Sponsored by us", "Visit us|www-page\nOur news|news-page",
                    "  Sponsored by us |}  Visit us  \x95  Our news  \x95| "},
        SectionCase{"headlines only", "", "A|u", "  A  \x95| "},
        SectionCase{"caption and no headlines", "X", "", "  X |}| "},
        SectionCase{"neither", "", "", "| "}));

TEST(SponsorSection, RecordsOneLinkPerHeadline) {
    const display::TextMetrics metrics = CountingMetrics();
    display::LinkTable links;
    display::LinkRecorder recorder(&metrics, links);
    FeedBuffer out;
    // False means that a headline has used up the topic start, which is why only the first link
    // carries topicStart below.
    EXPECT_FALSE(WriteSponsorSection("Sponsored by us", "Visit us|www-page\nOur news|news-page", out, recorder));
    ASSERT_EQ(links.LinkCount(), 2u);
    EXPECT_EQ(links[0].url, "www-page");
    EXPECT_EQ(links[1].url, "news-page");
    EXPECT_TRUE(links[0].topicStart);
    EXPECT_FALSE(links[1].topicStart);
    // Caption "  Sponsored by us " plus its space: 19; body bytes 2 px each, with the body's space.
    EXPECT_EQ(links[0].x, 19u + 2 * 14);
    // x includes the link's own headline. Each headline takes 13 bytes: 2 blanks, 8 characters, 2
    // blanks and \x95. Two of them and the body's space make 27, so x is 19 + 54 = 73; for the
    // first link it is 19 + 28 = 47.
    EXPECT_EQ(links[1].x, 19u + 2 * 27);
}

TEST(SponsorSection, WithoutHeadlinesTheTopicStartStays) {
    display::LinkTable links;
    // No metrics are given, as this test looks only at the returned flag and not at positions.
    display::LinkRecorder recorder(nullptr, links);
    FeedBuffer out;
    EXPECT_TRUE(WriteSponsorSection("X", "", out, recorder));
}

TEST(SponsorSection, AHugeListKeepsWholeHeadlinesAndItsClosingBar) {
    // Each line adds 29 bytes, so the loop stops after 3449 lines with 100021 bytes.
    std::string list;
    while (list.size() < 100000) list += "A sponsor headline|http://s/\n";
    display::LinkTable links;
    display::LinkRecorder recorder(nullptr, links);
    FeedBuffer out;
    WriteSponsorSection("Cap", list, out, recorder);
    EXPECT_LE(out.Size(), FeedBuffer::Limit);
    // A headline ends in \x95, so finding it right before the closing bar shows that the last
    // headline was not cut in the middle.
    EXPECT_EQ(out.Text().substr(out.Size() - 3), "\x95| ");
}

}  // namespace
}  // namespace kestrane::feed
