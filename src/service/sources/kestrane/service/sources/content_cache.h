// ContentCache: the last good content of every source, and the snapshot built
// from them that answers are made of.
//
// Refresh fetches each source that is due (each URL once, each fetch bounded by the
// fetch time limit) and parses it; a source that cannot be fetched or parsed keeps
// the content it had, so one failing feed never empties the ticker. A source is due
// unless its publisher asked for a pause: the answer's freshness (max-age, Expires)
// or the feed's <ttl>, or after a 429 or 503 the Retry-After and a backoff that
// doubles from a minute up to an hour. A fetch sends the validators of the last 200,
// and a 304 keeps the stories. A news source that is an HTML page is read through
// the feed the page links to as its alternate. The stories of a topic's feeds are
// merged newest first, each story once (by id, link or title). The snapshot is replaced whole
// after each refresh, so readers on the server threads never see half of one; what
// answers need of it (its headlines) is prepared then, once, for every answer made
// from it.
// ContentRefresher runs Refresh on a thread of its own at a fixed interval, and
// when asked to (after the sources changed).
// UseOnDemand hands every snapshot the upstreams fetched on demand (quotes and
// weather for what the tickers ask), which answers then consult.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "kestrane/service/model/content.h"
#include "kestrane/service/model/item_resolver.h"
#include "kestrane/service/sources/url_fetcher.h"

namespace kestrane::service {

enum class SourceKind { News, Quotes, Metar };

struct SourceSpec {
    SourceKind kind = SourceKind::News;
    std::string topic;  // news only: "rt", "rw", ...
    std::string url;    // file://, http:// or https://

    bool operator==(const SourceSpec&) const = default;
};

struct SourceStatus {
    std::string url;
    bool hasContent = false;  // some fetch has succeeded
    std::string lastError;    // of the latest fetch; empty when it succeeded
    std::string feedUrl;      // a news page's discovered feed, else empty
};

// The longest pause a failing (429, 503) publisher gets without a Retry-After.
inline constexpr std::chrono::seconds LongestBackoff = std::chrono::hours(1);

// Stories kept per topic, over all of its feeds.
inline constexpr std::size_t MaxStoriesKeptPerTopic = 50;

// What answers make of a snapshot once, before it is published (PrepareHeadlines).
using PrepareSnapshot = std::function<void(ContentSnapshot&)>;

class ContentCache {
public:
    ContentCache(std::vector<SourceSpec> sources, std::chrono::milliseconds fetch_time_limit,
                 PrepareSnapshot prepare);

    void Refresh();
    // The same as of the time given (Refresh: now), so that waits can be tried out.
    void RefreshAt(std::chrono::steady_clock::time_point now);
    void UseOnDemand(std::shared_ptr<ItemResolver> onDemand);
    // Serves these sources from now on: those kept keep their content and their
    // waits, new ones are fetched at the next refresh, those gone leave the snapshot.
    void UseSources(std::vector<SourceSpec> sources);
    // What answers say after the quotes (ContentSnapshot::quotesNotice); empty: nothing.
    void UseQuotesNotice(std::string notice);
    std::shared_ptr<const ContentSnapshot> Snapshot() const;
    std::vector<SourceStatus> Status() const;

private:
    using Parsed = std::variant<std::vector<Story>, std::vector<Quote>, std::vector<WeatherReport>>;
    struct Source {
        SourceSpec spec;
        std::optional<Parsed> lastGood;
        std::string lastError;
        std::string feedUrl = {};  // discovered from the page at spec.url, else empty
        Validators validators = {};
        std::chrono::seconds ttl{0};  // the feed's own
        std::chrono::steady_clock::time_point due{};
        std::chrono::seconds backoff{0};
    };
    using Clock = std::chrono::steady_clock;

    void Update(Source& source, SourceReply reply, Clock::time_point now);
    void Take(Source& source, SourceReply& reply, Clock::time_point now);
    ContentSnapshot Assemble() const;

    std::chrono::milliseconds fetchTimeLimit_;
    PrepareSnapshot prepare_;
    std::mutex refreshMutex_;  // one refresh at a time; guards sources_
    std::vector<Source> sources_;
    std::shared_ptr<ItemResolver> onDemand_;  // under refreshMutex_
    std::string quotesNotice_;                // under refreshMutex_
    mutable std::mutex snapshotMutex_;
    std::shared_ptr<const ContentSnapshot> snapshot_;
    std::vector<SourceStatus> status_;
};

class ContentRefresher {
public:
    // Refreshes every interval, the first time after one interval.
    ContentRefresher(ContentCache& cache, std::chrono::milliseconds interval);
    // Refreshes at once (on its thread), then every interval again.
    void RefreshNow();
    ~ContentRefresher();
    ContentRefresher(const ContentRefresher&) = delete;
    ContentRefresher& operator=(const ContentRefresher&) = delete;

private:
    void Run();

    ContentCache& cache_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool soon_ = false;
    std::thread thread_;
};

}  // namespace kestrane::service
