// Sources are fetched and cached; a source that fails keeps its last good data.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/service_config.h"
#include "kestrane/service/sources/content_cache.h"
#include "kestrane/service/sources/url_fetcher.h"

#include "support/temp_dir.h"

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;

using kestrane::testing::TempDir;

// Drives ContentCache through refreshes over temporary files and a loopback HTTP server, and
// checks the parsing of the service's config text. A test writes or serves source data, calls
// Refresh, then reads Snapshot for the content and Status for the errors; before the first Refresh
// the snapshot holds no stories. Status entries are read by the position of their source in the
// list given to the cache. WriteFile truncates an existing file, so a second call replaces what a
// source offers at the next refresh.
void WriteFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The item has no guid and no date, so a merge has only its title and link to recognise it by.
constexpr std::string_view Feed =
    "<rss version=\"2.0\"><channel><item><title>Kept story</title>"
    "<link>https://a.example/1</link></item></channel></rss>";

TEST(ContentCache, ARemovedFileKeepsItsLastGoodContent) {
    TempDir dir;
    WriteFile(dir.Path() / "us.rss", Feed);
    WriteFile(dir.Path() / "metar.txt", "KJFK 190251Z 31012KT 10SM CLR 05/M01 A3012\n");
    // The order matters to the checks below: status[0] is the news file and status[1] the METAR
    // file.
    ContentCache cache({{SourceKind::News, "rt", FileUrl(dir.Path() / "us.rss")},
                        {SourceKind::Metar, "", FileUrl(dir.Path() / "metar.txt")}},
                       2s, PrepareHeadlines);
    EXPECT_TRUE(cache.Snapshot()->storiesByTopic.empty()) << "nothing before the first refresh";
    cache.Refresh();
    ASSERT_EQ(cache.Snapshot()->storiesByTopic.at("rt").size(), 1u);

    // The two sources fail in different ways: the feed can no longer be opened, while the METAR
    // file still reads well but holds no report. Both must count as failures and leave the earlier
    // content in place.
    std::filesystem::remove(dir.Path() / "us.rss");
    WriteFile(dir.Path() / "metar.txt", "no reports here\n");
    cache.Refresh();
    auto snapshot = cache.Snapshot();
    EXPECT_EQ(snapshot->storiesByTopic.at("rt").at(0).title, "Kept story");
    ASSERT_EQ(snapshot->headlinesByTopic.at("rt").size(), 1u) << "a kept story stays in the answers";
    EXPECT_NE(snapshot->headlinesByTopic.at("rt")[0].bytes.find("Kept story"), std::string::npos);
    EXPECT_EQ(snapshot->weather.count("KJFK"), 1u) << "a file that parses to nothing is no replacement";
    std::vector<SourceStatus> status = cache.Status();
    // hasContent and lastError are independent: a source that failed just now still reports the
    // content it keeps.
    EXPECT_TRUE(status[0].hasContent);
    EXPECT_FALSE(status[0].lastError.empty());
    EXPECT_FALSE(status[1].lastError.empty());
}

TEST(ContentCache, AnHttpSourceThatStartsFailingKeepsItsLastGoodContent) {
    // Error fails by its HTTP status, Garbage arrives as a 200 but holds no quote, and Slow
    // outlasts the cache's 500 ms limit. Slow's body would parse, so if it were ever accepted the
    // price would turn into 1 and the check for 171.48 would fail.
    enum class Mode { Good, Error, Garbage, Slow };
    // Atomic because the handler reads it on a server thread while the test changes it between
    // refreshes.
    std::atomic<Mode> mode = Mode::Good;
    httplib::Server server;
    server.Get("/quotes.csv", [&](const httplib::Request&, httplib::Response& response) {
        switch (mode.load()) {
        case Mode::Good: response.set_content("IBM,171.48,-1.12\n", "text/csv"); break;
        case Mode::Error: response.status = 500; response.set_content("down", "text/plain"); break;
        case Mode::Garbage: response.set_content("<html>maintenance</html>", "text/html"); break;
        case Mode::Slow: std::this_thread::sleep_for(1500ms); response.set_content("IBM,1,1\n", "text/csv"); break;
        }
    });
    // Binding comes before the listening thread starts, so the port is known when the source URL
    // is built.
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });

    ContentCache cache({{SourceKind::Quotes, "", "http://127.0.0.1:" + std::to_string(port) + "/quotes.csv"}}, 500ms, PrepareHeadlines);
    cache.Refresh();
    ASSERT_EQ(cache.Snapshot()->quotes.count("IBM"), 1u);
    for (Mode failing : {Mode::Error, Mode::Garbage, Mode::Slow}) {
        mode = failing;
        auto started = std::chrono::steady_clock::now();
        cache.Refresh();
        // 1400 ms lies between the 500 ms limit and the handler's 1500 ms sleep: a refresh that
        // waited for the slow answer would go over it, and one that gave up in time has 900 ms to
        // spare.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1400ms) << "the fetch time limit holds";
        EXPECT_DOUBLE_EQ(cache.Snapshot()->quotes.at("IBM").price, 171.48);
        EXPECT_FALSE(cache.Status()[0].lastError.empty());
    }
    // stop makes listen_after_bind return; without it the join would wait forever.
    server.stop();
    serving.join();
}

TEST(ContentCache, MergesTheFeedsOfOneTopicWithoutRepeats) {
    TempDir dir;
    WriteFile(dir.Path() / "a.rss", Feed);
    // The repeated story has another link here and neither copy has a guid, so the title alone
    // marks it as the same. The copy of the first listed feed stays, which the a.example link
    // shows.
    WriteFile(dir.Path() / "b.rss",
              "<rss><channel><item><title>Kept story</title><link>https://b.example/1</link></item>"
              "<item><title>Other story</title><link>https://b.example/2</link></item></channel></rss>");
    ContentCache cache({{SourceKind::News, "rb", FileUrl(dir.Path() / "a.rss")},
                        {SourceKind::News, "rb", FileUrl(dir.Path() / "b.rss")}},
                       2s, PrepareHeadlines);
    cache.Refresh();
    const auto& stories = cache.Snapshot()->storiesByTopic.at("rb");
    ASSERT_EQ(stories.size(), 2u);
    EXPECT_EQ(stories[0].link, "https://a.example/1");
    EXPECT_EQ(stories[1].title, "Other story");
}

TEST(ContentCache, MergesATopicsFeedsNewestFirstEachStoryOnce) {
    TempDir dir;
    // An empty id or date leaves the whole element out, so the feed lacks the guid or pubDate
    // instead of carrying a blank one.
    auto item = [](const std::string& title, const std::string& id, const std::string& link, const std::string& date) {
        return "<item><title>" + title + "</title>" + (id.empty() ? "" : "<guid isPermaLink=\"false\">" + id + "</guid>") +
               "<link>" + link + "</link>" + (date.empty() ? "" : "<pubDate>" + date + "</pubDate>") + "</item>";
    };
    WriteFile(dir.Path() / "a.rss", "<rss><channel>" +
                                         item("Monday", "id-1", "https://a.example/1", "Mon, 28 Dec 2026 10:00:00 GMT") +
                                         item("Wednesday", "", "https://a.example/3", "Wed, 30 Dec 2026 10:00:00 GMT") +
                                         item("Undated", "", "https://a.example/u", "") + "</channel></rss>");
    // Each repeat matches in one way: "Monday again" shares the id but not the link, and
    // "Wednesday, as linked" shares the link and has no id.
    WriteFile(dir.Path() / "b.rss", "<rss><channel>" +
                                         item("Tuesday", "", "https://b.example/2", "Tue, 29 Dec 2026 10:00:00 GMT") +
                                         item("Monday again", "id-1", "https://b.example/1", "Mon, 28 Dec 2026 09:00:00 GMT") +
                                         item("Wednesday, as linked", "", "https://a.example/3", "Wed, 30 Dec 2026 11:00:00 GMT") +
                                         "</channel></rss>");
    ContentCache cache({{SourceKind::News, "rt", FileUrl(dir.Path() / "a.rss")},
                        {SourceKind::News, "rt", FileUrl(dir.Path() / "b.rss")}},
                       2s, PrepareHeadlines);
    cache.Refresh();
    std::vector<std::string> titles;
    for (const Story& story : cache.Snapshot()->storiesByTopic.at("rt")) titles.push_back(story.title);
    // Six items become four. Monday's 10:00 copy from a.rss beats the 09:00 one, while Wednesday's
    // 11:00 copy from b.rss beats the 10:00 one, so the date decides and not the feed order. The
    // story without a date goes last.
    EXPECT_EQ(titles, (std::vector<std::string>{"Wednesday, as linked", "Tuesday", "Monday", "Undated"}))
        << "the same id or link is one story, the newest copy kept";
}

TEST(ServiceConfig, ReadsKeysAndResolvesPaths) {
    // The second argument is the directory that relative paths are resolved against: u.txt becomes
    // /base/u.txt. A repeated "trusted proxy" line adds to the list instead of replacing it.
    auto parsed = ParseServiceConfig(
        "# comment\nport = 9000\nusers = u.txt\nrefresh = 60\nfeed rc = tech.atom\n"
        "quotes = http://127.0.0.1:1/q.csv\nmetar = /abs/metar.txt\n"
        "state = state\ntrusted proxy = 127.0.0.1\ntrusted proxy = ::1\n",
        "/base");
    ASSERT_TRUE(std::holds_alternative<ServiceConfig>(parsed));
    const ServiceConfig& config = std::get<ServiceConfig>(parsed);
    EXPECT_EQ(config.port, 9000);
    EXPECT_EQ(config.users, "/base/u.txt");
    EXPECT_EQ(config.refresh, std::chrono::seconds(60));
    EXPECT_EQ(config.state, "/base/state");
    EXPECT_EQ(config.trustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
    ASSERT_EQ(config.sources.size(), 3u);
    // Sources keep the order of their lines. A relative path becomes a file URL under the base,
    // while the absolute path of the METAR source is taken as it is.
    EXPECT_EQ(config.sources[0], (SourceSpec{SourceKind::News, "rc", "file:///base/tech.atom"}));
    EXPECT_EQ(config.sources[1].url, "http://127.0.0.1:1/q.csv");
    EXPECT_EQ(config.sources[2].url, "file:///abs/metar.txt");

    // Credentials are cut only from the host part: the @ in the query stays, and so does the one
    // in a file path.
    EXPECT_EQ(WithoutCredentials("https://me:pw@feeds.example/x?a=b@c"), "https://feeds.example/x?a=b@c");
    EXPECT_EQ(WithoutCredentials("file:///a@b/c"), "file:///a@b/c");

    // Each string is parsed as a whole config of its own. They hold a port above 65535, an unknown
    // topic, an ftp URL, an unknown key, a line without "=", a zero interval, an empty value and a
    // host name where a numeric address belongs.
    for (const char* bad : {"port = 70000", "feed xx = a.rss", "quotes = ftp://h/q.csv", "colour = red",
                            "port", "refresh = 0", "users =", "trusted proxy = localhost"}) {
        EXPECT_TRUE(std::holds_alternative<ConfigError>(ParseServiceConfig(bad, "/base"))) << bad;
    }
}

}  // namespace
}  // namespace kestrane::service
