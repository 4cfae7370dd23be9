// Fetching, parsing and assembling the sources' content.
#include "kestrane/service/sources/content_cache.h"

#include <algorithm>
#include <set>
#include <utility>

#include "kestrane/service/sources/feed_parser.h"
#include "kestrane/service/sources/metar_parser.h"
#include "kestrane/service/sources/quote_parser.h"
#include "kestrane/service/sources/url_fetcher.h"

namespace kestrane::service {
namespace {

struct ParseFailure {
    std::string message;
};

// A CSV or METAR text that yields nothing is an error page or the wrong file, not
// an empty market: it does not replace good data. An empty feed is a feed.
template <typename Parsed>
std::variant<Parsed, ParseFailure> ParseSource(SourceKind kind, const std::string& bytes) {
    switch (kind) {
    case SourceKind::News:
        if (auto stories = ParseNewsFeed(bytes)) return Parsed(std::move(*stories));
        return ParseFailure{"not a well-formed feed"};
    case SourceKind::Quotes: {
        auto quotes = ParseQuotesCsv(bytes);
        if (quotes.empty()) return ParseFailure{"no quotes in it"};
        return Parsed(std::move(quotes));
    }
    case SourceKind::Metar: {
        auto reports = ParseMetarReports(bytes);
        if (reports.empty()) return ParseFailure{"no METAR reports in it"};
        return Parsed(std::move(reports));
    }
    }
    return ParseFailure{"unknown kind of source"};
}

}  // namespace

ContentCache::ContentCache(std::vector<SourceSpec> sources, std::chrono::milliseconds fetch_time_limit,
                           PrepareSnapshot prepare)
    : fetchTimeLimit_(fetch_time_limit), prepare_(std::move(prepare)),
      snapshot_(std::make_shared<const ContentSnapshot>()) {
    for (SourceSpec& spec : sources) {
        sources_.push_back({std::move(spec), std::nullopt, "not fetched yet"});
        status_.push_back({sources_.back().spec.url, false, "not fetched yet"});
    }
}

void ContentCache::Refresh() {
    std::lock_guard refresh_lock(refreshMutex_);
    std::vector<SourceStatus> status;
    for (Source& source : sources_) {
        auto fetched = FetchUrl(source.spec.url, fetchTimeLimit_);
        if (auto* error = std::get_if<FetchError>(&fetched)) {
            source.lastError = error->message;
        } else {
            auto parsed = ParseSource<Parsed>(source.spec.kind, std::get<std::string>(fetched));
            if (auto* failure = std::get_if<ParseFailure>(&parsed)) {
                source.lastError = failure->message;
            } else {
                source.lastGood = std::move(std::get<Parsed>(parsed));
                source.lastError.clear();
            }
        }
        status.push_back({source.spec.url, source.lastGood.has_value(), source.lastError});
    }
    auto snapshot = std::make_shared<const ContentSnapshot>(Assemble());
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = std::move(snapshot);
    status_ = std::move(status);
}

void ContentCache::UseOnDemand(std::shared_ptr<ItemResolver> onDemand) {
    std::lock_guard refresh_lock(refreshMutex_);
    onDemand_ = std::move(onDemand);
    auto snapshot = std::make_shared<const ContentSnapshot>(Assemble());
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = std::move(snapshot);
}

ContentSnapshot ContentCache::Assemble() const {
    ContentSnapshot snapshot;
    snapshot.onDemand = onDemand_.get();
    std::map<std::string, std::set<std::string>> titles_by_topic;
    for (const Source& source : sources_) {
        if (!source.lastGood) continue;
        if (auto* stories = std::get_if<std::vector<Story>>(&*source.lastGood)) {
            auto& kept = snapshot.storiesByTopic[source.spec.topic];
            auto& titles = titles_by_topic[source.spec.topic];
            for (const Story& story : *stories) {
                if (kept.size() == MaxStoriesKeptPerTopic) break;
                // Several feeds of one topic often carry the same story.
                if (titles.insert(story.title).second) kept.push_back(story);
            }
        } else if (auto* quotes = std::get_if<std::vector<Quote>>(&*source.lastGood)) {
            for (const Quote& quote : *quotes) snapshot.quotes[quote.symbol] = quote;
        } else if (auto* reports = std::get_if<std::vector<WeatherReport>>(&*source.lastGood)) {
            for (const WeatherReport& report : *reports) snapshot.weather[report.station] = report;
        }
    }
    if (prepare_) prepare_(snapshot);
    return snapshot;
}

std::shared_ptr<const ContentSnapshot> ContentCache::Snapshot() const {
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

std::vector<SourceStatus> ContentCache::Status() const {
    std::lock_guard lock(snapshotMutex_);
    return status_;
}

ContentRefresher::ContentRefresher(ContentCache& cache, std::chrono::milliseconds interval)
    : cache_(cache), interval_(interval), thread_([this] { Run(); }) {}

ContentRefresher::~ContentRefresher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ContentRefresher::Run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
        lock.unlock();
        cache_.Refresh();
        lock.lock();
    }
}

}  // namespace kestrane::service
