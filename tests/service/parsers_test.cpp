// The source parsers on small fixture files: RSS 2.0, RSS 1.0, Atom, CSV quotes
// and METAR reports.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kestrane/service/answers/weather_text.h"
#include "kestrane/service/sources/feed_parser.h"
#include "kestrane/service/sources/metar_parser.h"
#include "kestrane/service/sources/quote_parser.h"

namespace kestrane::service {
namespace {

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(SERVICE_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(NewsFeed, ReadsRssItemsWithTitleAndLink) {
    auto stories = ParseNewsFeed(Fixture("rss2.xml"));
    ASSERT_TRUE(stories);
    ASSERT_EQ(stories->size(), 3u) << "items without a link or a title are left out";
    EXPECT_EQ((*stories)[0].title, "Plain headline");
    EXPECT_EQ((*stories)[0].link, "https://feed.example.org/1");
    EXPECT_EQ((*stories)[1].title, "Tom &amp; Jerry \xE2\x80\x9Creturn\xE2\x80\x9D") << "XML entities only";
    EXPECT_EQ((*stories)[2].title, "Caf&eacute; <opens> | early");
    EXPECT_EQ((*stories)[2].link, "https://feed.example.org/3") << "a permalink guid stands in for <link>";
}

TEST(NewsFeed, ReadsAtomAlternateLinks) {
    auto stories = ParseNewsFeed(Fixture("atom.xml"));
    ASSERT_TRUE(stories);
    ASSERT_EQ(stories->size(), 2u);
    EXPECT_EQ((*stories)[0].title, "Z\xC3\xBCrich wins &lt;prize&gt;");
    EXPECT_EQ((*stories)[0].link, "https://atom.example.org/1");
    EXPECT_EQ((*stories)[1].link, "https://atom.example.org/2");
}

TEST(NewsFeed, ReadsRss1InItsDeclaredEncoding) {
    auto stories = ParseNewsFeed(Fixture("rss1.xml"));
    ASSERT_TRUE(stories);
    ASSERT_EQ(stories->size(), 1u);
    EXPECT_EQ((*stories)[0].title, "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e day");
}

TEST(NewsFeed, RejectsWhatIsNotXml) {
    EXPECT_FALSE(ParseNewsFeed("<html><body>Oops</body>"));
    EXPECT_FALSE(ParseNewsFeed(""));
    auto with_external_entity = ParseNewsFeed(
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><rss><item>"
        "<title>T&x;</title><link>http://a</link></item></rss>");
    ASSERT_TRUE(with_external_entity);
    ASSERT_EQ(with_external_entity->size(), 1u);
    EXPECT_EQ((*with_external_entity)[0].title, "T") << "an external entity is never loaded";
}

TEST(QuotesCsv, ReadsSymbolPriceAndChange) {
    std::vector<Quote> quotes = ParseQuotesCsv(Fixture("quotes.csv"));
    ASSERT_EQ(quotes.size(), 5u) << "header, comment, bad symbol, bad number and short line skipped";
    EXPECT_EQ(quotes[0].symbol, "IBM");
    EXPECT_DOUBLE_EQ(quotes[0].change, -1.12);
    EXPECT_EQ(quotes[1].symbol, "MSFT") << "upper-cased and trimmed";
    EXPECT_DOUBLE_EQ(quotes[1].price, 401.02);
    EXPECT_DOUBLE_EQ(quotes[2].change, 112.35);
    EXPECT_DOUBLE_EQ(quotes[3].price, 172.00) << "a later line for IBM follows; the cache keeps the last";
    EXPECT_EQ(quotes[4].symbol, "BRK B") << "a class share keeps its one space";
}

TEST(QuoteSymbol, OneInnerSpaceAtMost) {
    struct Case { const char* symbol; bool ok; };
    const Case cases[] = {{"BRK B", true},  {"BF.B", true},   {"^DJI", true},        {"RDS-A", true},
                          {" BRK", false},  {"BRK ", false},  {"BRK  B", false},     {"A B C", false},
                          {"", false},      {"IB<M", false},  {"ABCDEFGHIJKLM", false}};
    for (const Case& c : cases) EXPECT_EQ(IsQuoteSymbol(c.symbol), c.ok) << "\"" << c.symbol << "\"";
}

TEST(QuotesCsv, QuotedFieldsMayHoldCommasAndDigitGroups) {
    struct Case {
        const char* line;
        bool read;
        double price, change;
        const char* why;
    };
    const Case cases[] = {
        {"IBM,\"1,234.50\",-1.00", true, 1234.50, -1.00, "a quoted price with a thousands comma"},
        {"\"IBM\",\"171.48\",\"+3.18\"", true, 171.48, 3.18, "every field quoted"},
        {"^DJI,\"38,215.40\",\"-1,112.35\"", true, 38215.40, -1112.35, "grouped and signed"},
        {"IBM,\"1,2345.50\",-1", false, 0, 0, "commas not between groups of three"},
        {"IBM,\"12,34\",-1", false, 0, 0, "a decimal comma is no grouping"},
    };
    for (const Case& c : cases) {
        std::vector<Quote> quotes = ParseQuotesCsv(std::string("Symbol,Price,Change\n") + c.line + "\n");
        ASSERT_EQ(quotes.size(), c.read ? 1u : 0u) << c.why;
        if (!c.read) continue;
        EXPECT_DOUBLE_EQ(quotes[0].price, c.price) << c.why;
        EXPECT_DOUBLE_EQ(quotes[0].change, c.change) << c.why;
    }
}

TEST(Metar, ReadsTemperatureWindAndConditions) {
    std::vector<WeatherReport> reports = ParseMetarReports(Fixture("metar.txt"));
    ASSERT_EQ(reports.size(), 5u);

    const WeatherReport& jfk = reports[0];
    EXPECT_EQ(jfk.station, "KJFK");
    EXPECT_EQ(jfk.temperatureCelsius, -2);
    ASSERT_TRUE(jfk.wind);
    EXPECT_EQ(jfk.wind->directionDegrees, 310);
    EXPECT_EQ(jfk.wind->speedKnots, 12);
    EXPECT_EQ(jfk.wind->gustKnots, 20);
    EXPECT_EQ(jfk.conditions, "Light rain") << "weather wins over clouds";

    EXPECT_EQ(reports[1].conditions, "Clear");
    EXPECT_EQ(reports[1].wind->speedKnots, 0);

    const WeatherReport& heathrow = reports[2];
    EXPECT_EQ(heathrow.wind->speedKnots, 16) << "8 m/s in knots";
    EXPECT_EQ(heathrow.temperatureCelsius, 9) << "missing dew point";
    EXPECT_EQ(heathrow.conditions, "Showers nearby") << "the TEMPO forecast is not the observation";

    EXPECT_EQ(reports[3].wind->directionDegrees, -1);
    EXPECT_EQ(reports[3].conditions, "Thunderstorm with heavy rain, Fog") << "1/2SM is no temperature";
    EXPECT_EQ(reports[3].temperatureCelsius, -6);

    EXPECT_FALSE(reports[4].wind) << "///// is no wind";
    EXPECT_EQ(reports[4].conditions, "Mist");
}

TEST(Metar, FormatsInTheRequestedUnit) {
    WeatherReport report{"KJFK", -2, Wind{310, 12, 20}, "Light rain", {}};
    EXPECT_EQ(FormatWeather(report, TemperatureUnit::Fahrenheit), "28 F, Light rain, wind NW 14 mph, gusts 23 mph");
    EXPECT_EQ(FormatWeather(report, TemperatureUnit::Celsius), "-2 C, Light rain, wind NW 22 km/h, gusts 37 km/h");
    EXPECT_EQ(FormatWeather({"KLAX", 14, Wind{0, 0, 0}, "Clear", {}}, TemperatureUnit::Fahrenheit),
              "57 F, Clear, wind calm");
    EXPECT_EQ(FormatWeather({"XXXX", std::nullopt, std::nullopt, "", {}}, TemperatureUnit::Celsius), "no data");
}

TEST(Metar, RejectsLinesThatAreNoReport) {
    EXPECT_FALSE(ParseMetar("2026/12/19 02:51"));
    EXPECT_FALSE(ParseMetar("KJFK 31012KT"));
    EXPECT_FALSE(ParseMetar(""));
}

}  // namespace
}  // namespace kestrane::service
