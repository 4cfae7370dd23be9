// The reader's own feeds: edits of the configuration's feed lines that keep the rest,
// the checks on what is added, OPML both ways, the printed configuration that reads
// back the same, the watch on the file, and the cache taking new sources.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <thread>

#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/config_watcher.h"
#include "kestrane/service/service_config.h"
#include "kestrane/service/sources/content_cache.h"
#include "kestrane/service/sources/opml.h"
#include "kestrane/service/user_feeds.h"

#include "support/temp_dir.h"

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;

// What a new user is served: real public feeds for every topic, keyless weather,
// and the sample's quotes (read here as data only: no test fetches them).
TEST(UserFeeds, TheDefaultNamesPublicFeedsForEveryTopic) {
    const std::filesystem::path sample(SERVICE_SAMPLE_DIR);
    auto loaded = LoadServiceConfig(sample / "default.conf");
    // The failure text calls std::get<ConfigError>, which would throw on a good configuration.
    // gtest evaluates what is streamed only when the assertion fails, so the order is sound here
    // and in the same checks below.
    ASSERT_TRUE(std::holds_alternative<ServiceConfig>(loaded)) << std::get<ConfigError>(loaded).message;
    const ServiceConfig& config = std::get<ServiceConfig>(loaded);
    std::map<std::string, int> per_topic;
    std::vector<std::string> quotes;
    for (const SourceSpec& source : config.sources) {
        if (source.kind == SourceKind::News) {
            ++per_topic[source.topic];
            EXPECT_TRUE(source.url.starts_with("https://")) << source.url;
            // Braces mark placeholders in upstream addresses, such as {key} or {symbols}. A news
            // feed has to be a complete address as it stands.
            EXPECT_EQ(source.url.find('{'), std::string::npos) << "no key in a feed's address: " << source.url;
        } else if (source.kind == SourceKind::Quotes) {
            quotes.push_back(source.url);
        } else {
            ADD_FAILURE() << "weather is fetched for what is asked, not from a file: " << source.url;
        }
    }
    // Indexing the map adds a missing topic with a count of 0, which then fails the lower bound.
    // After this loop all seven topics are present, so the size check below can only fail on an
    // eighth topic that the loop does not name.
    for (const char* topic : {"rt", "rw", "rb", "rp", "rc", "rs", "re"}) {
        EXPECT_GE(per_topic[topic], 1) << topic;
        EXPECT_LE(per_topic[topic], 2) << topic;
    }
    EXPECT_EQ(per_topic.size(), 7u);
    EXPECT_EQ(quotes, std::vector<std::string>{FileUrl(sample / "quotes.csv")}) << "the sample's quotes";
    EXPECT_FALSE(config.quoteUpstream) << "no quotes key is needed";
    ASSERT_TRUE(config.weatherUpstream);
    EXPECT_TRUE(config.weatherUpstream->url.starts_with("https://")) << config.weatherUpstream->url;
    EXPECT_EQ(config.weatherUpstream->url.find("{key}"), std::string::npos) << "keyless";
    EXPECT_GE(config.refresh, 300s) << "publishers are asked no more than every few minutes";
}

TEST(UserFeeds, TheSampleQuotesAreSaidToBeInventedUntilAKeyIsSet) {
    const std::filesystem::path sample(SERVICE_SAMPLE_DIR);
    // No variant check comes first: if the file does not load, std::get throws and gtest reports
    // the exception as this test's failure.
    const ServiceConfig defaults = std::get<ServiceConfig>(LoadServiceConfig(sample / "default.conf"));
    const std::string notice = SampleQuotesNotice(defaults, sample / "quotes.csv");
    EXPECT_NE(notice.find("invented"), std::string::npos) << notice;
    EXPECT_NE(notice.find(UserConfigFile().string()), std::string::npos) << "where a key goes: " << notice;

    const std::string base = "feed rt = https://t.example/rss\n";
    // The sample directory is the base for relative paths, so "quotes.csv" in the text resolves to
    // the very path given as the second argument and the notice appears. An absolute path ignores
    // the base and stays a different file.
    auto notice_of = [&](const std::string& text) {
        return SampleQuotesNotice(std::get<ServiceConfig>(ParseServiceConfig(text, sample)), sample / "quotes.csv");
    };
    EXPECT_FALSE(notice_of(base + "quotes = quotes.csv\n").empty());
    EXPECT_TRUE(notice_of(base + "quotes = /srv/mine/quotes.csv\n").empty()) << "the user's own file";
    EXPECT_TRUE(notice_of(base).empty()) << "no quotes served";
    EXPECT_TRUE(notice_of(base + "quotes = quotes.csv\nquotes upstream = https://q.example/?s={symbols}&k={key}\n"
                                 "quotes key = k\nquotes symbol field = s\nquotes price field = p\nquotes change field = c\n")
                    .empty())
        << "an upstream answers for the quotes";
}

TEST(UserFeeds, AddAndRemoveEditOnlyTheFeedLines) {
    const std::string text = "# mine\nport = 9000\nfeed rt = news.rss\n# after the feeds\nfeed rw = https://w.example/f\nrefresh = 60\n";
    const std::filesystem::path base = "/home/me/.config/kestrane-service";
    // The new line goes straight after the last feed line, not at the end of the text: rc lands
    // between the rw feed and "refresh". Comments and the other settings keep their bytes and
    // their places.
    EXPECT_EQ(WithFeedAdded(text, {"rc", "https://c.example/f"}, base),
              "# mine\nport = 9000\nfeed rt = news.rss\n# after the feeds\nfeed rw = https://w.example/f\n"
              "feed rc = https://c.example/f\nrefresh = 60\n");
    EXPECT_EQ(WithFeedAdded(text, {"rw", "https://w.example/f"}, base), text) << "a feed is there once";
    // With no feed line to follow, the new one goes at the end.
    EXPECT_EQ(WithFeedAdded("port = 1\n", {"rt", "https://t.example/"}, base), "port = 1\nfeed rt = https://t.example/\n");

    EXPECT_EQ(WithFeedRemoved(text, {"rw", "https://w.example/f"}, base),
              "# mine\nport = 9000\nfeed rt = news.rss\n# after the feeds\nrefresh = 60\n");
    // The text holds "news.rss" while the request holds a file address. The line is resolved
    // against base before the two are compared, so they match and the original relative line is
    // removed.
    EXPECT_EQ(WithFeedRemoved(text, {"rt", "file:///home/me/.config/kestrane-service/news.rss"}, base),
              "# mine\nport = 9000\n# after the feeds\nfeed rw = https://w.example/f\nrefresh = 60\n")
        << "a path is the feed that list shows";
    // Topic and address must both match. When nothing does, the result is empty rather than the
    // unchanged text, so a caller can tell that no feed was removed.
    EXPECT_FALSE(WithFeedRemoved(text, {"rt", "https://w.example/f"}, base)) << "another topic's feed";
}

TEST(UserFeeds, AddsOnlyFeedsThatKeepTheirLine) {
    const std::pair<TopicFeed, bool> cases[] = {
        {{"rt", "https://news.example/rss"}, true},
        {{"re", "HTTP://site.example/"}, true},
        {{"rs", "file:///srv/feeds/sports.rss"}, true},
        {{"xx", "https://news.example/rss"}, false},
        {{"rt", "https://news.example/rss\nusers = /etc/shadow"}, false},  // a second line of its own
        {{"rt", "https://news.example/a b"}, false},
        {{"rt", "javascript:alert(1)"}, false},
        {{"rt", "ftp://news.example/rss"}, false},
        {{"rt", ""}, false},
    };
    // An empty problem means the feed is accepted. The scheme is matched without regard to case,
    // and the address may hold no space or line break, since a break would let the rest of it
    // become a setting of its own in the configuration.
    for (const auto& [feed, fine] : cases) EXPECT_EQ(FeedProblem(feed).empty(), fine) << feed.url;
}

TEST(UserFeeds, OpmlRoundTripsAndReadsOtherReadersLists) {
    // The ampersand and the quotation marks have to be escaped inside an XML attribute, so equal
    // addresses after the round trip show that writer and reader agree on it. The topics are
    // interleaved as rt, rc, rt to show the grouping.
    const std::vector<TopicFeed> feeds = {
        {"rt", "https://t.example/rss?a=1&b=2"}, {"rc", "https://c.example/atom"}, {"rt", "https://t2.example/\"q\""}};
    const std::string opml = WriteOpml(feeds);
    EXPECT_NE(opml.find("<outline text=\"Top Stories\""), std::string::npos) << opml;
    auto back = ReadOpml(opml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (std::vector<TopicFeed>{feeds[0], feeds[2], feeds[1]})) << "grouped by topic";

    // The first feed takes its topic from "technology", two levels up, past a folder that names no
    // topic. The third has no topic at all. The fourth repeats the first address under the same
    // topic and is dropped, so four feed outlines give three feeds.
    const char* other = R"(<?xml version="1.0"?>
<opml version="1.0"><head><title>Subscriptions</title></head><body>
  <outline text="technology"><outline text="Folder"><outline type="rss" xmlUrl="https://deep.example/f"/></outline></outline>
  <outline text="Sports" xmlUrl="https://sports.example/f" category="Sports"/>
  <outline type="rss" xmlUrl="https://loose.example/f"/>
  <outline type="rss" xmlUrl="https://deep.example/f" category="rc"/>
</body></opml>)";
    // The second argument is the topic for feeds that have none of their own, here only the loose
    // one.
    auto read = ReadOpml(other, "rw");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<TopicFeed>{{"rc", "https://deep.example/f"},
                                             {"rs", "https://sports.example/f"},
                                             {"rw", "https://loose.example/f"}}));
    auto without_default = ReadOpml(other);
    ASSERT_TRUE(without_default);
    EXPECT_EQ(without_default->size(), 2u) << "a feed of no topic is left out";
    EXPECT_FALSE(ReadOpml("<rss><channel/></rss>"));
    EXPECT_FALSE(ReadOpml("<opml><body>"));
}

TEST(UserFeeds, ThePrintedConfigurationReadsBackTheSame) {
    auto parsed = ParseServiceConfig(
        "port = 9000\nusers = u.txt\nstate = st\ntrusted proxy = ::1\nrefresh = 60\nfeed rc = tech.atom\n"
        "feed rt = https://t.example/rss\nquotes = q.csv\nmetar = /abs/metar.txt\n"
        "weather upstream = https://w.example/m?ids={stations}\nweather batch = 20\n"
        "quotes upstream = https://q.example/q?s={symbols}&k={key}\nquotes key = secret-key\nquotes format = json\n"
        "quotes records = /data\nquotes symbol field = /s\nquotes price field = /p\nquotes change field = /c\n"
        "quotes name ^SPC = ^GSPC\nquotes delimiter = tab\nanswer wait = 500\n",
        "/base");
    ASSERT_TRUE(std::holds_alternative<ServiceConfig>(parsed)) << std::get<ConfigError>(parsed).message;
    const std::string printed = PrintServiceConfig(std::get<ServiceConfig>(parsed));
    // Relative paths are made absolute against "/base" while parsing, so the printed text no
    // longer depends on where it is read. That is why parsing it again from "/elsewhere" changes
    // nothing.
    EXPECT_NE(printed.find("feed rc = file:///base/tech.atom\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("users = /base/u.txt\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("quotes name ^SPC = ^GSPC\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("secret-key"), std::string::npos) << "a key is never shown";
    // With the key given again (it is not written), the text reads back the same from anywhere.
    auto again = ParseServiceConfig(printed + "quotes key = secret-key\n", "/elsewhere");
    ASSERT_TRUE(std::holds_alternative<ServiceConfig>(again)) << std::get<ConfigError>(again).message << "\n" << printed;
    // The printed texts are compared, not the parsed objects. As the key is left out of both, this
    // line says nothing about the key itself.
    EXPECT_EQ(PrintServiceConfig(std::get<ServiceConfig>(again)), printed);
}

TEST(UserFeeds, TheWatcherSeesTheFileComeChangeAndGo) {
    testing::TempDir dir;
    const std::filesystem::path file = dir.Path() / "service.conf";
    // The callback has to run while the test thread sleeps in wait_for, so the count is shared
    // between threads and must be atomic. It is declared before the watcher and so outlives it:
    // the callback cannot touch a destroyed counter.
    std::atomic<int> changes = 0;
    ConfigWatcher watcher(file, 20ms, [&] { ++changes; });
    // Returns the count reached, or whatever it is after 20 seconds, so a watcher that reports
    // nothing fails the test instead of hanging it. A count already past the one asked for fails
    // the equality too.
    auto wait_for = [&](int count) {
        for (auto until = std::chrono::steady_clock::now() + 20s; changes < count && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        return changes.load();
    };
    // The temporary stream closes at the end of the statement, so the text is complete before the
    // rename puts it in place in one step. The watcher cannot meet a half-written file and count
    // it as an extra change.
    std::ofstream(dir.Path() / "new") << "port = 1\n";
    std::filesystem::rename(dir.Path() / "new", file);
    EXPECT_EQ(wait_for(1), 1) << "made";
    // The new text is one byte longer than the old, so the two files differ in size as well as
    // content. Each change is waited for before the next is made, or two could be seen as one.
    std::ofstream(dir.Path() / "new") << "port = 22\n";
    std::filesystem::rename(dir.Path() / "new", file);
    EXPECT_EQ(wait_for(2), 2) << "replaced";
    std::filesystem::remove(file);
    EXPECT_EQ(wait_for(3), 3) << "removed";
}

TEST(UserFeeds, TheCacheTakesNewSourcesAndKeepsWhatStays) {
    testing::TempDir dir;
    // Writes a feed with a single story and returns its source. The file name is part of the link,
    // so stories from different feeds have different links.
    auto feed = [&](const std::string& name, const std::string& title) {
        std::ofstream(dir.Path() / name) << "<rss><channel><item><title>" << title << "</title><link>https://x.example/"
                                         << name << "</link></item></channel></rss>";
        return SourceSpec{SourceKind::News, "rt", FileUrl(dir.Path() / name)};
    };
    SourceSpec kept = feed("kept.rss", "Kept"), gone = feed("gone.rss", "Gone");
    ContentCache cache({kept, gone}, 2s, PrepareHeadlines);
    cache.Refresh();
    ASSERT_EQ(cache.Snapshot()->storiesByTopic.at("rt").size(), 2u);
    std::filesystem::remove(dir.Path() / "kept.rss");  // its last good content must stay
    SourceSpec added = feed("added.rss", "Added");
    // No fetch has happened yet for the new list: the kept source carries its story over, the
    // dropped one loses its story, and the added one has nothing to show until the next refresh.
    cache.UseSources({kept, added});
    auto titles = [&] {
        std::vector<std::string> out;
        for (const Story& story : cache.Snapshot()->storiesByTopic.at("rt")) out.push_back(story.title);
        return out;
    };
    EXPECT_EQ(titles(), std::vector<std::string>{"Kept"}) << "at once: the removed feed's stories leave";
    cache.Refresh();
    // The kept feed's file is gone, so this refresh cannot read it and its earlier story remains.
    // The added feed is read for the first time.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Kept", "Added"}));
    // One status for each source in use, so the dropped source has left here too.
    EXPECT_EQ(cache.Status().size(), 2u);
}

}  // namespace
}  // namespace kestrane::service
