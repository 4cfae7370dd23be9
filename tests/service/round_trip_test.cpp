// Round trip: the service's answers read by the ticker's own parser give the
// ticker text and links the ticker is meant to show.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "kestrane/display/link_table.h"
#include "kestrane/feed/feed_answer_parser.h"
#include "kestrane/feed/feed_buffer.h"
#include "kestrane/feed/feed_request.h"
#include "kestrane/platform/http.h"
#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/http_service.h"
#include "kestrane/service/service_config.h"
#include "kestrane/service/sources/content_cache.h"

#include "support/temp_dir.h"

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;

// Builds answers from fixed or sample content and hands them to feed::ParseFeedAnswer, then
// compares the ticker text and the link table that come out. All tests but the UTF-8 one parse
// through ParseAsTheTickerDoes. The last test puts a running HttpService in between: it makes its
// URLs with the ticker's own functions, logs in and fetches over loopback. In the expected texts a
// one-character code, such as { or ?, stands before each caption and headline and selects its
// colour.
ContentSnapshot Snapshot() {
    ContentSnapshot snapshot;
    snapshot.quotes["MSFT"] = {"MSFT", 95.5, 0.25, {}};
    snapshot.quotes["IBM"] = {"IBM", 120, -0.375, {}};
    snapshot.quotes["XAM"] = {"XAM", 812.66, 0, {}};
    snapshot.weather["KJFK"] = {"KJFK", 10, Wind{270, 10, 0}, "Clear", {}};
    snapshot.storiesByTopic["rt"] = {{"Headline one", "https://a.example/1"},
                                       {"Headline &amp; two | more", "http://a.example/2"}};
    snapshot.storiesByTopic["rc"] = {{"Chip &quot;news&quot;", "https://a.example/c"}};
    PrepareHeadlines(snapshot);
    return snapshot;
}

// Asks for five stories, more than Snapshot holds in a topic, so the limit cuts nothing and each
// headline is expected in the text.
ContentSelection Selection() {
    ContentSelection selection;
    selection.symbols = {"MSFT", "IBM", "XAM"};
    selection.weather = true;
    selection.airports = {"JFK"};
    selection.stories = 5;
    selection.topics = {"rt", "rc"};
    return selection;
}

struct Parsed {
    std::string text;
    std::vector<display::LinkEntry> links;
};

Parsed ParseAsTheTickerDoes(const std::string& answer, bool use_my_orvia) {
    display::TextMetrics metrics;
    // With one width for all caption characters and one for all body characters, link positions
    // depend on the texts and not on a font. The recorder is given a pointer to the metrics, so
    // they must outlive it.
    metrics.caption.advance.fill(6);
    metrics.body.advance.fill(5);
    display::LinkTable table;
    display::LinkRecorder recorder(&metrics, table);
    feed::FeedBuffer out;
    feed::ParseFeedAnswer(answer, out, recorder, {use_my_orvia, false});
    return {std::string(out.Text()), table.Entries()};
}

TEST(ServiceRoundTrip, TheTickerReadsTheAnswerIntoItsText) {
    Parsed parsed = ParseAsTheTickerDoes(BuildAnswer(Selection(), Snapshot()), false);
    // A price is marked by its change: + for 0.25, - for -0.38 and % for 0. The bar separates
    // items in the ticker text, so the one inside the second headline has become a slash, and the
    // entities are decoded by now. Byte 0x95 is the bullet in Windows-1252.
    EXPECT_EQ(parsed.text,
              "MSFT|+95.50 +0.25|IBM|-120.00 -0.38|XAM|%812.66 0.00"
              "|{JFK:  |{50 F, Clear, wind W 12 mph"
              "|{US News:  |{Headline one  \x95  Headline & two / more  \x95  "
              "|?Technology:  |?Chip \"news\"  \x95  ");
    ASSERT_EQ(parsed.links.size(), 3u);
    EXPECT_EQ(parsed.links[0].url, "https://a.example/1");
    EXPECT_TRUE(parsed.links[0].topicStart);
    EXPECT_EQ(parsed.links[1].url, "http://a.example/2");
    EXPECT_FALSE(parsed.links[1].topicStart);
    EXPECT_EQ(parsed.links[2].url, "https://a.example/c");
    EXPECT_TRUE(parsed.links[2].topicStart);
    EXPECT_LT(parsed.links[0].x, parsed.links[1].x);
}

// One world headline in each of several languages, as a feed carries them.
ContentSnapshot MultilingualSnapshot() {
    ContentSnapshot snapshot;
    snapshot.storiesByTopic["rw"] = {
        {"Z\xC3\xBCrich: B\xC3\xBCrger stimmen \xE2\x80\x93 \xE2\x80\x9EJa\xE2\x80\x9C", "https://w.example/de"},
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0: \xD0\xBC\xD0\xBE\xD1\x81\xD1\x82", "https://w.example/ru"},
        {"\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xA7\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE9\xA7\x85", "https://w.example/ja"},
    };
    PrepareHeadlines(snapshot);
    return snapshot;
}

ContentSelection WorldNews(bool utf8) {
    ContentSelection selection;
    selection.stories = 10;
    selection.topics = {"rw"};
    selection.utf8 = utf8;
    return selection;
}

TEST(ServiceRoundTrip, ATickerThatDoesNotReadUtf8GetsWholeLatinHeadlines) {
    const std::string answer = BuildAnswer(WorldNews(false), MultilingualSnapshot());
    // The unsigned type matters: where char is signed, bytes from 0x80 up are negative and would
    // pass this check.
    for (unsigned char b : answer) ASSERT_LT(b, 0x80) << "a byte from 0x80 up would end the headline there";
    Parsed parsed = ParseAsTheTickerDoes(answer, false);
    EXPECT_EQ(parsed.text, "World News:  |}Zurich: Burger stimmen - \"Ja\"  \x95  Moskva: most  \x95  ")
        << "Cyrillic in Latin letters; the Japanese headline, with no letter left, left out";
    // The dropped headline takes its link along, so the texts and links stay in step and the
    // second link belongs to the Russian headline.
    ASSERT_EQ(parsed.links.size(), 2u);
    EXPECT_EQ(parsed.links[1].url, "https://w.example/ru");
}

TEST(ServiceRoundTrip, ATickerThatReadsUtf8GetsEveryHeadlineAsWritten) {
    const std::string answer = BuildAnswer(WorldNews(true), MultilingualSnapshot());
    // The answer itself tells its encoding. Recorder and buffer are switched to UTF-8 before
    // parsing, steps that ParseAsTheTickerDoes does not take, so the parser is set up here by
    // hand. The bullet is then the three bytes of U+2022 and not the single byte 0x95.
    ASSERT_EQ(feed::AnswerEncoding(answer), display::TextEncoding::Utf8);
    display::TextMetrics metrics;
    metrics.caption.advance.fill(6);
    metrics.body.advance.fill(5);
    display::LinkTable table;
    display::LinkRecorder recorder(&metrics, table);
    recorder.SetEncoding(display::TextEncoding::Utf8);
    feed::FeedBuffer out;
    out.ConvertToUtf8();
    feed::ParseFeedAnswer(answer, out, recorder, {});
    const std::string bullet = "  \xE2\x80\xA2  ";
    EXPECT_EQ(out.Text(), "World News:  |}Z\xC3\xBCrich: B\xC3\xBCrger stimmen \xE2\x80\x93 \xE2\x80\x9EJa\xE2\x80\x9C" +
                              bullet + "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0: \xD0\xBC\xD0\xBE\xD1\x81\xD1\x82" + bullet +
                              "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xA7\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE9\xA7\x85" + bullet);
    ASSERT_EQ(table.LinkCount(), 3u);
    EXPECT_EQ(table[2].url, "https://w.example/ja");
}

TEST(ServiceRoundTrip, PersonalPageColoursComeOutPerTopic) {
    Parsed parsed = ParseAsTheTickerDoes(BuildAnswer(Selection(), Snapshot()), true);
    // With the personal page on, each headline is a body of its own, closed by a bullet and parted
    // from the next one of its topic by a blank item, "| |". The number of links stays the same.
    EXPECT_EQ(parsed.text,
              "MSFT|+95.50 +0.25|IBM|-120.00 -0.38|XAM|%812.66 0.00"
              "|{JFK:  |{50 F, Clear, wind W 12 mph"
              "|{US News:  |{Headline one  \x95  | |{Headline & two / more  \x95  "
              "|?Technology:  |?Chip \"news\"  \x95  ");
    EXPECT_EQ(parsed.links.size(), 3u);
}

TEST(ServiceRoundTrip, InventedQuotesAreSaidSoOnceInTheNoticeColour) {
    ContentSnapshot snapshot = Snapshot();
    snapshot.quotesNotice = "invented prices: a key in /home/me/.config/kestrane-service/service.conf";
    for (bool use_my_orvia : {false, true}) {
        Parsed parsed = ParseAsTheTickerDoes(BuildAnswer(Selection(), snapshot), use_my_orvia);
        const std::string notice =
            "|!Sample Quotes:  |!invented prices: a key in /home/me/.config/kestrane-service/service.conf  \x95  ";
        const std::size_t at = parsed.text.find(notice);
        ASSERT_NE(at, std::string::npos) << parsed.text;
        EXPECT_EQ(parsed.text.find(notice, at + 1), std::string::npos) << "once";
        EXPECT_LT(parsed.text.find("XAM|"), at) << "after the quotes";
        EXPECT_LT(at, parsed.text.find("JFK:")) << "before the rest";
    }
    ContentSelection no_quotes = Selection();
    // Only the symbols go. The snapshot still carries its notice, so it is the selection that
    // decides whether the notice is shown.
    no_quotes.symbols.clear();
    EXPECT_EQ(ParseAsTheTickerDoes(BuildAnswer(no_quotes, snapshot), false).text.find("Sample Quotes"),
              std::string::npos)
        << "a strip without quotes needs no word of them";
}

TEST(ServiceRoundTrip, EveryTopicOfTheSampleKeepsItsColour) {
    auto loaded = LoadServiceConfig(std::filesystem::path(SERVICE_SAMPLE_DIR) / "service.conf");
    ServiceConfig config = std::get<ServiceConfig>(loaded);
    // The cache is given the same PrepareHeadlines that Snapshot() calls by hand. Refresh has to
    // come before the cache's snapshot is used, as it brings in the sample's content.
    ContentCache cache(config.sources, 5s, PrepareHeadlines);
    cache.Refresh();
    ContentSelection selection = FirstRunSelection();
    selection.topics.assign(std::begin(NewsTopics), std::end(NewsTopics));
    const std::pair<std::string_view, char> codes[] = {
        {"US News:", '{'},  {"World News:", '}'}, {"Business:", '~'},     {"Politics:", '!'},
        {"Technology:", '?'}, {"Sports:", '@'},   {"Entertainment:", '^'},
    };
    for (bool use_my_orvia : {false, true}) {
        Parsed parsed = ParseAsTheTickerDoes(BuildAnswer(selection, *cache.Snapshot()), use_my_orvia);
        for (const auto& [caption, code] : codes) {
            // For US News this gives "|{US News:  |{": the code stands before the caption and
            // again before the first headline, on both kinds of page.
            std::string segment = "|" + std::string(1, code) + std::string(caption) + "  |" + code;
            EXPECT_NE(parsed.text.find(segment), std::string::npos) << caption << " personal " << use_my_orvia;
        }
        EXPECT_EQ(parsed.links.size(), 70u) << "ten stories of seven topics";
        EXPECT_LT(parsed.text.size(), feed::FeedBuffer::Limit);
    }
}

// The ticker's own URLs, from its first-run settings, against a running service.
TEST(ServiceRoundTrip, TheTickersRequestsGetTheirAnswers) {
    kestrane::testing::TempDir dir;
    auto loaded = LoadServiceConfig(std::filesystem::path(SERVICE_SAMPLE_DIR) / "service.conf");
    ServiceConfig config = std::get<ServiceConfig>(loaded);
    // The account made below goes to a user file in the temporary directory, so the sample's files
    // stay as they are. TempDir is declared first and is therefore destroyed last, after the
    // objects that use it.
    config.users = dir / "users.txt";
    UserStore users(config.users);
    ASSERT_EQ(users.SetAccount("jane q", "p@ss word", std::nullopt), "");
    ContentCache cache(config.sources, 5s, PrepareHeadlines);
    cache.Refresh();
    SessionCookies cookies(std::get<SessionKey>(LoadOrCreateSessionKey(dir / "state")));
    LoginLimiter limiter;
    LoginPool logins(users, limiter);
    std::ostringstream log;
    HttpService service(config, cache, users, cookies, logins, log);
    // Port 0 lets the system pick a free one. A failed bind turns into 0 and stops the test before
    // the thread starts.
    int port = service.Bind("127.0.0.1", 0).value_or(0);
    ASSERT_GT(port, 0);
    // From here to the join only EXPECT is used: an ASSERT would return with the thread still
    // joinable, and std::terminate would end the whole test program.
    std::thread serving([&] { service.Run(); });
    std::string host = "http://127.0.0.1:" + std::to_string(port);

    feed::FeedRequestSettings settings;
    settings.stockQuotes = settings.weather = true;
    settings.usHeadlines = settings.businessHeadlines = settings.technologyHeadlines = true;
    settings.stockSymbols = "^DJI+^SPC+^IXIC+^XAM+IBM+INTC+MSFT";
    // The account is "jane q" with the password "p@ss word"; the settings hold a plus for each
    // space, which the service must read back as a space.
    settings.userId = "jane+q";
    settings.password = "p@ss+word";
    // Each request on a session of its own, as each update cycle opens one: the
    // login's cookie reaches the content request through the run's cookie jar.
    auto fetch = [](const std::string& url) {
        platform::HttpResponse response = platform::OpenHttpSession({})->Get({url, ""});
        return response.opened ? response.body : std::string("failed");
    };

    Parsed parsed = ParseAsTheTickerDoes(fetch(feed::ContentUrl(host + "/ktr/update", settings, "JFK,SFO,LAX")), false);
    EXPECT_TRUE(parsed.text.starts_with("DOW|+38215.40 +112.35|S&P500|-4903.12 -8.44|NASDAQ|")) << parsed.text;
    EXPECT_NE(parsed.text.find("|{LAX:  |{57 F, Clear, wind calm|{US News:  |{"), std::string::npos);
    // Three topics of ten stories each.
    EXPECT_EQ(parsed.links.size(), 30u);

    settings.useMyOrvia = true;
    // The login has to come before the personal content request, since its cookie tells the
    // service whose selection to use.
    EXPECT_EQ(fetch(feed::LoginUrl(host + "/bin/ktrlogin?login=", settings.userId, settings.password)), "OK\n");
    Parsed mine = ParseAsTheTickerDoes(fetch(feed::ContentUrl(host + "/ktr/update", settings, "")), true);
    EXPECT_NE(mine.text.find("| |{"), std::string::npos) << "personal: one body per headline";
    EXPECT_EQ(mine.links.size(), 30u) << "the first-run selection, chosen by the account";

    // Stop makes Run return; without it the join would wait for ever.
    service.Stop();
    serving.join();
}

}  // namespace
}  // namespace kestrane::service
