// OnDemandSources: quotes and weather fetched for exactly what the tickers ask.
//
// Every content request names its symbols and airports; they become wanted. A
// wanted item that has no value yet, or whose value is due again, is queued for its
// upstream's worker thread, which sends the queued names in batches. The request
// waits for its items at most until the answer bound, then is answered from what
// is there; a fetch still under way completes in the background for the next one.
// ResolveLater does the same without holding the caller's thread: a thread of its
// own hands the items over when they are there or the bound has passed.
//
// Per item: quotes are due again `fresh` after they came, weather reports `fresh`
// after their own time (not sooner than `recheck`); a failing upstream leaves the
// last good value, shown as stale past `staleAfter`; an item nobody asked for in
// `forgetAfter` is dropped. Per upstream: at most requestsPerMinute requests in
// any minute, and after an error or a 429 no request until a backoff has passed
// (the upstream's Retry-After when it gives one). A request whose items are all
// current sends nothing upstream.
//
// No one client may crowd the upstream out: a request takes on at most
// MaxNewNamesPerRequest names never asked before, and one asker (a client address)
// at most MaxNewNamesPerAsker in any minute; the others read as pending until a later
// request. The queue goes by how many askers want a name, then by how far down its
// request a name was, so that one client's long list waits behind everyone's first
// names. A daily limit (requestsPerDay) is spent evenly: a bucket of a quarter
// day's requests, filled at the day's rate, and never more than the limit in any
// day; the most wanted names go first.
//
// Instances may share what they fetch through Redis (a RedisClient): before asking
// its upstream for a name an instance looks there, and only the instance that takes
// a name's short lock fetches it, the others wait for its value as long as a fetch
// may take; every value fetched is put there for as long as it is fresh. So N
// instances make the upstream calls of one. When Redis is down each works alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kestrane/service/model/content.h"
#include "kestrane/service/model/content_selection.h"
#include "kestrane/service/model/item_resolver.h"
#include "kestrane/service/sources/redis_client.h"
#include "kestrane/service/sources/upstream_source.h"

namespace kestrane::service {

// Items remembered per upstream, at most.
inline constexpr std::size_t MaxOnDemandItems = 20000;
inline constexpr std::size_t MaxNewNamesPerRequest = 25;
inline constexpr std::size_t MaxNewNamesPerAsker = 50;  // in any minute
inline constexpr std::size_t MaxAskersRemembered = 10000;

// One upstream: its items and the thread that fetches them.
class OnDemandSource {
public:
    using Clock = std::chrono::steady_clock;
    using Value = std::variant<std::monostate, std::shared_ptr<const Quote>, std::shared_ptr<const WeatherReport>>;

    struct Found {
        ItemState state = ItemState::Pending;
        Value value;
    };
    struct Stats {
        std::uint64_t requests = 0;  // sent upstream
        std::uint64_t names = 0;     // over all requests
        std::size_t items = 0;       // remembered now
        std::uint64_t refused = 0;   // new names not taken on, over a client's share
        std::uint64_t failures = 0;  // requests that failed
        std::optional<int> dayLeft;  // requests the daily limit allows now, when there is one
        bool backingOff = false;
        std::uint64_t shared = 0;    // names another instance fetched, read from Redis
    };
    // What a Request left to wait for, and the names as they were when asked.
    struct Ticket {
        std::vector<std::pair<std::string, std::uint64_t>> waiting;  // name, fetches ended before
        std::vector<Found> found;                                     // per name asked
    };

    // log: where fetch failures are reported (the key never among them); may be null.
    // fetched: called on the worker thread after every fetch, with no lock held.
    // shared: where instances share their values; may be null.
    OnDemandSource(UpstreamSpec spec, std::ostream* log, std::function<void()> fetched = {},
                   RedisClient* shared = nullptr);
    ~OnDemandSource();
    OnDemandSource(const OnDemandSource&) = delete;
    OnDemandSource& operator=(const OnDemandSource&) = delete;

    // Marks the names wanted by asker and queues those that need a fetch. An empty
    // name is no item: it reads as pending.
    Ticket Request(const std::vector<std::string>& names, std::string_view asker = {});
    // The items of the names the ticket was asked for: as they were then when it
    // waits for nothing, else once its fetches have ended or the deadline has come.
    std::vector<Found> Collect(Ticket&& ticket, const std::vector<std::string>& names, Clock::time_point deadline);
    // Whether Collect would return at once: every fetch of the ticket has ended, or
    // none will before the deadline.
    bool Settled(const Ticket& ticket, Clock::time_point deadline) const;

    Stats Statistics() const;

private:
    struct Item {
        Value value;
        Clock::time_point got{};
        Clock::time_point due{};
        Clock::time_point wanted{};
        bool notFound = false;
        bool queued = false;
        bool inFlight = false;
        std::uint64_t fetchesEnded = 0;
        // Since the last fetch: who asked (hashes of the askers, a few at most), how far
        // down its request it came at best, and when it was queued.
        std::vector<std::size_t> askers;
        std::size_t rank = 0;
        std::uint64_t queuedAs = 0;
    };
    struct Asker {
        Clock::time_point since;  // the minute's start
        std::size_t taken = 0;    // new names taken on in it
    };

    void Run();
    std::optional<Clock::time_point> NextSendTime(Clock::time_point now) const;  // under mutex_
    std::vector<std::string> TakeBatch();                                        // under mutex_
    void Fetch(const std::vector<std::string>& batch);
    // Of a batch, the names this instance is to fetch; others: those another instance
    // is fetching; the rest came from Redis.
    std::vector<std::string> TakeShared(const std::vector<std::string>& batch, std::vector<std::string>& others);
    void WaitShared(std::vector<std::string> others);
    void ApplyShared(const std::vector<std::pair<std::string, std::string>>& found);  // under mutex_
    void Publish(const std::vector<std::string>& batch);
    std::string SharedKey(std::string_view kind, std::string_view name) const;
    void Apply(const std::vector<std::string>& batch, const std::vector<std::string>& upstream_names,
               const UpstreamValues& values);                   // under mutex_
    void Failed(const std::vector<std::string>& batch, std::optional<std::chrono::seconds> retryAfter);  // under mutex_
    void FillDayBucket(Clock::time_point now);  // under mutex_
    bool TakeNew(std::string_view asker, Clock::time_point now);  // under mutex_
    void Forget(Clock::time_point now);                         // under mutex_
    Clock::time_point DueAfter(const Value& value, Clock::time_point now) const;
    Found Read(const Item& item, Clock::time_point now) const;
    bool SettledLocked(const Ticket& ticket, Clock::time_point deadline) const;  // under mutex_

    const UpstreamSpec spec_;
    std::ostream* log_;
    std::function<void()> fetched_;
    RedisClient* shared_;
    std::string sharedPrefix_;
    mutable std::mutex mutex_;
    std::condition_variable work_;     // the worker waits on it
    std::condition_variable settled_;  // requests wait on it
    std::map<std::string, Item> items_;
    std::deque<std::string> queue_;
    std::deque<Clock::time_point> sent_;  // within the rate window
    std::deque<Clock::time_point> sentToday_;  // within the last day, with a daily limit
    double dayBucket_ = 0;                     // requests the daily limit allows now
    Clock::time_point bucketFilled_{};
    std::unordered_map<std::string, Asker> askers_;
    std::uint64_t queuedCount_ = 0;
    Clock::time_point backoffUntil_{};
    int failures_ = 0;
    Clock::time_point lastForget_{};
    Stats stats_;
    bool stopping_ = false;
    std::thread worker_;
};

class OnDemandSources final : public ItemResolver {
public:
    using Clock = OnDemandSource::Clock;

    // A missing spec leaves that kind to the configured files. wait: the most a
    // content request waits for its upstreams.
    OnDemandSources(std::optional<UpstreamSpec> quotes, std::optional<UpstreamSpec> weather,
                    std::chrono::milliseconds wait, std::ostream* log, RedisClient* shared = nullptr);
    // Hands every request still waiting its items as they are.
    ~OnDemandSources();
    OnDemandSources(const OnDemandSources&) = delete;
    OnDemandSources& operator=(const OnDemandSources&) = delete;

    bool HasQuotes() const override { return quotes_ != nullptr; }
    bool HasWeather() const override { return weather_ != nullptr; }
    ResolvedItems Resolve(const ContentSelection& selection) override;
    // done runs on the waiting thread when there is something to wait for.
    void ResolveLater(const ContentSelection& selection, std::string_view asker, Done done) override;
    std::vector<UpstreamHealth> Health() const override;

    OnDemandSource* Quotes() { return quotes_.get(); }
    OnDemandSource* Weather() { return weather_.get(); }

private:
    // What one selection asked of the sources.
    struct Asked {
        std::vector<std::string> stations;  // per airport; empty where it has none
        OnDemandSource::Ticket quotes, weather;
    };
    struct Waiting {
        ContentSelection selection;
        Asked asked;
        Clock::time_point deadline;
        Done done;
    };

    Asked Ask(const ContentSelection& selection, std::string_view asker);
    bool Settled(const Asked& asked, Clock::time_point deadline) const;
    ResolvedItems Read(const ContentSelection& selection, Asked&& asked, Clock::time_point deadline);
    void Fetched();
    void RunWaiter();

    // Declared before the sources: their workers report to it until they end.
    std::mutex waitingMutex_;
    std::condition_variable waitingWake_;
    std::vector<Waiting> waiting_;
    std::uint64_t fetches_ = 0;  // under waitingMutex_
    bool stopping_ = false;
    std::chrono::milliseconds wait_;
    std::unique_ptr<OnDemandSource> quotes_;
    std::unique_ptr<OnDemandSource> weather_;
    std::thread waiter_;
};

}  // namespace kestrane::service
