// Fetching, parsing and assembling the sources' content.
#include "kestrane/service/sources/content_cache.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "kestrane/service/sources/feed_parser.h"
#include "kestrane/service/sources/metar_parser.h"
#include "kestrane/service/sources/quote_parser.h"
#include "kestrane/service/sources/url_fetcher.h"

namespace kestrane::service {
namespace {

// Keeps the last good content of each source and publishes it as a read-only snapshot.
// ContentRefresher's thread calls Refresh, which fetches the sources that are due, lets Update and
// Take record the outcome, and has Assemble build the next snapshot. refreshMutex_ is held through
// the fetches and guards the sources; snapshotMutex_ is held just to swap or copy what is
// published, so readers do not wait for a fetch. Where both are taken, refreshMutex_ comes first.
constexpr std::chrono::seconds FirstBackoff = std::chrono::minutes(1);

// ReadSource fills either content or failure, not both. ttl stays zero unless a news feed states
// one.
template <typename Parsed>
struct Reading {
    std::optional<Parsed> content;
    std::string failure;
    std::chrono::seconds ttl{0};
};

// A CSV or METAR text that yields nothing is an error page or the wrong file, not
// an empty market: it does not replace good data. An empty feed is a feed.
template <typename Parsed>
Reading<Parsed> ReadSource(SourceKind kind, const std::string& bytes, const std::string& url) {
    Reading<Parsed> reading;
    switch (kind) {
    case SourceKind::News:
        if (auto feed = ParseNewsFeed(bytes, url)) {
            reading.content = Parsed(std::move(feed->stories));
            reading.ttl = feed->ttl.value_or(std::chrono::minutes(0));
        } else {
            reading.failure = "not a feed (RSS, Atom or JSON Feed), nor a page that names one";
        }
        break;
    case SourceKind::Quotes:
        if (auto quotes = ParseQuotesCsv(bytes); !quotes.empty()) reading.content = Parsed(std::move(quotes));
        else reading.failure = "no quotes in it";
        break;
    case SourceKind::Metar:
        if (auto reports = ParseMetarReports(bytes); !reports.empty()) reading.content = Parsed(std::move(reports));
        else reading.failure = "no METAR reports in it";
        break;
    }
    return reading;
}

// Newest first (undated stories after the dated, in their feeds' order), each story
// once: several feeds of one topic often carry the same one.
std::vector<Story> Merged(std::vector<const Story*> stories) {
    // Two undated stories compare as equal, so it takes a stable sort to keep their feeds' order.
    std::stable_sort(stories.begin(), stories.end(), [](const Story* a, const Story* b) {
        return a->published && (!b->published || *a->published > *b->published);
    });
    // The views point into the sources' stories, not into kept, whose strings may move when it
    // grows.
    std::set<std::string_view> ids, links, titles;
    std::vector<Story> kept;
    for (const Story* story : stories) {
        // The list is already sorted, so the limit cuts off the oldest and the undated.
        if (kept.size() == MaxStoriesKeptPerTopic) break;
        // One match of id, link or title is enough to drop a story. An empty id is not compared,
        // or stories without ids would all count as one.
        bool repeated = (!story->id.empty() && ids.count(story->id)) || links.count(story->link) || titles.count(story->title);
        if (repeated) continue;
        if (!story->id.empty()) ids.insert(story->id);
        links.insert(story->link);
        titles.insert(story->title);
        kept.push_back(*story);
    }
    return kept;
}

}  // namespace

ContentCache::ContentCache(std::vector<SourceSpec> sources, std::chrono::milliseconds fetch_time_limit,
                           PrepareSnapshot prepare)
    : fetchTimeLimit_(fetch_time_limit), prepare_(std::move(prepare)),
      snapshot_(std::make_shared<const ContentSnapshot>()) {
    for (SourceSpec& spec : sources) {
        sources_.push_back({std::move(spec), std::nullopt, "not fetched yet"});
        // spec has been moved from by now, so the URL is read from the stored source.
        status_.push_back({sources_.back().spec.url, false, "not fetched yet", {}});
    }
}

void ContentCache::Refresh() { RefreshAt(Clock::now()); }

void ContentCache::RefreshAt(Clock::time_point now) {
    std::lock_guard refresh_lock(refreshMutex_);
    std::map<std::string, SourceReply> fetched;  // one fetch of a URL per refresh
    std::vector<SourceStatus> status;
    for (Source& source : sources_) {
        if (now >= source.due) {
            std::string url = source.feedUrl.empty() ? source.spec.url : source.feedUrl;
            auto reply = fetched.find(url);
            if (reply == fetched.end())
                reply = fetched.emplace(url, FetchSource(url, source.validators, fetchTimeLimit_)).first;
            // Update gets its own copy of the reply, as another source with the same URL may still
            // need it.
            Update(source, reply->second, now);
        }
        status.push_back({source.spec.url, source.lastGood.has_value(), source.lastError, source.feedUrl});
    }
    // Assembled before snapshotMutex_ is taken, so that merging does not hold up readers.
    auto snapshot = std::make_shared<const ContentSnapshot>(Assemble());
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = std::move(snapshot);
    status_ = std::move(status);
}

// Records one reply in the source and sets when it is next due. On an error lastGood is left
// alone, so old content goes on being served.
void ContentCache::Update(Source& source, SourceReply reply, Clock::time_point now) {
    // Due now means that the next refresh tries again; the paths below that want a pause move it
    // later.
    source.due = now;
    if (!reply.error.empty()) {
        source.lastError = reply.error;
        bool slow_down = reply.status == 429 || reply.status == 503;
        // Status 429 or 503 in a row waits 1, 2, then 4 minutes, up to LongestBackoff; another
        // error resets the wait to zero. A longer retryAfter wins: 10 minutes against a backoff of
        // 4 makes the source due in 10.
        source.backoff = !slow_down ? std::chrono::seconds(0)
                         : source.backoff.count() == 0 ? FirstBackoff
                                                        : std::min(source.backoff * 2, LongestBackoff);
        source.due = now + std::max(source.backoff, reply.retryAfter.value_or(std::chrono::seconds(0)));
        return;
    }
    source.backoff = std::chrono::seconds(0);
    if (reply.notModified && !source.lastGood) {
        // Nothing kept to be current: the next fetch asks for the whole feed.
        source.validators = {};
        source.lastError = "not modified, but nothing was kept";
        return;
    }
    if (reply.notModified) {
        source.lastError.clear();
    } else {
        Take(source, reply, now);
        // Take reports failure through lastError alone. Returning here keeps the due time already
        // set, which may be a backoff from the Update that Take itself calls.
        if (!source.lastError.empty()) return;
    }
    // The longer of the reply's freshness and the feed's ttl counts: 5 minutes and 60 minutes make
    // 60. After a "not modified" reply, ttl is still that of the last parsed body.
    source.due = now + std::max(reply.freshFor.value_or(std::chrono::seconds(0)), source.ttl);
}

// Parses a body into lastGood or, for a news page that is no feed, follows the feed it names.
// Following sets feedUrl before calling Update, so the inner Take finds it set and does not
// discover again: a page costs at most one extra fetch.
void ContentCache::Take(Source& source, SourceReply& reply, Clock::time_point now) {
    const std::string& url = source.feedUrl.empty() ? source.spec.url : source.feedUrl;
    auto reading = ReadSource<Parsed>(source.spec.kind, reply.body, url);
    if (!reading.content && source.spec.kind == SourceKind::News) {
        if (!source.feedUrl.empty()) {
            source.feedUrl.clear();  // the page may name another feed now
        } else if (std::string discovered = DiscoverFeedUrl(reply.body, source.spec.url); !discovered.empty()) {
            source.feedUrl = discovered;
            // These validators belong to the page, not to the feed found in it.
            source.validators = {};
            Update(source, FetchSource(discovered, {}, fetchTimeLimit_), now);
            return;
        }
    }
    if (!reading.content) {
        source.lastError = reading.failure;
        source.validators = {};
        return;
    }
    source.lastGood = std::move(reading.content);
    // Stored together with the content they describe, so that a later "not modified" speaks of
    // what lastGood holds.
    source.validators = reply.validators;
    source.ttl = reading.ttl;
    source.lastError.clear();
}

void ContentCache::UseOnDemand(std::shared_ptr<ItemResolver> onDemand) {
    std::lock_guard refresh_lock(refreshMutex_);
    onDemand_ = std::move(onDemand);
    // Rebuilt from the content already held, without a fetch, so the change shows before the next
    // refresh.
    auto snapshot = std::make_shared<const ContentSnapshot>(Assemble());
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = std::move(snapshot);
}

// Changes the list of sources without losing what is known: a source with an equal spec is moved
// over with its content, validators and due time, and a new one starts as not fetched. Those no
// longer listed go when sources_ is replaced.
void ContentCache::UseSources(std::vector<SourceSpec> sources) {
    std::lock_guard refresh_lock(refreshMutex_);
    std::vector<Source> kept;
    std::vector<SourceStatus> status;
    for (SourceSpec& spec : sources) {
        auto old = std::find_if(sources_.begin(), sources_.end(), [&](const Source& source) { return source.spec == spec; });
        if (old != sources_.end()) {
            kept.push_back(std::move(*old));
            sources_.erase(old);  // a spec given twice is two sources, as at the start
        } else {
            kept.push_back({std::move(spec), std::nullopt, "not fetched yet"});
        }
        const Source& source = kept.back();
        status.push_back({source.spec.url, source.lastGood.has_value(), source.lastError, source.feedUrl});
    }
    sources_ = std::move(kept);
    auto snapshot = std::make_shared<const ContentSnapshot>(Assemble());
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = std::move(snapshot);
    status_ = std::move(status);
}

void ContentCache::UseQuotesNotice(std::string notice) {
    std::lock_guard refresh_lock(refreshMutex_);
    quotesNotice_ = std::move(notice);
    auto snapshot = std::make_shared<const ContentSnapshot>(Assemble());
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = std::move(snapshot);
}

// The callers hold refreshMutex_, which keeps the sources and the story pointers gathered here
// valid until Merged has copied the stories it keeps.
ContentSnapshot ContentCache::Assemble() const {
    ContentSnapshot snapshot;
    snapshot.onDemand = onDemand_.get();
    snapshot.quotesNotice = quotesNotice_;
    std::map<std::string, std::vector<const Story*>> stories_by_topic;
    for (const Source& source : sources_) {
        if (!source.lastGood) continue;
        if (auto* stories = std::get_if<std::vector<Story>>(&*source.lastGood)) {
            auto& gathered = stories_by_topic[source.spec.topic];
            for (const Story& story : *stories) gathered.push_back(&story);
        } else if (auto* quotes = std::get_if<std::vector<Quote>>(&*source.lastGood)) {
            // Of two sources with the same symbol, the one later in the list wins; weather
            // stations work alike.
            for (const Quote& quote : *quotes) snapshot.quotes[quote.symbol] = quote;
        } else if (auto* reports = std::get_if<std::vector<WeatherReport>>(&*source.lastGood)) {
            for (const WeatherReport& report : *reports) snapshot.weather[report.station] = report;
        }
    }
    for (auto& [topic, stories] : stories_by_topic) snapshot.storiesByTopic[topic] = Merged(std::move(stories));
    // Runs last, on the full snapshot, while it can still be changed; the callers then store it as
    // const.
    if (prepare_) prepare_(snapshot);
    return snapshot;
}

// The shared pointer keeps the snapshot alive for its reader after a newer one is published.
std::shared_ptr<const ContentSnapshot> ContentCache::Snapshot() const {
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

std::vector<SourceStatus> ContentCache::Status() const {
    std::lock_guard lock(snapshotMutex_);
    return status_;
}

// The thread starts in the initialiser list and uses the other members at once, so thread_ must be
// declared after them.
ContentRefresher::ContentRefresher(ContentCache& cache, std::chrono::milliseconds interval)
    : cache_(cache), interval_(interval), thread_([this] { Run(); }) {}

ContentRefresher::~ContentRefresher() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex: otherwise the wake-up could fall between Run's check and its wait,
        // and join would last a whole interval. A refresh under way is finished first.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ContentRefresher::RefreshNow() {
    {
        std::lock_guard lock(mutex_);
        soon_ = true;
    }
    wake_.notify_all();
}

// Waits before the first refresh too, for the interval or for RefreshNow.
void ContentRefresher::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, interval_, [this] { return stopping_ || soon_; });
        if (stopping_) return;
        // Cleared before the refresh, so a request that comes in during it leads to another round.
        soon_ = false;
        // Unlocked while fetching, so RefreshNow does not block for that long.
        lock.unlock();
        cache_.Refresh();
        lock.lock();
    }
}

}  // namespace kestrane::service
