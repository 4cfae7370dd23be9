// The on-demand items, their upstream workers, and a selection's resolution.
#include "kestrane/service/sources/on_demand_sources.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

#include "kestrane/base/ascii.h"
#include "kestrane/service/sources/airports.h"
#include "kestrane/service/sources/url_fetcher.h"

namespace kestrane::service {
namespace {

using Clock = OnDemandSource::Clock;

// The rolling window over which sentToday_ counts requests.
constexpr Clock::duration Day = std::chrono::hours(24);
constexpr std::size_t MaxAskersPerItem = 8;  // beyond them a name is wanted enough

// The daily limit's bucket holds a quarter day's requests, at least one.
double DayBucketSize(int per_day) { return std::max(1.0, per_day / 4.0); }

std::string Upper(std::string_view text) { return base::AsciiUpper(text); }

// The steady-clock moment of an observation "day, hh:mm UTC": in this month, or in
// the last one when that would lie in the future.
std::optional<Clock::time_point> ObservedAt(const ObservationTime& time, Clock::time_point now) {
    using namespace std::chrono;
    auto system_now = system_clock::now();
    // The date in UTC, as observation times are.
    year_month_day today{floor<days>(system_now)};
    for (int months_back = 0; months_back < 2; ++months_back) {
        // Going back from January gives December of the year before.
        year_month month = year_month(today.year(), today.month()) - std::chrono::months(months_back);
        year_month_day date = month / std::chrono::day(static_cast<unsigned>(time.day));
        // A day the month does not have, such as the 31st in April, is passed over.
        if (!date.ok()) continue;
        auto observed = sys_days(date) + hours(time.hour) + minutes(time.minute);
        // An hour of tolerance, so that a report stamped slightly ahead of this machine's clock is
        // not moved back a month.
        if (observed > system_now + hours(1)) continue;
        // Only the distance between the two system times is carried over to the steady clock, so
        // the result can lie before now.
        return now + duration_cast<Clock::duration>(observed - system_now);
    }
    // Neither month fits: on the 1st of March the 30th is too far ahead in March and does not
    // exist in February.
    return std::nullopt;
}

// A value as Redis keeps it: JSON, or "n" for a name the upstream does not know.
std::string Encoded(const OnDemandSource::Value& value) {
    nlohmann::json json;
    // Decoded reads the same keys, perhaps in another instance, so both must change together. "q"
    // marks a quote and "w" a report; "c" is the change in the one and the temperature in the
    // other.
    if (const auto* quote = std::get_if<std::shared_ptr<const Quote>>(&value)) {
        json = {{"q", (*quote)->symbol}, {"p", (*quote)->price}, {"c", (*quote)->change}, {"t", (*quote)->time}};
    } else if (const auto* held = std::get_if<std::shared_ptr<const WeatherReport>>(&value)) {
        const WeatherReport& report = **held;
        json = {{"w", report.station}, {"x", report.conditions}};
        // Optional parts are left out when unset, and Decoded takes a missing key as unset.
        if (report.temperatureCelsius) json["c"] = *report.temperatureCelsius;
        if (report.wind) json["wind"] = {report.wind->directionDegrees, report.wind->speedKnots, report.wind->gustKnots};
        if (report.observed) json["at"] = {report.observed->day, report.observed->hour, report.observed->minute};
    } else {
        return "n";
    }
    return json.dump();
}

// nullopt: not a value of ours; a monostate: not found.
std::optional<OnDemandSource::Value> Decoded(const std::string& text) {
    if (text == "n") return OnDemandSource::Value();
    // With exceptions off, bad JSON comes back as a discarded value, which is no object and so
    // fails the next test.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    // A missing key, a short array or a value of the wrong type throws, and ends as nullopt.
    try {
        if (json.contains("q")) {
            Quote quote{json.at("q").get<std::string>(), json.at("p").get<double>(), json.at("c").get<double>(),
                        json.at("t").get<std::string>()};
            return OnDemandSource::Value(std::make_shared<const Quote>(std::move(quote)));
        }
        if (json.contains("w")) {
            WeatherReport report;
            report.station = json.at("w").get<std::string>();
            report.conditions = json.at("x").get<std::string>();
            if (json.contains("c")) report.temperatureCelsius = json.at("c").get<int>();
            if (json.contains("wind")) {
                const auto& wind = json.at("wind");
                report.wind = Wind{wind.at(0).get<int>(), wind.at(1).get<int>(), wind.at(2).get<int>()};
            }
            if (json.contains("at")) {
                const auto& at = json.at("at");
                report.observed = ObservationTime{at.at(0).get<int>(), at.at(1).get<int>(), at.at(2).get<int>()};
            }
            return OnDemandSource::Value(std::make_shared<const WeatherReport>(std::move(report)));
        }
    } catch (const nlohmann::json::exception&) {
    }
    return std::nullopt;
}

// FNV-1a: the same in every instance and build, unlike std::hash.
std::string Fingerprint(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    // Sixteen hex digits and the closing zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

}  // namespace

// Starts the worker thread, which may enter Run at once, so worker_ has to be declared after the
// members Run uses: initialization follows the order of declaration, not of this list. The same
// holds for spec_ before sharedPrefix_ and dayBucket_. log, fetched and shared may be null or
// empty; log and shared are kept as pointers and must outlive this object. fetched is called on
// the worker thread.
OnDemandSource::OnDemandSource(UpstreamSpec spec, std::ostream* log, std::function<void()> fetched,
                               RedisClient* shared)
    : spec_(std::move(spec)),
      log_(log),
      fetched_(std::move(fetched)),
      shared_(shared),
      // The upstream's URL template and names, never its key: instances configured alike share.
      sharedPrefix_("kestrane:1:" + Fingerprint(spec_.url + '\n' + spec_.suffix + '\n' + spec_.classSeparator) + ":"),
      dayBucket_(DayBucketSize(spec_.requestsPerDay)),
      bucketFilled_(Clock::now()),
      worker_([this] { Run(); }) {}

// The flag is set under the mutex so that the worker cannot miss it between its test and its wait.
// The join lasts until any fetch under way has returned.
OnDemandSource::~OnDemandSource() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    worker_.join();
}

// Notes that the names are wanted, queues those that are due and returns without waiting. The
// ticket holds one Found per name, in the order of names, and lists the names still under way;
// Collect turns it into the final answer.
OnDemandSource::Ticket OnDemandSource::Request(const std::vector<std::string>& names, std::string_view asker) {
    Ticket ticket;
    Clock::time_point now = Clock::now();
    ticket.found.reserve(names.size());
    bool queued = false;
    // Askers are told apart by their hash, so an item does not store their names.
    const std::size_t asker_hash = std::hash<std::string_view>{}(asker);
    std::size_t new_names = 0, rank = 0;
    std::lock_guard lock(mutex_);
    for (const std::string& name : names) {
        Found& read = ticket.found.emplace_back();
        // An empty name keeps its place in the result, so that positions still match names.
        if (name.empty()) continue;
        auto found = items_.find(name);
        if (found == items_.end()) {
            // Beyond the bounds a new name is not taken on; it reads as pending.
            if (items_.size() >= MaxOnDemandItems) continue;
            // The cap per request is tested first, so that names beyond it do not use up the
            // asker's share of the minute.
            if (new_names >= MaxNewNamesPerRequest || !TakeNew(asker, now)) {
                ++stats_.refused;
                continue;
            }
            ++new_names;
            found = items_.emplace(name, Item{}).first;
        }
        Item& item = found->second;
        // Puts off the moment at which Forget drops the name.
        item.wanted = now;
        // An asker counts once per item until the item is taken into a batch, so asking repeatedly
        // does not raise a name's priority.
        if (item.askers.size() < MaxAskersPerItem &&
            std::find(item.askers.begin(), item.askers.end(), asker_hash) == item.askers.end())
            item.askers.push_back(asker_hash);
        // The two flags keep a name from being in the queue twice, or from being queued while its
        // fetch runs.
        if (!item.inFlight && !item.queued && now >= item.due) {
            item.queued = true;
            item.rank = rank;
            item.queuedAs = ++queuedCount_;
            queue_.push_back(name);
            queued = true;
        } else if (item.queued) {
            // A name that several requests want keeps the best place any of them gave it.
            item.rank = std::min(item.rank, rank);
        }
        // Counts just the queued names: if the first of three is current and the other two are
        // due, these get ranks 0 and 1.
        if (item.queued) ++rank;
        // The count of ended fetches is noted as it is now; the ticket is settled for this name
        // once the count has grown.
        if (item.inFlight || item.queued) ticket.waiting.emplace_back(name, item.fetchesEnded);
        else read = Read(item, now);
    }
    if (queued) work_.notify_one();
    return ticket;
}

// Waits until the ticket is settled or the deadline has come, then reads every name again. names
// must be the list given to Request, since results are matched by position.
std::vector<OnDemandSource::Found> OnDemandSource::Collect(Ticket&& ticket, const std::vector<std::string>& names,
                                                           Clock::time_point deadline) {
    // Nothing was under way for these names, so what Request read is current.
    if (ticket.waiting.empty()) return std::move(ticket.found);
    std::unique_lock lock(mutex_);
    // A deadline already reached makes this a plain look without a wait, which is how RunWaiter
    // ends up here through Read.
    settled_.wait_until(lock, deadline, [&] { return SettledLocked(ticket, deadline); });
    Clock::time_point now = Clock::now();
    std::vector<Found> found;
    found.reserve(names.size());
    for (const std::string& name : names) {
        auto item = items_.find(name);
        // A name that was refused, or forgotten since, has no item and gets an empty Found.
        found.push_back(item == items_.end() ? Found{} : Read(item->second, now));
    }
    return found;
}

// For callers that do not hold mutex_. The wait in Collect already holds it and so uses
// SettledLocked.
bool OnDemandSource::Settled(const Ticket& ticket, Clock::time_point deadline) const {
    std::lock_guard lock(mutex_);
    return SettledLocked(ticket, deadline);
}

// While backing off past the deadline nothing will end before it: no point waiting.
bool OnDemandSource::SettledLocked(const Ticket& ticket, Clock::time_point deadline) const {
    if (stopping_ || ticket.waiting.empty() || backoffUntil_ >= deadline) return true;
    // Nor while the next request may go only after it (a rate or daily limit), with
    // none of the ticket's names under way.
    if (auto next = NextSendTime(Clock::now()); next && *next >= deadline) {
        const bool under_way = std::any_of(ticket.waiting.begin(), ticket.waiting.end(), [&](const auto& wait) {
            auto found = items_.find(wait.first);
            return found != items_.end() && found->second.inFlight;
        });
        if (!under_way) return true;
    }
    // A failed fetch raises fetchesEnded too, so a request does not wait for a second try. An item
    // that is gone has nothing left to wait for.
    return std::all_of(ticket.waiting.begin(), ticket.waiting.end(), [&](const auto& wait) {
        auto found = items_.find(wait.first);
        return found == items_.end() || found->second.fetchesEnded > wait.second;
    });
}

// The age counts from the last successful answer. With staleAfter at 15 minutes, a value got 14
// minutes ago is Fresh and one got 16 minutes ago is Stale, yet still handed out.
OnDemandSource::Found OnDemandSource::Read(const Item& item, Clock::time_point now) const {
    if (item.notFound) return {ItemState::NotFound, {}};
    if (std::holds_alternative<std::monostate>(item.value)) return {ItemState::Pending, {}};
    return {now - item.got > spec_.staleAfter ? ItemState::Stale : ItemState::Fresh, item.value};
}

OnDemandSource::Stats OnDemandSource::Statistics() const {
    std::lock_guard lock(mutex_);
    Stats stats = stats_;
    stats.items = items_.size();
    if (spec_.requestsPerDay > 0) {
        const int day_left = spec_.requestsPerDay - static_cast<int>(sentToday_.size());
        // The smaller of what the day allows and what the bucket holds now: with a limit of 800,
        // 100 sent and 3.7 in the bucket, 3 are left.
        stats.dayLeft = std::min(day_left, static_cast<int>(dayBucket_));
    }
    stats.backingOff = Clock::now() < backoffUntil_;
    return stats;
}

// A new name for this asker, unless its minute's share is taken. When the table of
// askers is full of this minute's, newcomers wait: it stays bounded under a flood.
bool OnDemandSource::TakeNew(std::string_view asker, Clock::time_point now) {
    // Called with mutex_ held.
    std::string key(asker);
    auto found = askers_.find(key);
    if (found == askers_.end()) {
        // Expired entries are cleared out when the table is full, not on each call, as that scans
        // the whole table.
        if (askers_.size() >= MaxAskersRemembered)
            std::erase_if(askers_, [&](const auto& entry) { return now - entry.second.since >= std::chrono::minutes(1); });
        if (askers_.size() >= MaxAskersRemembered) return false;
        found = askers_.emplace(std::move(key), Asker{now, 0}).first;
    }
    Asker& share = found->second;
    // The minute runs from the asker's first new name in it, not from the clock's minute.
    if (now - share.since >= std::chrono::minutes(1)) share = {now, 0};
    if (share.taken >= MaxNewNamesPerAsker) return false;
    ++share.taken;
    return true;
}

// A token bucket that spreads the daily limit over the day. With 800 a day it holds at most 200
// and gains one every 108 seconds. The same call drops requests older than a day from sentToday_.
void OnDemandSource::FillDayBucket(Clock::time_point now) {
    if (spec_.requestsPerDay <= 0) return;
    const double per_second = spec_.requestsPerDay / 86400.0;
    const double elapsed = std::chrono::duration<double>(now - bucketFilled_).count();
    dayBucket_ = std::min(DayBucketSize(spec_.requestsPerDay), dayBucket_ + elapsed * per_second);
    bucketFilled_ = now;
    while (!sentToday_.empty() && now - sentToday_.front() >= Day) sentToday_.pop_front();
}

// The earliest moment the next request may go: after any backoff, and once the
// oldest request of a full rate window has left it.
std::optional<Clock::time_point> OnDemandSource::NextSendTime(Clock::time_point now) const {
    // nullopt means that nothing is queued, not that sending is barred.
    if (queue_.empty()) return std::nullopt;
    Clock::time_point at = std::max(now, backoffUntil_);
    // A limit below one counts as one, which also means that sent_ has a front when the test
    // holds.
    if (sent_.size() >= static_cast<std::size_t>(std::max(1, spec_.requestsPerMinute)))
        at = std::max(at, sent_.front() + spec_.rateWindow);
    if (spec_.requestsPerDay > 0) {
        // The bucket alone would not keep the limit: with 800 a day, a full bucket of 200 and a
        // day's refill of 800 would let 1000 through.
        if (sentToday_.size() >= static_cast<std::size_t>(spec_.requestsPerDay))
            at = std::max(at, sentToday_.front() + Day);
        if (dayBucket_ < 1) {
            // The time until the bucket holds a whole request again: at 800 a day and 0.25 in it,
            // 0.75 * 108 = 81 seconds after the last fill.
            const double seconds = (1 - dayBucket_) * 86400.0 / spec_.requestsPerDay;
            at = std::max(at, bucketFilled_ + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(seconds)));
        }
    }
    return at;
}

// The most wanted of the queued names: by askers, then rank, then age in the queue.
std::vector<std::string> OnDemandSource::TakeBatch() {
    // Pointers into items_, good because mutex_ is held and nothing is added or erased until the
    // function returns.
    std::vector<std::pair<const std::string*, Item*>> queued;
    queued.reserve(queue_.size());
    for (const std::string& name : queue_) {
        auto item = items_.find(name);
        // Names whose item is gone or no longer queued fall out of the queue here.
        if (item != items_.end() && item->second.queued) queued.emplace_back(&item->first, &item->second);
    }
    const std::size_t size = std::min(queued.size(), std::max<std::size_t>(1, spec_.batch));
    // Just the first size entries need to be in order; the rest are sorted anew for the next
    // batch.
    std::partial_sort(queued.begin(), queued.begin() + std::ptrdiff_t(size), queued.end(),
                      [](const auto& a, const auto& b) {
                          const Item& x = *a.second;
                          const Item& y = *b.second;
                          if (x.askers.size() != y.askers.size()) return x.askers.size() > y.askers.size();
                          if (x.rank != y.rank) return x.rank < y.rank;
                          return x.queuedAs < y.queuedAs;
                      });
    std::vector<std::string> batch;
    batch.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        Item& item = *queued[i].second;
        item.queued = false;
        item.inFlight = true;
        // Demand is counted afresh for the next time the name is queued.
        item.askers.clear();
        batch.push_back(*queued[i].first);
    }
    std::deque<std::string> rest;
    for (std::size_t i = size; i < queued.size(); ++i) rest.push_back(*queued[i].first);
    // The order of what stays does not matter, since queuedAs holds each name's age. Of 120 queued
    // names and a batch of 50, 70 stay.
    queue_ = std::move(rest);
    return batch;
}

// The worker's loop: drop old names and old send times, wait until a request may go, take a batch,
// see what Redis has of it, fetch the rest, share it and tell the waiters. mutex_ is held while
// state is read or changed and released around network calls and the callback. Fetch, TakeShared,
// Publish and WaitShared take the mutex themselves, so they must be called without it.
void OnDemandSource::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        Clock::time_point now = Clock::now();
        Forget(now);
        while (!sent_.empty() && now - sent_.front() >= spec_.rateWindow) sent_.pop_front();
        FillDayBucket(now);
        std::optional<Clock::time_point> send = NextSendTime(now);
        if (!send || *send > now) {
            // Wakes for the next cleanup at the latest, or when a request may go; Request wakes it
            // sooner. There is no predicate because the loop works everything out again after any
            // wake-up.
            Clock::time_point wake = lastForget_ + std::min<Clock::duration>(spec_.forgetAfter, std::chrono::minutes(1));
            if (send) wake = std::min(wake, *send);
            work_.wait_until(lock, wake);
            continue;
        }
        std::vector<std::string> batch = TakeBatch();
        // Happens when the queued names had no queued item left; TakeBatch has emptied the queue
        // by then.
        if (batch.empty()) continue;
        std::vector<std::string> others;  // being fetched by another instance
        if (shared_) {
            lock.unlock();
            batch = TakeShared(batch, others);
            lock.lock();
            // Values found in Redis have been applied by now, so requests that needed just those
            // can go on.
            settled_.notify_all();
            // Nothing is left to fetch here, so no request is counted against the limits.
            if (batch.empty()) {
                lock.unlock();
                WaitShared(std::move(others));
                if (fetched_) fetched_();
                lock.lock();
                settled_.notify_all();
                continue;
            }
        }
        sent_.push_back(now);
        if (spec_.requestsPerDay > 0) {
            sentToday_.push_back(now);
            // May bring the bucket below one, never below zero, since NextSendTime holds a request
            // back until a whole one is there.
            dayBucket_ -= 1;
        }
        ++stats_.requests;
        stats_.names += batch.size();
        lock.unlock();
        Fetch(batch);
        // Before WaitShared, so that other instances get these values and locks without waiting
        // for that one to end.
        if (shared_) Publish(batch);
        if (!others.empty()) WaitShared(std::move(others));
        // Must run without mutex_: the callback takes waitingMutex_, while RunWaiter holds
        // waitingMutex_ when it calls Settled, which takes mutex_. Holding both in the opposite
        // order could deadlock.
        if (fetched_) fetched_();
        lock.lock();
        settled_.notify_all();
    }
    settled_.notify_all();
}

// Runs without mutex_ until the answer has been read. upstream_names stays parallel to batch, and
// Apply matches the two by index.
void OnDemandSource::Fetch(const std::vector<std::string>& batch) {
    std::vector<std::string> upstream_names;
    for (const std::string& name : batch) {
        upstream_names.push_back(spec_.format == UpstreamFormat::Metar ? name : UpstreamName(spec_, name));
    }
    UpstreamReply reply = FetchUpstream(BatchUrl(spec_, upstream_names), spec_.fetchTimeout);
    std::optional<UpstreamValues> values;
    std::string error = reply.error;
    // Quota, rate-limit and key errors come with status 200: what they say is no data,
    // and the values held stay.
    if (auto words = error.empty() ? UpstreamErrorWords(reply.body) : std::nullopt) {
        error = "the upstream answered an error: " + *words;
    } else if (error.empty()) {
        values = ReadUpstreamAnswer(spec_, reply.body, upstream_names);
        if (!values) error = "the answer is not in the configured format";
    }
    if (!error.empty() && log_) {
        *log_ << "ticker-service: upstream " + RedactKey(spec_, WithoutCredentials(spec_.url)) + ": " +
                     RedactKey(spec_, error) + "\n"
              << std::flush;
    }
    std::lock_guard lock(mutex_);
    // Either way every name of the batch is closed: inFlight is cleared and fetchesEnded raised.
    // Without that a name could not be queued again, and its tickets would wait until their
    // deadlines.
    if (values) Apply(batch, upstream_names, *values);
    else Failed(batch, reply.status == 429 ? reply.retryAfter : std::nullopt);
}

// Two kinds are in use: "v" for a value and "lock" for the mark of the instance that is fetching
// it.
std::string OnDemandSource::SharedKey(std::string_view kind, std::string_view name) const {
    return sharedPrefix_ + std::string(kind) + ":" + std::string(name);
}

// Sorts the batch three ways: names whose value is in Redis are applied, names another instance is
// fetching go to others, and the names returned are for this instance to fetch.
std::vector<std::string> OnDemandSource::TakeShared(const std::vector<std::string>& batch,
                                                    std::vector<std::string>& others) {
    std::vector<std::string> mine;
    std::vector<std::pair<std::string, std::string>> found;
    // Longer than a fetch may take, so the lock normally outlasts it, yet it runs out by itself if
    // its holder dies. A timeout of 10 seconds gives 12.
    const auto lock_time = std::chrono::duration_cast<std::chrono::milliseconds>(spec_.fetchTimeout) +
                           std::chrono::seconds(2);
    for (const std::string& name : batch) {
        // The outer optional is empty when Redis failed, the inner one when there is no such key.
        auto held = shared_->Get(SharedKey("v", name));
        if (held && *held) {
            found.emplace_back(name, std::move(**held));
            continue;
        }
        // Taken, or Redis is not there: this instance fetches it.
        std::optional<bool> taken = held ? shared_->Set(SharedKey("lock", name), "1", lock_time, true) : std::nullopt;
        if (taken && *taken) {
            // Its value may have come between the look and the lock.
            auto late = shared_->Get(SharedKey("v", name));
            if (late && *late) {
                found.emplace_back(name, std::move(**late));
                shared_->Delete(SharedKey("lock", name));
                continue;
            }
        }
        // A name is also fetched here, without a lock, when Redis fails: a double fetch is
        // preferred to none.
        if (!taken || *taken) {
            mine.push_back(name);
        } else {
            // Another instance has this batch's names, likely all of them: this one
            // waits for the rest too rather than split the batch.
            const auto at = std::find(batch.begin(), batch.end(), name);
            // With a batch of A, B, C, D, where A was locked here and B is locked elsewhere, mine
            // is A and others is B, C, D.
            others.insert(others.end(), at, batch.end());
            break;
        }
    }
    // Taken after the Redis calls, so that requests are not held up by them.
    std::lock_guard lock(mutex_);
    ApplyShared(found);
    return mine;
}

// The values another instance is fetching, waited for as long as a fetch may take;
// what does not come is queued again, to be fetched here in its turn.
void OnDemandSource::WaitShared(std::vector<std::string> others) {
    std::vector<std::pair<std::string, std::string>> found;
    std::vector<std::string> here;
    const Clock::time_point start = Clock::now();
    const Clock::time_point until = start + spec_.fetchTimeout;
    // Long enough for the instance fetching them to take the locks of its batch.
    const Clock::time_point grace = start + std::chrono::milliseconds(250);
    while (!others.empty() && Clock::now() < until) {
        {
            // Looked at in each round, so that shutting down does not wait for the full timeout.
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A name leaves others by going either to found or to here; one whose fetch still runs
        // elsewhere stays for the next round.
        std::erase_if(others, [&](const std::string& name) {
            auto held = shared_->Get(SharedKey("v", name));
            if (held && *held) {
                found.emplace_back(name, std::move(**held));
                return true;
            }
            // No value and no lock (that fetch failed), or no Redis: fetched here.
            auto lock = shared_->Get(SharedKey("lock", name));
            // Before the grace time is up a missing lock proves nothing, as the other instance may
            // not have reached that name of its batch yet.
            const bool unlocked = lock && !*lock && Clock::now() >= grace;
            if (held && !unlocked) return false;
            here.push_back(name);
            return true;
        });
    }
    here.insert(here.end(), others.begin(), others.end());  // not there in time
    std::lock_guard lock(mutex_);
    ApplyShared(found);
    for (const std::string& name : here) {
        auto item = items_.find(name);
        if (item == items_.end()) continue;
        // fetchesEnded is left alone, so tickets go on waiting for the fetch made here. rank and
        // queuedAs are also kept, which gives the name its old age in the queue.
        item->second.inFlight = false;
        item->second.queued = true;
        queue_.push_back(name);
    }
}

// Called with mutex_ held.
void OnDemandSource::ApplyShared(const std::vector<std::pair<std::string, std::string>>& found) {
    const Clock::time_point now = Clock::now();
    for (const auto& [name, text] : found) {
        auto item = items_.find(name);
        if (item == items_.end()) continue;
        Item& held = item->second;
        held.inFlight = false;
        // Raised before the text is decoded, so that an unreadable value still settles the
        // tickets.
        ++held.fetchesEnded;
        std::optional<Value> value = Decoded(text);
        if (!value) continue;  // not ours: left as it was, asked again when due
        ++stats_.shared;
        if (std::holds_alternative<std::monostate>(*value)) {
            held.value = std::monostate();
            held.notFound = true;
            held.due = now + spec_.notFoundRecheck;
            continue;
        }
        held.value = std::move(*value);
        // The time of receipt, since the stored form does not say when the value was fetched.
        held.got = now;
        held.notFound = false;
        held.due = DueAfter(held.value, now);
    }
}

// What this instance fetched, for the others as long as it is fresh; the locks go.
void OnDemandSource::Publish(const std::vector<std::string>& batch) {
    // Collected under the mutex and sent after it is released, because each Redis call may take up
    // to its timeout.
    std::vector<std::tuple<std::string, std::string, std::chrono::milliseconds>> values;
    {
        std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        for (const std::string& name : batch) {
            auto item = items_.find(name);
            if (item == items_.end()) continue;
            const Item& held = item->second;
            if (held.notFound) {
                values.emplace_back(name, "n", spec_.notFoundRecheck);
            } else if (!std::holds_alternative<std::monostate>(held.value) && held.due > now) {
                values.emplace_back(name, Encoded(held.value),
                                    std::chrono::duration_cast<std::chrono::milliseconds>(held.due - now));
            }
        }
    }
    // Values first, locks second: in the other order an instance could find neither and fetch the
    // name again. The second look in TakeShared relies on this too.
    for (const auto& [name, text, ttl] : values) shared_->Set(SharedKey("v", name), text, ttl);
    for (const std::string& name : batch) shared_->Delete(SharedKey("lock", name));
}

// A report with a time beats one without; else the later time does.
static bool NewerReport(const WeatherReport& report, const WeatherReport& than, Clock::time_point now) {
    // The times are resolved to moments first, because the day alone misleads at the turn of a
    // month: the 1st at 00:51 is later than the 31st at 23:51. On a tie the report already kept
    // stays.
    std::optional<Clock::time_point> at = report.observed ? ObservedAt(*report.observed, now) : std::nullopt;
    std::optional<Clock::time_point> other = than.observed ? ObservedAt(*than.observed, now) : std::nullopt;
    return at && (!other || *at > *other);
}

// When a value is to be fetched again. With fresh at 60 minutes and recheck at 5, a report of
// 02:51 fetched at 03:00 is due at 03:51; fetched at 03:55 it is due at 04:00.
Clock::time_point OnDemandSource::DueAfter(const Value& value, Clock::time_point now) const {
    const auto* held = std::get_if<std::shared_ptr<const WeatherReport>>(&value);
    if (!held) return now + spec_.fresh;
    const WeatherReport* report = held->get();
    Clock::time_point due = now + spec_.recheck;
    if (report->observed) {
        if (auto observed = ObservedAt(*report->observed, now)) due = std::max(due, *observed + spec_.fresh);
    }
    return due;
}

// Called with mutex_ held. Matches the answer to the batch and closes each of its names, found or
// not.
void OnDemandSource::Apply(const std::vector<std::string>& batch, const std::vector<std::string>& upstream_names,
                           const UpstreamValues& values) {
    Clock::time_point now = Clock::now();
    std::map<std::string, Value> by_name;  // the batch's names that the answer holds
    std::map<std::string, std::string> name_of;
    // From the upstream's name back to ours, in upper case so that the answer's letter case does
    // not matter.
    for (std::size_t i = 0; i < batch.size(); ++i) name_of[Upper(upstream_names[i])] = batch[i];
    if (const auto* quotes = std::get_if<std::vector<Quote>>(&values)) {
        for (const Quote& quote : *quotes) {
            auto name = name_of.find(Upper(quote.symbol));
            // Quotes for names that were not asked for are ignored.
            if (name == name_of.end()) continue;
            auto ours = std::make_shared<Quote>(quote);
            // The answer may carry the upstream's name, "IBM.US" with a suffix of ".US"; what is
            // kept goes by "IBM".
            ours->symbol = name->second;
            by_name[name->second] = std::shared_ptr<const Quote>(std::move(ours));
        }
    } else {
        // Of several reports for one station, the newest counts.
        std::map<std::string, const WeatherReport*> newest;
        for (const WeatherReport& report : std::get<std::vector<WeatherReport>>(values)) {
            // A new station starts with a null pointer, so its first report is kept whatever its
            // time. The pointers lead into values, which outlives them.
            const WeatherReport*& kept = newest[report.station];
            if (kept == nullptr || NewerReport(report, *kept, now)) kept = &report;
        }
        for (const auto& [station, report] : newest) {
            auto name = name_of.find(station);
            if (name != name_of.end()) by_name[name->second] = std::make_shared<const WeatherReport>(*report);
        }
    }
    for (const std::string& name : batch) {
        auto found = items_.find(name);
        if (found == items_.end()) continue;
        Item& item = found->second;
        item.inFlight = false;
        ++item.fetchesEnded;
        auto value = by_name.find(name);
        // A valid answer without this name means the upstream does not know it; the old value is
        // dropped as well.
        if (value == by_name.end()) {
            item.value = std::monostate();
            item.notFound = true;
            item.due = now + spec_.notFoundRecheck;
            continue;
        }
        // An answer older than the quote held (a lagging cache upstream) does not
        // roll it back; times of one length compare as text.
        const auto* held = std::get_if<std::shared_ptr<const Quote>>(&item.value);
        const auto* fresh = std::get_if<std::shared_ptr<const Quote>>(&value->second);
        // With "16:00" held, an answer of "15:59" is refused. Times of different length are not
        // compared, as "9:59" would sort after "10:00".
        bool older = held && fresh && !(*held)->time.empty() && (*held)->time.size() == (*fresh)->time.size() &&
                     (*fresh)->time < (*held)->time;
        if (!older) item.value = std::move(value->second);
        // Set also when the held quote was kept, because the upstream did answer and the quote
        // does not count as stale.
        item.got = now;
        item.notFound = false;
        item.due = DueAfter(item.value, now);
    }
    // Any readable answer ends the run of failures, so the next one starts again from
    // backoffFirst.
    failures_ = 0;
}

// Called with mutex_ held. The values and their due times stay, so the names can be queued again
// by the next Request, and what is held ages into Stale.
void OnDemandSource::Failed(const std::vector<std::string>& batch, std::optional<std::chrono::seconds> retryAfter) {
    Clock::time_point now = Clock::now();
    for (const std::string& name : batch) {
        auto found = items_.find(name);
        if (found == items_.end()) continue;
        found->second.inFlight = false;
        ++found->second.fetchesEnded;
    }
    ++failures_;
    ++stats_.failures;
    auto backoff = spec_.backoffFirst;
    // With 2 seconds first and a cap of 600, failures in a row give 2, 4, 8 and so on up to 512,
    // then 600. Stopping at the cap also keeps the doubling from overflowing.
    for (int i = 1; i < failures_ && backoff < spec_.backoffMax; ++i) backoff *= 2;
    backoff = std::min(backoff, spec_.backoffMax);
    // Retry-After counts when it is longer than our own wait. It may go beyond backoffMax, but not
    // beyond an hour.
    if (retryAfter && *retryAfter > backoff) backoff = std::min<std::chrono::milliseconds>(*retryAfter, std::chrono::hours(1));
    backoffUntil_ = now + backoff;
}

void OnDemandSource::Forget(Clock::time_point now) {
    // Scans at most once a minute, or once per forgetAfter if that is shorter. Run works out its
    // wake-up from the same span, so the two must be changed together.
    if (now - lastForget_ < std::min<Clock::duration>(spec_.forgetAfter, std::chrono::minutes(1))) return;
    lastForget_ = now;
    std::erase_if(items_, [&](const auto& entry) {
        const Item& item = entry.second;
        // Names queued or being fetched are kept however old, since the worker still has to close
        // them.
        return !item.inFlight && !item.queued && now - item.wanted > spec_.forgetAfter;
    });
}

OnDemandSources::OnDemandSources(std::optional<UpstreamSpec> quotes, std::optional<UpstreamSpec> weather,
                                 std::chrono::milliseconds wait, std::ostream* log, RedisClient* shared)
    : wait_(wait) {
    if (quotes) quotes_ = std::make_unique<OnDemandSource>(std::move(*quotes), log, [this] { Fetched(); }, shared);
    if (weather)
        weather_ = std::make_unique<OnDemandSource>(std::move(*weather), log, [this] { Fetched(); }, shared);
    // Started last, because RunWaiter reads quotes_ and weather_ without a lock and they must be
    // set by then.
    waiter_ = std::thread([this] { RunWaiter(); });
}

// Stops the waiter while both sources still exist. Requests still waiting are handed over first,
// with whatever is held for them.
OnDemandSources::~OnDemandSources() {
    {
        std::lock_guard lock(waitingMutex_);
        stopping_ = true;
    }
    waitingWake_.notify_all();
    waiter_.join();
}

// An empty stations list means that weather is not asked for or not configured; Settled and Read
// test that rather than weather_. Otherwise it runs parallel to the selection's airports.
OnDemandSources::Asked OnDemandSources::Ask(const ContentSelection& selection, std::string_view asker) {
    Asked asked;
    if (weather_ && selection.weather) {
        asked.stations.reserve(selection.airports.size());
        for (const std::string& airport : selection.airports) asked.stations.push_back(StationForAirport(airport));
    }
    if (quotes_) asked.quotes = quotes_->Request(selection.symbols, asker);
    if (!asked.stations.empty()) asked.weather = weather_->Request(asked.stations, asker);
    return asked;
}

bool OnDemandSources::Settled(const Asked& asked, Clock::time_point deadline) const {
    return (!quotes_ || quotes_->Settled(asked.quotes, deadline)) &&
           (asked.stations.empty() || weather_->Settled(asked.weather, deadline));
}

// Blocks the caller for up to wait_. The asker is empty, so all callers of this method count as
// one and share one allowance of new names.
ResolvedItems OnDemandSources::Resolve(const ContentSelection& selection) {
    Clock::time_point deadline = Clock::now() + wait_;
    return Read(selection, Ask(selection, {}), deadline);
}

// done runs on the caller's thread when nothing has to be waited for, else later on the waiter's
// thread.
void OnDemandSources::ResolveLater(const ContentSelection& selection, std::string_view asker, Done done) {
    Clock::time_point deadline = Clock::now() + wait_;
    Asked asked = Ask(selection, asker);
    if (Settled(asked, deadline)) return done(Read(selection, std::move(asked), deadline));
    {
        std::lock_guard lock(waitingMutex_);
        waiting_.push_back({selection, std::move(asked), deadline, std::move(done)});
    }
    // The waiter sees that the list has grown and works out the earliest deadline anew.
    waitingWake_.notify_all();
}

std::vector<UpstreamHealth> OnDemandSources::Health() const {
    std::vector<UpstreamHealth> health;
    for (const auto& [kind, source] : {std::pair{"quotes", quotes_.get()}, std::pair{"weather", weather_.get()}}) {
        if (!source) continue;
        const OnDemandSource::Stats stats = source->Statistics();
        health.push_back({kind, stats.requests, stats.failures, stats.refused, stats.dayLeft, stats.backingOff});
    }
    return health;
}

// Called on the sources' worker threads after a batch; the changed count lets the waiter look at
// its requests again.
void OnDemandSources::Fetched() {
    {
        std::lock_guard lock(waitingMutex_);
        ++fetches_;
    }
    waitingWake_.notify_all();
}

// Hands over the waiting requests whose items are there or whose time is up; the
// callbacks run without the lock, so they may take as long as they need.
void OnDemandSources::RunWaiter() {
    std::unique_lock lock(waitingMutex_);
    for (;;) {
        std::uint64_t seen = fetches_;
        std::size_t waiting = waiting_.size();
        if (!stopping_) {
            if (waiting_.empty()) {
                waitingWake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            } else {
                auto earliest = std::min_element(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) {
                                    return a.deadline < b.deadline;
                                })->deadline;
                // Bounded by the earliest deadline, so that request is answered in time even if no
                // fetch ends.
                waitingWake_.wait_until(lock, earliest, [&] {
                    return stopping_ || fetches_ != seen || waiting_.size() != waiting;
                });
            }
        }
        Clock::time_point now = Clock::now();
        std::vector<Waiting> ready;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            // Stopping makes every request ready, so none is dropped without its callback.
            if (stopping_ || now >= it->deadline || Settled(it->asked, it->deadline)) {
                ready.push_back(std::move(*it));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
        bool stop = stopping_ && waiting_.empty();
        lock.unlock();
        // Passing now as the deadline keeps Collect from waiting a second time.
        for (Waiting& request : ready) request.done(Read(request.selection, std::move(request.asked), now));
        lock.lock();
        // Tested again because a callback may have added a request while the lock was released;
        // that one is handed over in another round.
        if (stop && waiting_.empty()) return;
    }
}

// Uses up the tickets and puts the results in the order of the selection's symbols and airports,
// one item for each.
ResolvedItems OnDemandSources::Read(const ContentSelection& selection, Asked&& asked,
                                    Clock::time_point deadline) {
    const std::vector<std::string>& stations = asked.stations;
    ResolvedItems items;
    if (quotes_) {
        std::vector<OnDemandSource::Found> found = quotes_->Collect(std::move(asked.quotes), selection.symbols, deadline);
        items.quotes.reserve(found.size());
        for (OnDemandSource::Found& quote : found) {
            QuoteItem& item = items.quotes.emplace_back(QuoteItem{quote.state, {}});
            // A pending or unknown symbol has no quote; its state alone tells which.
            if (auto* held = std::get_if<std::shared_ptr<const Quote>>(&quote.value)) item.quote = std::move(*held);
        }
    }
    if (!stations.empty()) {
        std::vector<OnDemandSource::Found> found = weather_->Collect(std::move(asked.weather), stations, deadline);
        items.weather.reserve(found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            // An airport without a station is reported as not found, rather than as pending for a
            // fetch that will not come.
            WeatherItem& item =
                items.weather.emplace_back(WeatherItem{stations[i].empty() ? ItemState::NotFound : found[i].state, {}});
            if (auto* held = std::get_if<std::shared_ptr<const WeatherReport>>(&found[i].value))
                item.report = std::move(*held);
        }
    }
    return items;
}

}  // namespace kestrane::service
