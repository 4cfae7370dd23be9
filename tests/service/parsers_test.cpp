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

// Runs the feed, quote and weather parsers on fixture files or inline strings and compares the
// values they return, so no test needs a network. Feed input goes through ParseNewsFeed, either
// directly or by way of a helper that keeps just the stories; titles, links, dates and feed
// discovery are also tested alone through their own functions. Table tests print the case's name,
// input or reason on failure. Sizes and optionals are mostly checked with ASSERT before they are
// indexed or dereferenced, which ends the test early. A fixture that can't be opened reads as an
// empty string, so it shows up as a failed parse or count.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(SERVICE_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stories of a feed, or nullopt when it is none.
std::optional<std::vector<Story>> Stories(std::string_view bytes, std::string_view url = {}) {
    // With the default empty url there is no base to resolve against, so tests that call this
    // without one need absolute links in their input.
    auto feed = ParseNewsFeed(bytes, url);
    if (!feed) return std::nullopt;
    return feed->stories;
}

TEST(NewsFeed, ReadsRssItemsWithTitleAndLink) {
    auto stories = Stories(Fixture("rss2.xml"));
    ASSERT_TRUE(stories);
    ASSERT_EQ(stories->size(), 3u) << "items without a link or a title are left out";
    EXPECT_EQ((*stories)[0].title, "Plain headline");
    EXPECT_EQ((*stories)[0].link, "https://feed.example.org/1");
    EXPECT_EQ((*stories)[1].title, "Tom &amp; Jerry \xE2\x80\x9Creturn\xE2\x80\x9D") << "XML entities only";
    EXPECT_EQ((*stories)[2].title, "Caf&eacute; <opens> | early");
    EXPECT_EQ((*stories)[2].link, "https://feed.example.org/3") << "a permalink guid stands in for <link>";
}

TEST(NewsFeed, ReadsAtomAlternateLinks) {
    auto stories = Stories(Fixture("atom.xml"));
    ASSERT_TRUE(stories);
    ASSERT_EQ(stories->size(), 2u);
    // C3 BC is the UTF-8 form of u with umlaut. The escaped brackets stay escaped in the title, so
    // a later decoding step shows them as text and markup stripping does not take them for a tag.
    EXPECT_EQ((*stories)[0].title, "Z\xC3\xBCrich wins &lt;prize&gt;");
    EXPECT_EQ((*stories)[0].link, "https://atom.example.org/1");
    EXPECT_EQ((*stories)[1].link, "https://atom.example.org/2");
}

TEST(NewsFeed, ReadsRss1InItsDeclaredEncoding) {
    auto stories = Stories(Fixture("rss1.xml"));
    ASSERT_TRUE(stories);
    ASSERT_EQ(stories->size(), 1u);
    // The expected bytes are UTF-8 whatever encoding the feed declares. The literal is split
    // before "e day" because e is a hex digit: unsplit, the compiler would read \xA9e as one
    // escape.
    EXPECT_EQ((*stories)[0].title, "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e day");
}

TEST(NewsFeed, RejectsWhatIsNotXml) {
    // Unclosed html makes this malformed as XML, and empty input has no root element; both give
    // nullopt, not a feed with zero stories.
    EXPECT_FALSE(Stories("<html><body>Oops</body>"));
    EXPECT_FALSE(Stories(""));
    // The reference to x contributes no text, yet the item survives: "T&x;" becomes "T". Failing
    // the whole feed or reading the named file would both break this test.
    auto with_external_entity = Stories(
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><rss><item>"
        "<title>T&x;</title><link>http://a</link></item></rss>");
    ASSERT_TRUE(with_external_entity);
    ASSERT_EQ(with_external_entity->size(), 1u);
    EXPECT_EQ((*with_external_entity)[0].title, "T") << "an external entity is never loaded";
}

TEST(NewsFeed, ReadsEveryShapeWithAbsoluteLinksIdsAndDates) {
    // The expected story is listed as title, link, id and publication time, the last in Unix
    // seconds or nullopt when the item has no date.
    struct Case {
        const char* name;
        std::string bytes;
        Story first;
        std::string feedTitle;
    };
    // Each input yields one story. In the Atom case the bases nest: "posts/" under /blog/ gives
    // /blog/posts/, and "../c.html" then gives /blog/c.html; the enclosure link is passed over,
    // and a link without rel counts as the alternate. The 1.1 JSON feed starts with a byte order
    // mark, its numeric id 7 becomes the text "7", and the untitled item and the bare 5 are
    // dropped. 23:00 at +01:00 is 22:00 UTC, hence 1798754400.
    const Case cases[] = {
        {"RSS 0.91", "<rss version=\"0.91\"><channel><title>Old</title><item><title>Old news</title>"
                     "<link>/old/1</link></item></channel></rss>",
         {"Old news", "https://feed.example/old/1", "", std::nullopt}, "Old"},
        {"RSS 2.0", "<rss version=\"2.0\"><channel><title>T &amp; Co</title><item><title>A</title>"
                    "<guid>tag:x,1</guid><link>a.html</link><pubDate>Thu, 31 Dec 2026 23:00:00 GMT</pubDate>"
                    "</item></channel></rss>",
         {"A", "https://feed.example/news/a.html", "tag:x,1", 1798758000}, "T & Co"},
        {"RSS 1.0", "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                    "xmlns=\"http://purl.org/rss/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                    "<channel rdf:about=\"https://r.example/\"><title>R</title></channel>"
                    "<item rdf:about=\"https://r.example/1\"><title>B</title><link>https://r.example/1</link>"
                    "<dc:date>2026-12-31T23:00:00+01:00</dc:date></item></rdf:RDF>",
         {"B", "https://r.example/1", "https://r.example/1", 1798754400}, "R"},
        {"Atom with xml:base", "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"https://a.example/blog/\">"
                               "<title type=\"html\">&lt;b&gt;Blog&lt;/b&gt;</title>"
                               "<entry xml:base=\"posts/\"><title type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
                               "<em>C</em> day</div></title><id>urn:c</id><link rel=\"enclosure\" href=\"c.mp3\"/>"
                               "<link href=\"../c.html\"/><updated>2026-12-31T22:00:00Z</updated></entry></feed>",
         {"C day", "https://a.example/blog/c.html", "urn:c", 1798754400}, "Blog"},
        {"JSON Feed 1.1", "\xEF\xBB\xBF{\"version\": \"https://jsonfeed.org/version/1.1\", \"title\": \"J\", "
                          "\"items\": [{\"id\": 7, \"url\": \"/j/7\", \"title\": \"D <i>now</i>\", "
                          "\"date_published\": \"2026-12-31T23:00:00Z\"}, {\"id\": \"no-title\", \"url\": \"/j/8\"}, 5]}",
         {"D now", "https://feed.example/j/7", "7", 1798758000}, "J"},
        {"JSON Feed 1.0", "{\"version\": \"https://jsonfeed.org/version/1\", \"items\": [{\"id\": \"e\", "
                          "\"external_url\": \"https://elsewhere.example/e\", \"title\": \"E\"}]}",
         {"E", "https://elsewhere.example/e", "e", std::nullopt}, ""},
    };
    for (const Case& c : cases) {
        // The feed's own address is the base for relative links: "a.html" lands beside it under
        // /news/, while "/old/1" starts from the host's root.
        auto feed = ParseNewsFeed(c.bytes, "https://feed.example/news/rss");
        ASSERT_TRUE(feed) << c.name;
        ASSERT_EQ(feed->stories.size(), 1u) << c.name;
        const Story& story = feed->stories[0];
        EXPECT_EQ(story.title, c.first.title) << c.name;
        EXPECT_EQ(story.link, c.first.link) << c.name;
        EXPECT_EQ(story.id, c.first.id) << c.name;
        EXPECT_EQ(story.published, c.first.published) << c.name;
        EXPECT_EQ(feed->title, c.feedTitle) << c.name;
    }
    // Being well formed is not enough: the first input parses as XML and the next two as JSON, but
    // none has a feed's root element or version address. The last is cut off in mid-object.
    for (const char* not_a_feed : {"<html><body><p>a page</p></body></html>", "{\"version\": \"2\", \"items\": []}",
                                   "[1, 2]", "{\"version\": "}) {
        EXPECT_FALSE(ParseNewsFeed(not_a_feed, "https://feed.example/")) << not_a_feed;
    }
}

TEST(NewsFeed, TitlesLoseTheirMarkupAndKeepTheirText) {
    // Only tags of known HTML elements are removed. A br leaves a space so that the words on
    // either side don't run together, runs of white space shrink to one space, and a tag that
    // never closes stays as text.
    const std::pair<const char*, const char*> cases[] = {
        {"<b>Bold</b> and <A HREF='x'>linked</a>", "Bold and linked"},
        {"Line<br/>break", "Line break"},
        {"  Runs \n of\t space  ", "Runs of space"},
        {"a <opens> | early", "a <opens> | early"},  // no element of HTML: text
        {"x < y > z", "x < y > z"},
        {"<!-- note -->Said", "Said"},
        {"Cut <b", "Cut <b"},
        {"Tom &amp; Jerry", "Tom &amp; Jerry"},  // entities are the answers' to decode
    };
    for (const auto& [title, text] : cases) EXPECT_EQ(TitleText(title), text) << title;
}

TEST(NewsFeed, ResolvesReferencesAgainstTheFeed) {
    const char* base = "https://h.example/a/b/feed?x=1#f";
    // The base directory is /a/b/, so "../../../c" climbs one level too far and stops at the root.
    // A trailing ".." keeps the final slash. "?y=2" keeps the path and replaces the query, while
    // "#top" keeps the query too and replaces just the fragment.
    const std::pair<const char*, const char*> cases[] = {
        {"c", "https://h.example/a/b/c"},
        {"../c", "https://h.example/a/c"},
        {"../../../c", "https://h.example/c"},
        {"./c/./d/..", "https://h.example/a/b/c/"},
        {"/c?q", "https://h.example/c?q"},
        {"//other.example/c", "https://other.example/c"},
        {"?y=2", "https://h.example/a/b/feed?y=2"},
        {"#top", "https://h.example/a/b/feed?x=1#top"},
        {"http://abs.example/p", "http://abs.example/p"},
        {"  spaced  ", "https://h.example/a/b/spaced"},
    };
    for (const auto& [reference, absolute] : cases) EXPECT_EQ(ResolveUrl(base, reference), absolute) << reference;
    // A base with no path still needs a slash between host and reference.
    EXPECT_EQ(ResolveUrl("https://h.example", "c"), "https://h.example/c");
    EXPECT_EQ(ResolveUrl("", "c"), "c") << "no base: as it is";
}

TEST(NewsFeed, ReadsTheDatesFeedsWrite) {
    // The first five are the same instant: 18:00 at -0500 and 01:00 the next day at +02:00 are
    // both 23:00 UTC, and the fraction is dropped. A bare date means midnight UTC, 82800 seconds
    // earlier. February 30 is refused instead of rolling over into March.
    const std::pair<const char*, std::optional<long long>> cases[] = {
        {"Thu, 31 Dec 2026 23:00:00 GMT", 1798758000},
        {"Thu, 31 Dec 2026 18:00:00 -0500", 1798758000},
        {"2026-12-31T23:00:00Z", 1798758000},
        {"2026-12-31T23:00:00.123Z", 1798758000},
        {"2027-01-01T01:00:00+02:00", 1798758000},
        {"2026-12-31", 1798675200},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) EXPECT_EQ(FeedDate(text), seconds) << text;
}

TEST(NewsFeed, DiscoversThePagesFeed) {
    // An empty result means no feed was found. A link counts when alternate is among its rel words
    // and its type, leaving out parameters such as charset, is a feed type. That is why the
    // text/html alternate is passed over for the second link. Quotes around attributes are
    // optional, and relative addresses resolve against the page.
    const std::pair<const char*, const char*> cases[] = {
        {"<head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed.rss\"></head>",
         "https://site.example/feed.rss"},
        {"<link type='application/atom+xml' rel='home alternate' href='atom.xml'/>", "https://site.example/a/atom.xml"},
        {"<link rel=alternate type=application/feed+json href=//cdn.example/f.json>", "https://cdn.example/f.json"},
        {"<link rel=\"alternate\" type=\"text/html\" href=\"/fr/\"><link rel=\"alternate\" "
         "type=\"application/rss+xml; charset=utf-8\" href=\"second.rss\">",
         "https://site.example/a/second.rss"},
        {"<link rel=\"stylesheet\" type=\"application/rss+xml\" href=\"/no\">", ""},
        {"<linked rel=\"alternate\" type=\"application/rss+xml\" href=\"/no\">", ""},
        {"<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/unclosed\"", ""},
        {"", ""},
    };
    for (const auto& [html, feed] : cases) EXPECT_EQ(DiscoverFeedUrl(html, "https://site.example/a/"), feed) << html;
}

TEST(QuotesCsv, ReadsSymbolPriceAndChange) {
    std::vector<Quote> quotes = ParseQuotesCsv(Fixture("quotes.csv"));
    // The indexes below run up to 4, so a wrong count has to stop the test here.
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
    // Spaces are allowed only singly and between other characters, so leading, trailing, doubled
    // or second spaces all fail. The last symbol is 13 letters, which is too long.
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
    // Splitting at every comma would turn "1,234.50" into the two fields 1 and 234.50, so quotes
    // must be honoured first. Commas inside a number then need three digits after each:
    // "1,2345.50" has four and "12,34" has two, and either drops the whole line.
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
        // A rejected line leaves the vector empty, so quotes[0] must not be touched.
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
    // 8 m/s is about 15.55 knots, rounded to 16.
    EXPECT_EQ(heathrow.wind->speedKnots, 16) << "8 m/s in knots";
    EXPECT_EQ(heathrow.temperatureCelsius, 9) << "missing dew point";
    EXPECT_EQ(heathrow.conditions, "Showers nearby") << "the TEMPO forecast is not the observation";

    // The wind is present although its direction is -1, so code that uses the field as an angle
    // must check for that value first.
    EXPECT_EQ(reports[3].wind->directionDegrees, -1);
    // Several weather groups are joined with a comma. The visibility 1/2SM has a slash like the
    // temperature and dew point pair, so it must not be mistaken for one.
    EXPECT_EQ(reports[3].conditions, "Thunderstorm with heavy rain, Fog") << "1/2SM is no temperature";
    EXPECT_EQ(reports[3].temperatureCelsius, -6);

    // One unreadable group leaves its own field unset without discarding the report.
    EXPECT_FALSE(reports[4].wind) << "///// is no wind";
    EXPECT_EQ(reports[4].conditions, "Mist");
}

TEST(Metar, FormatsInTheRequestedUnit) {
    WeatherReport report{"KJFK", -2, Wind{310, 12, 20}, "Light rain", {}};
    // The temperature unit also picks the wind unit, and values are rounded: -2 C is 28.4 F, 12
    // knots are 13.8 mph or 22.2 km/h, and 20 knots are 23.0 mph or 37.0 km/h. 310 degrees lies 5
    // short of northwest at 315.
    EXPECT_EQ(FormatWeather(report, TemperatureUnit::Fahrenheit), "28 F, Light rain, wind NW 14 mph, gusts 23 mph");
    EXPECT_EQ(FormatWeather(report, TemperatureUnit::Celsius), "-2 C, Light rain, wind NW 22 km/h, gusts 37 km/h");
    EXPECT_EQ(FormatWeather({"KLAX", 14, Wind{0, 0, 0}, "Clear", {}}, TemperatureUnit::Fahrenheit),
              "57 F, Clear, wind calm");
    // With temperature, wind and conditions all missing, the text is a fixed phrase instead of an
    // empty string.
    EXPECT_EQ(FormatWeather({"XXXX", std::nullopt, std::nullopt, "", {}}, TemperatureUnit::Celsius), "no data");
}

TEST(Metar, RejectsLinesThatAreNoReport) {
    EXPECT_FALSE(ParseMetar("2026/12/19 02:51"));
    // A station and a wind group alone do not make a report.
    EXPECT_FALSE(ParseMetar("KJFK 31012KT"));
    EXPECT_FALSE(ParseMetar(""));
}

}  // namespace
}  // namespace kestrane::service
