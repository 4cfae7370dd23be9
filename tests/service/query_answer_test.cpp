// Content queries as the ticker builds them, and the answers built from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/answers/content_query.h"

namespace kestrane::service {
namespace {

// Checks how a content query is read into a ContentSelection and which bytes an answer built from
// one holds. Queries pass through ParseQueryString and then ParseContentSelection, which gives a
// selection or a QueryError; FormatContentSelection goes the other way. The answer tests pair a
// selection with a hand-made ContentSnapshot and compare what BuildAnswer returns, so no network
// or cache takes part. A snapshot that has stories goes through PrepareHeadlines before
// BuildAnswer reads it.
ContentSelection Parse(std::string_view query) {
    auto parsed = ParseContentSelection(ParseQueryString(query));
    // The streamed message is evaluated only when the expectation fails, and just then the variant
    // holds the QueryError that std::get asks for. The caller goes on with an empty selection.
    EXPECT_TRUE(std::holds_alternative<ContentSelection>(parsed))
        << query << ": " << std::get<QueryError>(parsed).message;
    return std::holds_alternative<ContentSelection>(parsed) ? std::get<ContentSelection>(parsed) : ContentSelection{};
}

TEST(ContentQuery, ReadsTheTickersFirstRunQuery) {
    ContentSelection selection =
        Parse("stocks=^DJI,^SPC,^IXIC,^XAM,IBM,INTC,MSFT&weather=f,JFK,SFO,LAX&news=10,rt,rb,rc,");
    EXPECT_EQ(selection, FirstRunSelection());
}

TEST(ContentQuery, ReadsTheOtherForms) {
    EXPECT_EQ(Parse("news=10,").topics.size(), 0u) << "every content setting off";
    ContentSelection celsius = Parse("weather=c,egll,KJFK&news=3,rw,re");
    EXPECT_EQ(celsius.unit, TemperatureUnit::Celsius);
    EXPECT_EQ(celsius.airports, (std::vector<std::string>{"EGLL", "KJFK"}));
    EXPECT_EQ(celsius.topics, (std::vector<std::string>{"rw", "re"}));
    // 99 is brought down to the maximum, but 1000 is refused among the malformed queries below, so
    // not every large number is clamped.
    EXPECT_EQ(Parse("news=99,rt").stories, MaxStoriesPerTopic) << "more stories than kept: the most";
    EXPECT_EQ(Parse("news=4,rt,rt,rb").topics, (std::vector<std::string>{"rt", "rb"})) << "a repeat counts once";
    EXPECT_EQ(Parse("news=4,rt&lang=en").stories, 4) << "unknown keys are ignored";
    EXPECT_EQ(Parse("stocks=%5EDJI&news=1,").symbols[0], "^DJI") << "percent-encoded";
}

// Lists are cut at commas only and trimmed, so a class share keeps its one space.
TEST(ContentQuery, SymbolsWithASpaceStayWhole) {
    struct Case { const char* query; std::vector<std::string> symbols; const char* why; };
    const Case cases[] = {
        {"stocks=IBM,BRK%20B&news=1,", {"IBM", "BRK B"}, "as the ticker sends it"},
        {"stocks=brk+b,BF%20B&news=1,", {"BRK B", "BF B"}, "a + is a space too"},
        {"stocks=%20IBM%20,%20RDS%20A%20,,MSFT&news=1,", {"IBM", "RDS A", "MSFT"}, "trimmed, empty items dropped"},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.query).symbols, c.symbols) << c.why;
}

TEST(ContentQuery, RejectsMalformedQueries) {
    struct Case {
        const char* query;
        const char* message_part;
    };
    const Case cases[] = {
        {"", "no stocks="},
        {"lang=en", "no stocks="},
        {"news=", "number of stories"},
        {"news=ten,rt", "number of stories"},
        {"news=1000,rt", "number of stories"},
        {"news=-1,rt", "number of stories"},
        {"news=5,rx", "unknown topic: rx"},
        {"weather=k,JFK&news=1,", "unit f or c"},
        {"weather=&news=1,", "unit f or c"},
        {"weather=f,JF&news=1,", "not an airport code: JF"},
        {"weather=f,J<K&news=1,", "not an airport code"},
        {"stocks=IB<M&news=1,", "not a symbol: IB<M"},
        {"stocks=ABCDEFGHIJKLM&news=1,", "not a symbol"},
        {"stocks=BRK%20%20B&news=1,", "not a symbol: BRK??B"},
        {"stocks=A%20B%20C&news=1,", "not a symbol: A?B?C"},
        {"news=1,&news=2,", "given twice"},
    };
    for (const Case& c : cases) {
        auto parsed = ParseContentSelection(ParseQueryString(c.query));
        ASSERT_TRUE(std::holds_alternative<QueryError>(parsed)) << c.query;
        EXPECT_NE(std::get<QueryError>(parsed).message.find(c.message_part), std::string::npos)
            << c.query << " gave " << std::get<QueryError>(parsed).message;
    }
    std::string many = "stocks=";
    // The loop runs from 0 to 50 inclusive, which makes 51 symbols, S0 to S50. Only that an error
    // comes back is checked, not which one.
    for (int i = 0; i <= 50; ++i) many += "S" + std::to_string(i) + ",";
    EXPECT_TRUE(std::holds_alternative<QueryError>(ParseContentSelection(ParseQueryString(many))));
}

TEST(ContentQuery, FormatsASelectionBackToItsQuery) {
    ContentSelection selection = FirstRunSelection();
    // The formatter ends each list with a comma, where the ticker's own first-run query does so
    // only for news; both forms parse to the same selection.
    EXPECT_EQ(FormatContentSelection(selection),
              "stocks=^DJI,^SPC,^IXIC,^XAM,IBM,INTC,MSFT,&weather=f,JFK,SFO,LAX,&news=10,rt,rb,rc,");
    EXPECT_EQ(Parse(FormatContentSelection(selection)), selection);
}

// The story with the javascript: link stands second, so a limit of two shows whether a dropped
// story uses up a place.
ContentSnapshot SmallSnapshot() {
    ContentSnapshot snapshot;
    snapshot.quotes["MSFT"] = {"MSFT", 95.5, 0.25, {}};
    snapshot.quotes["IBM"] = {"IBM", 120, -0.375, {}};
    snapshot.quotes["XAM"] = {"XAM", 10, 0.001, {}};
    snapshot.weather["KJFK"] = {"KJFK", 10, Wind{270, 10, 0}, "Clear", {}};
    snapshot.storiesByTopic["rt"] = {
        {"Headline one", "https://a.example/1"},
        {"Bad link", "javascript:alert(1)"},
        {"Headline &amp; two", "http://a.example/2"},
        {"Headline three", "https://a.example/3"},
    };
    snapshot.storiesByTopic["rc"] = {{"Chip news", "https://a.example/c"}};
    PrepareHeadlines(snapshot);
    return snapshot;
}

TEST(AnswerBuilder, LaysOutQuotesWeatherAndTopics) {
    ContentSelection selection;
    selection.symbols = {"MSFT", "IBM", "XAM", "NONE"};
    selection.weather = true;
    selection.airports = {"JFK", "ZZZ"};
    selection.stories = 2;
    selection.topics = {"rt", "rc"};
    // The literals are split where a hex escape would swallow the next character: \x051 would be
    // one escape, as 1 is a hex digit. 10 degrees become 10 * 9 / 5 + 32 = 50 F. With two stories
    // asked for, the bad link takes no place and Headline three is past the limit.
    EXPECT_EQ(BuildAnswer(selection, SmallSnapshot()),
              "\x0Eqt\x02"
              "\x05" "1\x0BMSFT\x05" "2\x0B" "95.50 +0.25"
              "\x05" "1\x0BIBM\x05" "2\x0B" "120.00 -0.38"
              "\x05" "1\x0BXAM\x05" "2\x0B" "10.00 0.00"
              "\x05" "1\x0BNONE\x05" "2\x0Bnot found"
              "\x0Ewt\x04" "11\x05" "1\x0BJFK:\x05" "2\x0B" "50 F, Clear, wind W 12 mph"
              "\x0Ewt\x04" "11\x05" "1\x0BZZZ:\x05" "2\x0Bnot available"
              "\x0Ert\x04" "11\x05" "1\x0BUS News:"
              "\x05" "2\x0BHeadline one\x0Dhttps://a.example/1\x0A"
              "\x05" "2\x0BHeadline &amp; two\x0Dhttp://a.example/2\x0A"
              "\x0Erc\x02\x05" "1\x0BTechnology:"
              "\x05" "2\x0B" "Chip news\x0Dhttps://a.example/c\x0A");
}

// Cuts at 63 characters, since snprintf keeps the text within the 64-byte buffer. A price of
// 9.995e59 just fits, with 60 digits, the point and two decimals; the largest double has 309
// digits, and BuildAnswer must cut it at the same place.
std::string Printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST(AnswerBuilder, WritesPricesAndChangesAsPrintfDoes) {
    const double huge = std::numeric_limits<double>::max();
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> cases[] = {
        {95.5, 0.25},       {0.125, 0.125},     {2.675, -2.675},  {0.005, 0.005},      {-0.001, -0.004},
        {-12.5, -0.0},      {1e15 + 0.5, 1.5},  {123456.785, 7},  {4.35, 0.015},       {1e-300, -1e-300},
        {1e20, 1e20},       {9.995e59, 1e59},   {1e61, -1e62},    {huge, -huge},       {0, infinity},
        {nan, -infinity},   {7, nan},           {7, -nan},
    };
    for (const auto& [price, change] : cases) {
        ContentSnapshot snapshot;
        snapshot.quotes["Q"] = {"Q", price, change, {}};
        ContentSelection selection;
        selection.symbols = {"Q"};
        // The change is rounded half away from zero before printing, the price by printf alone.
        // For 0.125 and 0.125 that gives "0.12 +0.13", as round(12.5) is 13 while printf takes the
        // exact tie to the even digit. A change of -0.004 becomes -0, which equals 0 and prints
        // without a sign. For -huge the product overflows, so the change reads -inf.
        double shown_change = std::round(change * 100) / 100;
        std::string text = Printed("%.2f", price) + " " + (shown_change == 0 ? "0.00" : Printed("%+.2f", shown_change));
        EXPECT_EQ(BuildAnswer(selection, snapshot), "\x0Eqt\x02\x05" "1\x0BQ\x05" "2\x0B" + text)
            << price << " " << change;
    }
}

TEST(AnswerBuilder, KeepsTheTickersLimits) {
    ContentSnapshot snapshot;
    for (std::string_view topic : NewsTopics) {
        auto& stories = snapshot.storiesByTopic[std::string(topic)];
        for (int i = 0; i < 50; ++i)
            stories.push_back({std::string(300, 'x') + " word", "https://a.example/" + std::to_string(i)});
    }
    // This link is 18 + 390 = 408 characters long. Its story stands first, so it would open the
    // topic if it were kept; it is left out whole, not shortened.
    snapshot.storiesByTopic["rt"].insert(snapshot.storiesByTopic["rt"].begin(),
                                           {"Too long a link", "https://a.example/" + std::string(390, 'y')});
    PrepareHeadlines(snapshot);
    ContentSelection selection;
    selection.stories = 20;
    selection.topics.assign(std::begin(NewsTopics), std::end(NewsTopics));
    std::string answer = BuildAnswer(selection, snapshot);
    EXPECT_LT(answer.size(), MaxTickerTextBytes + 2000);
    EXPECT_EQ(answer.find("Too long"), std::string::npos);
    std::size_t longest = 0, run = 0;
    for (char c : answer) {
        // Control bytes end a run, so the texts and links around them are measured apart. Bytes
        // from 0x80 up end it too, whether char is signed or not.
        run = (c >= 0x20 && c < 0x7F) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, MaxLinkLength) << "no item text or URL is longer than the ticker keeps";
    EXPECT_NE(answer.find("\x0E" "re"), std::string::npos) << "every topic keeps its section";
}

TEST(AnswerBuilder, AsksAClientThatIsNotLoggedInToLogInAgain) {
    std::string answer = BuildLoginNeededAnswer("http://127.0.0.1:8421/ktr/");
    EXPECT_NE(answer.find("Please restart"), std::string::npos);
    // A login that works is answered with "OK", so this answer must not contain those letters
    // anywhere.
    EXPECT_EQ(answer.find("OK"), std::string::npos);
    EXPECT_TRUE(answer.ends_with("\x0Dhttp://127.0.0.1:8421/ktr/\x0A"));
}

TEST(AcceptsUtf8, NamesUtf8WithAWeightAboveZero) {
    struct Case {
        const char* header;
        bool utf8;
    } cases[] = {
        {"utf-8", true},           {"UTF-8", true},          {"iso-8859-1, utf-8;q=0.7", true},
        {" utf-8 ; q=1", true},    {"utf-8;q=0", false},     {"utf-8;q=0.00", false},
        {"", false},               {"iso-8859-1", false},    {"utf-88", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AcceptsUtf8(c.header), c.utf8) << c.header;
}

}  // namespace
}  // namespace kestrane::service
