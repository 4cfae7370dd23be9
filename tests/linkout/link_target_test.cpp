// Which URL a click or an action code opens: the zones of the window, the action
// codes, the LinkTable walk, the sponsor's link, the search URL and the length rules.
#include "kestrane/linkout/link_target.h"

#include <gtest/gtest.h>

#include <climits>

#include "kestrane/build_settings.h"
#include "support/temp_dir.h"

namespace kestrane::linkout {
namespace {

using kestrane::testing::TempDir;

// Z is the client width less 65 and is the first column of the sponsor button. The columns 734,
// 735 and 736 in the zone cases depend on this value.
constexpr int32_t Width = 800;  // Z = 735

// The numbers are right edges, so the headlines cover P 0 to 99, 100 to 249 and 250 to 399. With
// the fixture's cycle width of 500, P 400 to 499 belongs to no headline.
display::LinkTable ThreeHeadlines() {
    display::LinkTable links;
    links.Append(100, "http://news.example/a", true);
    links.Append(250, "http://news.example/b", false);
    links.Append(400, "http://news.example/c", false);
    return links;
}

class LinkTargetTest : public ::testing::Test {
protected:
    // The separator at the end lets a test write an expected path as directory_ plus a file name.
    // directory_ is initialised from dir_, so dir_ has to stay declared before it.
    LinkTargetTest() : directory_(dir_.Path().string() + "/") {
        view_.clientWidth = Width;
        view_.cycleWidth = 500;
        view_.links = &links_;
    }
    // The view is read as it stands at each call, so a test can change one field and ask again.
    std::optional<std::string> Choose(int32_t x, int32_t y) {
        return ChooseUrl(x, y, view_, Endpoints::FromBuild(), platform::ProgramFiles::Beside(directory_));
    }

    TempDir dir_;
    std::string directory_;
    display::LinkTable links_ = ThreeHeadlines();
    OpenLinkView view_;
};

// An action code is a pair: -2, -3 and -4 have their own page only when y has the same value. With
// any other y, as for any other negative x, the lookup page opens.
TEST_F(LinkTargetTest, ZonesAndActionCodes) {
    const std::string help = directory_ + "ktrhelp.html";
    const std::string lookup(build::QuoteLookupUrl);
    const std::string personal(build::PersonalPageUrl);
    struct Case {
        int32_t x, y;
        std::string expected;
        const char* why;
    } cases[] = {
        {-2, -2, help, "help file beside the program"},
        {-3, -3, std::string(build::PartnerSiteUrl), "partner site"},
        {-4, -4, std::string(build::SignUpUrl), "sign-up page"},
        {-1, 0, lookup, "the Find... button"},
        {-2, -3, lookup, "help code with another y"},
        {-3, -2, lookup, "partner code with another y"},
        {-4, 7, lookup, "sign-up code with another y"},
        {INT32_MIN, INT32_MIN, lookup, "most negative code"},
        {Width - 1, 3, personal, "right end of the sponsor button"},
        {736, 3, personal, "first column of the sponsor zone, Z + 1"},
        {735, 3, personal, "the column Z belongs to the sponsor button"},
        {734, 3, "http://news.example/b", "Z - 1 is on the text: P = 734 - 11 + 0 = 723 wraps to 223"},
        {INT32_MAX, 0, personal, "far right"},
    };
    for (const Case& c : cases) EXPECT_EQ(Choose(c.x, c.y), c.expected) << c.why;
}

// A Z of -25 lies below all the action codes, so comparing x with Z first would take -2 for a
// click on the sponsor button. Negative x has to be handled before the zones.
TEST_F(LinkTargetTest, ActionCodesDoNotDependOnTheWindowWidth) {
    view_.clientWidth = 40;  // Z = -25: every column of the window is the sponsor button
    EXPECT_EQ(Choose(-2, -2), directory_ + "ktrhelp.html");
    EXPECT_EQ(Choose(-1, -1), std::string(build::QuoteLookupUrl));
    EXPECT_EQ(Choose(0, 0), std::string(build::PersonalPageUrl));
}

// The comparison is strict: x 110 gives P 99 and the first headline, x 111 gives P 100 and the
// second. P wraps only at the cycle's end, as 611 - 11 = 600 becomes 100, while x 5 gives P -6,
// which is not wrapped round to the end but finds nothing.
TEST_F(LinkTargetTest, WalkFindsTheHeadlineUnderThePoint) {
    // P = x - origin + ScrollOffset; the first entry whose right edge is greater than P.
    struct Case {
        int32_t x, origin, offset;
        std::optional<std::string> expected;
        const char* why;
    } cases[] = {
        {50, 11, 0, "http://news.example/a", "inside the first headline"},
        {110, 11, 0, "http://news.example/a", "one pixel before the first right edge"},
        {111, 11, 0, "http://news.example/b", "at the right edge: the next entry"},
        {100, 0, 0, "http://news.example/b", "at the right edge with the saver's origin 0"},
        {20, 11, 380, "http://news.example/c", "scrolled to the last headline"},
        {411, 11, 0, std::nullopt, "at the last right edge: past the last entry"},
        {500, 11, 0, std::nullopt, "between the last entry and the cycle's end"},
        {611, 11, 0, "http://news.example/b", "on the repetition after the cycle: P 600 is P 100"},
        {5, 11, 0, std::nullopt, "left of where the text begins"},
    };
    // Both fields are set for every row, so no row inherits a value from the one before.
    for (const Case& c : cases) {
        view_.textOrigin = c.origin;
        view_.scrollOffset = c.offset;
        EXPECT_EQ(Choose(c.x, 0), c.expected) << c.why;
    }
}

TEST_F(LinkTargetTest, NoUrlOnTheTextWithoutATableOrForAnEntryWithoutUrl) {
    view_.links = nullptr;
    EXPECT_EQ(Choose(50, 0), std::nullopt);
    display::LinkTable withEmpty;
    // The URL is one character too long, but the entry keeps its right edge of 100. The click at
    // 50 gives P 39 and lands on it, and the answer must be no URL rather than an empty one.
    withEmpty.Append(100, std::string(display::LinkTable::MaxUrlLength + 1, 'u'), false);  // kept without URL
    view_.links = &withEmpty;
    EXPECT_EQ(Choose(50, 0), std::nullopt);
}

// Two things are needed for the sponsor's link: the flag in the view and a URL in sponsor.ini. The
// file is read at each click, so every rewrite below shows in the next call.
TEST_F(LinkTargetTest, SponsorButtonOpensTheSponsorsLinkOnlyWhileItShows) {
    const std::string personal(build::PersonalPageUrl);
    EXPECT_EQ(Choose(Width - 10, 0), personal);
    view_.showingSponsor = true;
    EXPECT_EQ(Choose(Width - 10, 0), personal) << "no sponsor.ini";
    dir_.Write("sponsor.ini", "[Sponsor]\nURL=\n");
    EXPECT_EQ(Choose(Width - 10, 0), personal) << "sponsor without a link";
    // Section and key are found in lower case too.
    dir_.Write("sponsor.ini", "[sponsor]\nurl=http://sponsor.example/offer\n");
    EXPECT_EQ(Choose(Width - 10, 0), "http://sponsor.example/offer");
    // This URL has 223 characters and comes back cut to MaxSponsorUrl, unlike headline and search
    // URLs, which are opened whole.
    dir_.Write("sponsor.ini", "[Sponsor]\nURL=http://sponsor.example/" + std::string(200, 'x') + "\n");
    EXPECT_EQ(Choose(Width - 10, 0)->size(), MaxSponsorUrl);
    // The file still holds a link, so here the flag alone decides.
    view_.showingSponsor = false;
    EXPECT_EQ(Choose(Width - 10, 0), personal);
}

// The search needs both a visible box and text in it. Text left in a hidden box is ignored.
TEST_F(LinkTargetTest, SearchBoxTextTurnsTheSponsorButtonIntoASearch) {
    const std::string search = std::string(build::SearchHost) + "/bin/search?p=";
    view_.searchBoxShown = true;
    view_.searchText = "two words";
    EXPECT_EQ(Choose(Width - 10, 0), search + "two+words&a=i");
    view_.searchText.clear();
    EXPECT_EQ(Choose(Width - 10, 0), std::string(build::PersonalPageUrl)) << "empty box: the usual page";
    view_.searchText = "hidden";
    view_.searchBoxShown = false;
    EXPECT_EQ(Choose(Width - 10, 0), std::string(build::PersonalPageUrl)) << "box not shown";
}

TEST(SearchUrlTest, EncodesWhatWouldChangeTheQueryAndEveryByteBeyondAscii) {
    struct Case {
        std::string words, expected;
        const char* why;
    } cases[] = {
        {"two words", "two+words", "space becomes plus"},
        {"AT&T", "AT%26T", "ampersand would start a new key"},
        {"a+b=c#d%e", "a%2Bb%3Dc%23d%25e", "plus, equals, hash, percent"},
        {"caf\xC3\xA9", "caf%C3%A9", "a UTF-8 letter is sent as its bytes, encoded"},
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0",
         "a Cyrillic word arrives whole"},
        {"ab\tc", "ab", "control byte ends the words"},
        {"\n", "", "nothing before the cut"},
        {"q?x/y'\"", "q?x/y'\"", "the rest is not encoded"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchUrl("http://s.example", c.words), "http://s.example/bin/search?p=" + c.expected + "&a=i") << c.why;
}

TEST_F(LinkTargetTest, UrlsLongerThan199CharactersAreOpenedWholeUpToTheBound) {
    display::LinkTable longLink;
    // The host part with its slash is 20 characters, so the link is exactly MaxUrlLength long, the
    // longest a table entry keeps.
    const std::string link = "http://news.example/" + std::string(display::LinkTable::MaxUrlLength - 20, 'p');
    longLink.Append(100, link, false);
    view_.links = &longLink;
    EXPECT_EQ(Choose(50, 0), link) << "a 399-character headline URL is not cut";

    view_.searchBoxShown = true;
    view_.searchText = std::string(300, '&');  // read as 255 characters, each encoded to 3
    const std::optional<std::string> search = Choose(Width - 10, 0);
    ASSERT_TRUE(search);
    EXPECT_EQ(*search, SearchUrl(build::SearchHost, std::string(MaxSearchText, '&')));
    // 14 is the length of "/bin/search?p=" and 4 that of "&a=i". With 255 characters of three
    // bytes each, that is 783 after the host.
    EXPECT_EQ(search->size(), build::SearchHost.size() + 14 + 3 * MaxSearchText + 4);

    // The directory alone is already two characters over the bound. The search text is still set
    // in the view, but the action code is decided before the sponsor zone.
    const std::string deep = "/" + std::string(MaxOpenedUrlLength, 'd') + "/";
    EXPECT_EQ(ChooseUrl(-2, -2, view_, Endpoints::FromBuild(), platform::ProgramFiles::Beside(deep)), std::nullopt)
        << "a help path beyond the bound opens nothing rather than a cut path";
}

TEST(PercentEncodeIriTest, BytesBeyondAsciiAreEncodedAndTheRestKept) {
    struct Case {
        std::string iri, uri;
        const char* why;
    } cases[] = {
        {"http://a.example/x?y=1#z", "http://a.example/x?y=1#z", "an ASCII URL is kept as it is"},
        {"http://ru.example/\xD0\xBC\xD0\xB8\xD1\x80", "http://ru.example/%D0%BC%D0%B8%D1%80", "a Cyrillic path"},
        {"http://jp.example/?q=\xE6\x9D\xB1%20", "http://jp.example/?q=%E6%9D%B1%20", "existing escapes stay"},
    };
    for (const Case& c : cases) EXPECT_EQ(PercentEncodeIri(c.iri), c.uri) << c.why;
}

TEST_F(LinkTargetTest, AHeadlineIriIsOpenedPercentEncoded) {
    display::LinkTable iris;
    iris.Append(100, "http://he.example/\xD7\xA9", false);
    view_.links = &iris;
    EXPECT_EQ(Choose(50, 0), "http://he.example/%D7%A9");
}

}  // namespace
}  // namespace kestrane::linkout
