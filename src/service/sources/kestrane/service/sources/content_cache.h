// ContentCache: the last good content of every source, and the snapshot built
// from them that answers are made of.
//
// Refresh fetches each source once (each bounded by the fetch time limit) and
// parses it; a source that cannot be fetched or parsed keeps the content it had,
// so one failing feed never empties the ticker. The snapshot is replaced whole
// after each refresh, so readers on the server threads never see half of one; what
// answers need of it (its headlines) is prepared then, once, for every answer made
// from it.
// ContentRefresher runs Refresh on a thread of its own at a fixed interval.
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
};

// Stories kept per topic, over all of its feeds.
inline constexpr std::size_t MaxStoriesKeptPerTopic = 50;

// What answers make of a snapshot once, before it is published (PrepareHeadlines).
using PrepareSnapshot = std::function<void(ContentSnapshot&)>;

class ContentCache {
public:
    ContentCache(std::vector<SourceSpec> sources, std::chrono::milliseconds fetch_time_limit,
                 PrepareSnapshot prepare);

    void Refresh();
    void UseOnDemand(std::shared_ptr<ItemResolver> onDemand);
    std::shared_ptr<const ContentSnapshot> Snapshot() const;
    std::vector<SourceStatus> Status() const;

private:
    using Parsed = std::variant<std::vector<Story>, std::vector<Quote>, std::vector<WeatherReport>>;
    struct Source {
        SourceSpec spec;
        std::optional<Parsed> lastGood;
        std::string lastError;
    };

    ContentSnapshot Assemble() const;

    std::chrono::milliseconds fetchTimeLimit_;
    PrepareSnapshot prepare_;
    std::mutex refreshMutex_;  // one refresh at a time; guards sources_
    std::vector<Source> sources_;
    std::shared_ptr<ItemResolver> onDemand_;  // under refreshMutex_
    mutable std::mutex snapshotMutex_;
    std::shared_ptr<const ContentSnapshot> snapshot_;
    std::vector<SourceStatus> status_;
};

class ContentRefresher {
public:
    // Refreshes every interval, the first time after one interval.
    ContentRefresher(ContentCache& cache, std::chrono::milliseconds interval);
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
    std::thread thread_;
};

}  // namespace kestrane::service
