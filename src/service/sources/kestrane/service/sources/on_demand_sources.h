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
#include <thread>
#include <variant>
#include <vector>

#include "kestrane/service/model/content.h"
#include "kestrane/service/model/content_selection.h"
#include "kestrane/service/model/item_resolver.h"
#include "kestrane/service/sources/upstream_source.h"

namespace kestrane::service {

// Items remembered per upstream, at most.
inline constexpr std::size_t MaxOnDemandItems = 20000;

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
    };
    // What a Request left to wait for, and the names as they were when asked.
    struct Ticket {
        std::vector<std::pair<std::string, std::uint64_t>> waiting;  // name, fetches ended before
        std::vector<Found> found;                                     // per name asked
    };

    // log: where fetch failures are reported (the key never among them); may be null.
    // fetched: called on the worker thread after every fetch, with no lock held.
    OnDemandSource(UpstreamSpec spec, std::ostream* log, std::function<void()> fetched = {});
    ~OnDemandSource();
    OnDemandSource(const OnDemandSource&) = delete;
    OnDemandSource& operator=(const OnDemandSource&) = delete;

    // Marks the names wanted and queues those that need a fetch. An empty name is
    // no item: it reads as pending.
    Ticket Request(const std::vector<std::string>& names);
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
    };

    void Run();
    std::optional<Clock::time_point> NextSendTime(Clock::time_point now) const;  // under mutex_
    std::vector<std::string> TakeBatch();                                        // under mutex_
    void Fetch(const std::vector<std::string>& batch);
    void Apply(const std::vector<std::string>& batch, const std::vector<std::string>& upstream_names,
               const UpstreamValues& values);                   // under mutex_
    void Failed(const std::vector<std::string>& batch, std::optional<std::chrono::seconds> retryAfter);  // under mutex_
    void Forget(Clock::time_point now);                         // under mutex_
    Clock::time_point DueAfter(const Value& value, Clock::time_point now) const;
    Found Read(const Item& item, Clock::time_point now) const;
    bool SettledLocked(const Ticket& ticket, Clock::time_point deadline) const;  // under mutex_

    const UpstreamSpec spec_;
    std::ostream* log_;
    std::function<void()> fetched_;
    mutable std::mutex mutex_;
    std::condition_variable work_;     // the worker waits on it
    std::condition_variable settled_;  // requests wait on it
    std::map<std::string, Item> items_;
    std::deque<std::string> queue_;
    std::deque<Clock::time_point> sent_;  // within the rate window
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
                    std::chrono::milliseconds wait, std::ostream* log);
    // Hands every request still waiting its items as they are.
    ~OnDemandSources();
    OnDemandSources(const OnDemandSources&) = delete;
    OnDemandSources& operator=(const OnDemandSources&) = delete;

    bool HasQuotes() const override { return quotes_ != nullptr; }
    bool HasWeather() const override { return weather_ != nullptr; }
    ResolvedItems Resolve(const ContentSelection& selection) override;
    // done runs on the waiting thread when there is something to wait for.
    void ResolveLater(const ContentSelection& selection, Done done) override;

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

    Asked Ask(const ContentSelection& selection);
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
