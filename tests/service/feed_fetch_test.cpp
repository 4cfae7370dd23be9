// Feeds fetched as publishers expect, from a loopback site of real feed shapes:
// conditional requests answered 304, the waits a publisher asks for (max-age,
// Expires, <ttl>, Retry-After and the backoff on 429 and 503), gzip and deflate,
// redirect chains, the body bound, the User-Agent, one fetch per URL per refresh,
// and a site's address read through the feed its page names.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/sources/content_cache.h"
#include "kestrane/service/sources/url_fetcher.h"

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs ContentCache against a loopback HTTP server and checks which requests reach it as well as
// which stories come out. A test registers handlers on Site, builds a cache with NewsCache,
// refreshes it, and compares Titles and Status with the requests Site has recorded. Long waits are
// tested by handing RefreshAt time points in the future, so nothing sleeps. Site's handlers run on
// server threads while the test reads and changes its tables, so a mutex guards both the handlers
// and the request list.
std::string Rss(const std::string& title, const std::string& extra = {}) {
    // The title goes unescaped into both the title and the link, so it should be one plain word.
    // The extra markup lands in the channel ahead of the item, which is where a <ttl> belongs.
    return "<rss version=\"2.0\"><channel><title>Site</title>" + extra + "<item><title>" + title +
           "</title><link>https://site.example/" + title + "</link></item></channel></rss>";
}

// A compressed body: gzip (windowBits 31) or zlib's deflate (15).
std::string Compressed(const std::string& text, int window_bits) {
    // Zeroed allocator fields make zlib use its own allocation functions.
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream, since the bound depends on its settings. With
    // that much room a single deflate call with Z_FINISH takes the whole input, so no loop is
    // needed.
    std::string out(deflateBound(&stream, text.size()), '\0');
    // zlib's input pointer is not const by default, hence the cast; deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // The buffer was sized for the worst case, so it is cut to the bytes really written; otherwise
    // zero bytes would trail the compressed body.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// An HTTP date, seconds from now.
std::string HttpDateFromNow(long seconds) {
    // HTTP dates are in GMT with whole seconds, so gmtime is used and up to a second is lost. The
    // tests leave a few seconds of margin for that.
    std::time_t when = std::time(nullptr) + seconds;
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&when));
    return text;
}

// The loopback site: each path answers as its handler says; every request is kept.
class Site {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    Site() {
        // The pattern matches any path, so a GET for a path without a handler is recorded too
        // before it gets its 404.
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Handler handler;
            {
                // The lock covers just the recording and the lookup. The handler is copied and run
                // after the lock is released, so a slow one blocks neither On nor Requests, and
                // replacing it meanwhile does not pull it away.
                std::lock_guard lock(mutex_);
                // Recorded before the answer goes out, so once a refresh has its answer the
                // request is already counted.
                requests_.push_back(request);
                auto found = handlers_.find(request.path);
                if (found != handlers_.end()) handler = found->second;
            }
            if (handler) handler(request, response);
            else response.status = 404;
        });
        // The port is bound before the thread starts, so Url gives a usable address as soon as the
        // constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // The server is stopped first so that the thread can end, and joined before the members go,
    // because the handler reaches them through this.
    ~Site() {
        server_.stop();
        thread_.join();
    }
    void On(const std::string& path, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[path] = std::move(handler);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Returns copies, so a test can look at them without the lock. The path is compared without
    // its query: a request for /news/feed.rss?a=1 is found under /news/feed.rss.
    std::vector<httplib::Request> Requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        std::vector<httplib::Request> matching;
        for (const auto& request : requests_)
            if (request.path == path) matching.push_back(request);
        return matching;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<httplib::Request> requests_;
};

// Each URL becomes a News source of the topic "rt", the default topic of Titles. The cache is
// built straight in the caller's variable, so it need not be movable.
ContentCache NewsCache(const std::vector<std::string>& urls) {
    std::vector<SourceSpec> sources;
    for (const std::string& url : urls) sources.push_back({SourceKind::News, "rt", url});
    return ContentCache(sources, 5s, PrepareHeadlines);
}

// A topic that is missing gives an empty list, so a source that never succeeded can be compared
// like any other. The snapshot is held in a local while its stories are read.
std::vector<std::string> Titles(const ContentCache& cache, const std::string& topic = "rt") {
    std::vector<std::string> titles;
    auto snapshot = cache.Snapshot();
    auto found = snapshot->storiesByTopic.find(topic);
    if (found != snapshot->storiesByTopic.end())
        for (const Story& story : found->second) titles.push_back(story.title);
    return titles;
}

TEST(FeedFetch, SendsTheLastValidatorsAndKeepsTheStoriesOnA304) {
    struct Case {
        const char* header;     // sent with the 200
        const char* value;
        const char* condition;  // expected back
    };
    const Case cases[] = {
        {"ETag", "\"v1\"", "If-None-Match"},
        {"Last-Modified", "Thu, 31 Dec 2026 23:00:00 GMT", "If-Modified-Since"},
    };
    for (const Case& c : cases) {
        Site site;
        site.On("/feed.rss", [&](const httplib::Request& request, httplib::Response& response) {
            // The 304 is given only when the validator comes back exactly as it was sent, quotes
            // included. The first request has no such header and so falls through to the full
            // answer.
            if (request.get_header_value(c.condition) == c.value) {
                response.status = 304;
                return;
            }
            response.set_header(c.header, c.value);
            response.set_content(Rss("Fresh"), "application/rss+xml");
        });
        ContentCache cache = NewsCache({site.Url("/feed.rss")});
        // The answer names no waiting time, so the second refresh is due at once and must send a
        // second request.
        cache.Refresh();
        cache.Refresh();
        auto requests = site.Requests("/feed.rss");
        ASSERT_EQ(requests.size(), 2u) << c.header;
        EXPECT_FALSE(requests[0].has_header(c.condition)) << "nothing to compare with the first time";
        EXPECT_EQ(requests[1].get_header_value(c.condition), c.value);
        EXPECT_EQ(Titles(cache), std::vector<std::string>{"Fresh"}) << "a 304 keeps the stories";
        // A 304 counts as success, so it must leave no error behind.
        EXPECT_TRUE(cache.Status()[0].lastError.empty()) << cache.Status()[0].lastError;
    }
}

TEST(FeedFetch, WaitsAsLongAsThePublisherAsks) {
    struct Case {
        const char* name;
        int status;
        std::map<std::string, std::string> headers;
        std::string body;
        std::vector<std::pair<std::chrono::seconds, bool>> refreshes;  // after the first: when, fetched?
    };
    // The first refresh is at 0 s. A max-age of 600 holds back the one at 300 s and lets the one
    // at 601 s through; <ttl> counts minutes, so 10 gives the same 600 s. HttpDateFromNow runs
    // when this table is built and rounds to seconds, which is why those rows check at 605 and 305
    // s. A 500 asks for no pause, so it is tried again after 1 s.
    const Case cases[] = {
        {"max-age", 200, {{"Cache-Control", "public, max-age=600"}}, Rss("A"), {{300s, false}, {601s, true}}},
        {"no-cache", 200, {{"Cache-Control", "no-cache"}}, Rss("A"), {{1s, true}}},
        {"Expires", 200, {{"Expires", HttpDateFromNow(600)}}, Rss("A"), {{300s, false}, {605s, true}}},
        {"ttl", 200, {}, Rss("A", "<ttl>10</ttl>"), {{300s, false}, {601s, true}}},
        {"none", 200, {}, Rss("A"), {{1s, true}}},
        {"Retry-After seconds", 429, {{"Retry-After", "120"}}, "slow down", {{100s, false}, {121s, true}}},
        {"Retry-After date", 503, {{"Retry-After", HttpDateFromNow(300)}}, "later", {{200s, false}, {305s, true}}},
        // Without a Retry-After the pause doubles: 1, 2, 4 minutes...
        {"backoff", 503, {}, "down", {{59s, false}, {61s, true}, {61s + 119s, false}, {61s + 121s, true},
                                       {182s + 239s, false}, {182s + 241s, true}}},
        {"other errors", 500, {}, "broken", {{1s, true}}},
    };
    for (const Case& c : cases) {
        // A fresh site and cache for each case, so that no wait or request count carries over.
        Site site;
        site.On("/feed.rss", [&](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            for (const auto& [name, value] : c.headers) response.set_header(name, value);
            response.set_content(c.body, "application/rss+xml");
        });
        ContentCache cache = NewsCache({site.Url("/feed.rss")});
        Clock::time_point start = Clock::now();
        cache.RefreshAt(start);
        // The first refresh has already fetched once. The count is cumulative, so each step shows
        // whether exactly the expected number of requests has arrived so far.
        std::size_t expected = 1;
        // The times count from the first refresh, not from the previous step. In the backoff row
        // the fetch at 61 s starts a pause of 120 s: 180 s is too early, 182 s is not. That fetch
        // starts one of 240 s, so 421 s is too early and 423 s is not.
        for (const auto& [after, fetched] : c.refreshes) {
            cache.RefreshAt(start + after);
            expected += fetched ? 1 : 0;
            EXPECT_EQ(site.Requests("/feed.rss").size(), expected) << c.name << " at +" << after.count() << " s";
        }
    }
}

TEST(FeedFetch, ReadsCompressedBodiesRedirectsAndBoundsTheSize) {
    Site site;
    const std::string feed = Rss("Compressed");
    site.On("/gzip.rss", [&](const httplib::Request& request, httplib::Response& response) {
        // The encoding may be used only if the request offered it, so the handler checks the offer
        // before it compresses.
        EXPECT_NE(request.get_header_value("Accept-Encoding").find("gzip"), std::string::npos);
        response.set_header("Content-Encoding", "gzip");
        response.set_content(Compressed(feed, 31), "application/rss+xml");
    });
    site.On("/deflate.rss", [&](const httplib::Request& request, httplib::Response& response) {
        EXPECT_NE(request.get_header_value("Accept-Encoding").find("deflate"), std::string::npos);
        response.set_header("Content-Encoding", "deflate");
        response.set_content(Compressed(feed, 15), "application/rss+xml");
    });
    // Each hop points to the one below it, so /hopN takes N redirects to reach /hop0: /hop5 just
    // stays within the limit of 5 and /hop6 goes over it.
    for (int hop = 1; hop <= 6; ++hop) {
        // hop is captured by value because the handler runs after the loop has moved on; the site
        // is captured by reference and outlives the requests.
        site.On("/hop" + std::to_string(hop), [&, hop](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(site.Url("/hop" + std::to_string(hop - 1)));
        });
    }
    site.On("/hop0", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(Rss("Moved"), "application/rss+xml");
    });
    // The padding alone is one byte past the bound and follows a valid feed, so the size is the
    // reason for refusal and not the content.
    const std::string huge(MaxSourceBytes + 1, ' ');
    site.On("/huge.rss", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(Rss("Huge") + huge, "application/rss+xml");
    });
    // A bound that a compressed body cannot slip past: 6 MB of spaces are a few kB of gzip.
    const std::string bomb = Compressed(Rss("Bomb") + huge, 31);
    // The body sent is far below the bound, so counting received bytes would let it pass; the
    // limit must hold for the decompressed output.
    site.On("/bomb.rss", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content(bomb, "application/rss+xml");
    });

    struct Case {
        std::string path;
        std::vector<std::string> titles;
        std::string error;
    };
    const Case cases[] = {
        {"/gzip.rss", {"Compressed"}, ""},
        {"/deflate.rss", {"Compressed"}, ""},
        {"/hop5", {"Moved"}, ""},
        {"/hop6", {}, "Maximum (5) redirects followed"},
        {"/huge.rss", {}, "larger than 5 MB"},
        {"/bomb.rss", {}, "larger than 5 MB"},
    };
    for (const Case& c : cases) {
        ContentCache cache = NewsCache({site.Url(c.path)});
        cache.Refresh();
        EXPECT_EQ(Titles(cache), c.titles) << c.path;
        EXPECT_NE(cache.Status()[0].lastError.find(c.error), std::string::npos)
            << c.path << ": " << cache.Status()[0].lastError;
    }
}

TEST(FeedFetch, FetchesAUrlOncePerRefreshAndNamesTheService) {
    Site site;
    site.On("/shared.rss", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(Rss("Shared"), "application/rss+xml");
    });
    // One URL feeds two topics. The single request below must fill both, so the fetch is shared
    // within a refresh while each source still gets its own stories.
    ContentCache cache({{SourceKind::News, "rt", site.Url("/shared.rss")},
                        {SourceKind::News, "rw", site.Url("/shared.rss")}},
                       5s, PrepareHeadlines);
    cache.Refresh();
    auto requests = site.Requests("/shared.rss");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Titles(cache, "rt"), Titles(cache, "rw"));
    const std::string agent = requests[0].get_header_value("User-Agent");
    EXPECT_TRUE(agent.starts_with("ticker-service/")) << agent;
    EXPECT_NE(agent.find("(+https://"), std::string::npos) << "the home page, where a publisher can write: " << agent;
    // The header must be the whole string of ServiceUserAgent, not just start and continue like
    // it.
    EXPECT_EQ(agent, ServiceUserAgent());
}

TEST(FeedFetch, ReadsASiteThroughTheFeedItsPageNames) {
    Site site;
    site.On("/", [&](const httplib::Request&, httplib::Response& response) {
        // The page makes the search harder: a stylesheet link comes first and must be passed over,
        // the tag and its attributes are in capitals, the address is relative, and its & is
        // written as &amp;.
        response.set_content("<!DOCTYPE html><html><head><title>Site</title>"
                             "<link rel=\"stylesheet\" href=\"/s.css\">"
                             "<LINK REL=\"alternate\" TYPE=\"application/rss+xml\" HREF=\"news/feed.rss?a=1&amp;b=2\">"
                             "</head><body>Welcome</body></html>",
                             "text/html");
    });
    site.On("/news/feed.rss", [&](const httplib::Request& request, httplib::Response& response) {
        // Finding b proves that &amp; was decoded; otherwise the parameter would arrive under the
        // name "amp;b".
        EXPECT_EQ(request.get_param_value("b"), "2");
        response.set_header("ETag", "\"f\"");
        if (request.get_header_value("If-None-Match") == "\"f\"") {
            response.status = 304;
            return;
        }
        response.set_content(Rss("Discovered"), "application/rss+xml");
    });
    ContentCache cache = NewsCache({site.Url("/")});
    cache.Refresh();
    EXPECT_EQ(Titles(cache), std::vector<std::string>{"Discovered"});
    EXPECT_EQ(cache.Status()[0].feedUrl, site.Url("/news/feed.rss?a=1&b=2"));
    // This refresh goes straight to the feed with its ETag and gets a 304, so the validators
    // belong to the discovered feed and the stories stay.
    cache.Refresh();
    EXPECT_EQ(site.Requests("/").size(), 1u) << "the page is read once; then the feed is fetched";
    EXPECT_EQ(site.Requests("/news/feed.rss").size(), 2u);
    EXPECT_EQ(Titles(cache), std::vector<std::string>{"Discovered"});

    site.On("/plain", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body>No feed here</body></html>", "text/html");
    });
    // A page that names no feed is an error of the source, not an empty feed.
    ContentCache plain = NewsCache({site.Url("/plain")});
    plain.Refresh();
    EXPECT_TRUE(Titles(plain).empty());
    EXPECT_FALSE(plain.Status()[0].lastError.empty());
}

}  // namespace
}  // namespace kestrane::service
