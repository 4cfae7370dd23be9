// The content query and the login encoding, as tables.
#include "kestrane/feed/feed_request.h"

#include <gtest/gtest.h>

namespace kestrane::feed {
namespace {

// Checks the functions that turn settings into request strings: the content URL, the login URL
// with its value encoding, and the headers. The content rows start from FirstRunSettings or from
// default settings, and With changes a copy inside the row, so rows share no state. Each row then
// compares the whole URL, which fixes the order of the parts and their commas as well as their
// values.
FeedRequestSettings FirstRunSettings() {
    FeedRequestSettings s;
    s.stockQuotes = true;
    s.weather = true;
    s.temperatureSystem = 1;
    s.storiesPerTopic = 10;
    s.usHeadlines = s.businessHeadlines = s.technologyHeadlines = true;
    s.stockSymbols = "^DJI+^SPC+^IXIC+^XAM+IBM+INTC+MSFT";
    return s;
}

// The first three inputs are the arguments of ContentUrl: airports travel beside the settings, not
// in them.
struct QueryCase {
    const char* why;
    std::string base;
    FeedRequestSettings settings;
    std::string airports;
    std::string url;
};

// Takes the settings by value, so the caller's copy is untouched. The change is a plain function
// pointer, to which a lambda converts only when it captures nothing.
FeedRequestSettings With(FeedRequestSettings s, void (*change)(FeedRequestSettings&)) {
    change(s);
    return s;
}

// Names a failing row by its reason; it must stay in the namespace of QueryCase for GoogleTest to
// find it.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.why; }

class ContentQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(ContentQuery, IsBuiltFromTheSettings) {
    const QueryCase& c = GetParam();
    EXPECT_EQ(ContentUrl(c.base, c.settings, c.airports), c.url) << c.why;
}

// Each topic code brings a comma after it except "re", the last. So the first-run row ends in
// "rc,", a query without topics ends in "10,", and the row with every topic ends without one.
INSTANTIATE_TEST_SUITE_P(
    Table, ContentQuery,
    ::testing::Values(
        QueryCase{"the first-run settings", "http://h/ktr/update", FirstRunSettings(), "JFK,SFO,LAX",
                  "http://h/ktr/update"
                  "?stocks=^DJI,^SPC,^IXIC,^XAM,IBM,INTC,MSFT&weather=f,JFK,SFO,LAX&news=10,rt,rb,rc,"},
        QueryCase{"the personal page chooses: no query at all", "http://h/ktr/update",
                  With(FirstRunSettings(), [](FeedRequestSettings& s) { s.useMyOrvia = true; }), "JFK",
                  "http://h/ktr/update"},
        QueryCase{"every content setting off still sends news=", "http://h/u", FeedRequestSettings{}, "",
                  "http://h/u?news=10,"},
        QueryCase{"a + anywhere before the symbols becomes , too", "http://h/a+b",
                  With(FeedRequestSettings{},
                       [](FeedRequestSettings& s) {
                           // The + in the base changes along with the one between the symbols,
                           // while the Celsius row keeps the + of its airports.
                           s.stockQuotes = true;
                           s.stockSymbols = "IBM+MSFT";
                       }),
                  "", "http://h/a,b?stocks=IBM,MSFT&news=10,"},
        QueryCase{"Celsius, and a + in the airports is kept", "http://h/u",
                  With(FeedRequestSettings{},
                       [](FeedRequestSettings& s) {
                           s.weather = true;
                           // 0 asks for "c"; the first-run settings hold 1 and ask for "f".
                           s.temperatureSystem = 0;
                           s.storiesPerTopic = 3;
                       }),
                  "A+B", "http://h/u?weather=c,A+B&news=3,"},
        QueryCase{"every topic, in order, the last without comma", "http://h/u",
                  With(FeedRequestSettings{},
                       [](FeedRequestSettings& s) {
                           s.usHeadlines = s.worldHeadlines = s.businessHeadlines = s.politicsHeadlines = true;
                           s.technologyHeadlines = s.sportsHeadlines = s.entertainmentHeadlines = true;
                       }),
                  "", "http://h/u?news=10,rt,rw,rb,rp,rc,rs,re"}));

struct EncodingCase {
    std::string value;
    std::string encoded;
};

// Prints the encoded form, which is plain ASCII, while a value may hold a zero or a byte such as
// 0xE9.
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.encoded; }

class LoginEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(LoginEncoding, EncodesByteByByte) { EXPECT_EQ(EncodeLoginValue(GetParam().value), GetParam().encoded); }

// Letters, digits and + pass through, a space becomes +, and the other bytes tried here become %
// with two upper-case hex digits, even the dot. A + and a space therefore encode alike. The row
// with a zero passes its length, since a plain literal would end at that byte.
INSTANTIATE_TEST_SUITE_P(Table, LoginEncoding,
                         ::testing::Values(EncodingCase{"john+doe", "john+doe"},  // held with "+" for the space
                                           EncodingCase{"a b", "a+b"}, EncodingCase{"AZaz09", "AZaz09"},
                                           EncodingCase{"me@x.org", "me%40x%2Eorg"},
                                           EncodingCase{"\xE9t\xE9", "%E9t%E9"},
                                           EncodingCase{std::string("\0\x7F", 2), "%00%7F"}, EncodingCase{"", ""}));

// The base already ends in "login=", so the user follows directly. The & of the password must be
// encoded, or it would end the passwd parameter early.
TEST(LoginUrl, JoinsBaseUserAndPassword) {
    EXPECT_EQ(LoginUrl("http://h/bin/ktrlogin?login=", "john+doe", "p&w"),
              "http://h/bin/ktrlogin?login=john+doe&passwd=p%26w");
}

// The flag changes the product name alone. The text ends in an empty line, which closes a header
// block in HTTP.
TEST(ContentHeaders, FollowTheBranding) {
    EXPECT_EQ(ContentHeaders(true), "User-Agent: OVT Ticker V1.0 B5.1\r\n\r\n");
    EXPECT_EQ(ContentHeaders(false), "User-Agent: KTR Ticker V1.0 B5.1\r\n\r\n");
}

}  // namespace
}  // namespace kestrane::feed
