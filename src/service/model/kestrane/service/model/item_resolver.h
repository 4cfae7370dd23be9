// ItemResolver: the quotes and weather fetched on demand for what the tickers ask,
// as answers see them: per item a state and, where there is one, its value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/service/model/content.h"
#include "kestrane/service/model/content_selection.h"

namespace kestrane::service {

enum class ItemState {
    Fresh,
    Stale,     // kept while the upstream fails
    Pending,   // no value yet
    NotFound,  // the upstream does not know it (or, for an airport, no station)
};

// The values are shared with the source that holds them: a cached answer copies
// none, and a value the source drops meanwhile lives on for the answer.
struct QuoteItem {
    ItemState state = ItemState::Pending;
    std::shared_ptr<const Quote> quote;  // null while pending or not found; under the asked symbol
};

struct WeatherItem {
    ItemState state = ItemState::Pending;
    std::shared_ptr<const WeatherReport> report;  // null while pending or not found
};

// One upstream as it is now, for the health and metrics pages.
struct UpstreamHealth {
    std::string kind;  // "quotes" or "weather"
    std::uint64_t requests = 0;
    std::uint64_t failures = 0;
    std::uint64_t refusedNames = 0;  // new names over a client's share
    std::optional<int> dayLeft;      // with a daily limit: requests it allows now
    bool backingOff = false;
};

// A selection's quotes and weather, in the selection's order.
struct ResolvedItems {
    std::vector<QuoteItem> quotes;
    std::vector<WeatherItem> weather;
};

class ItemResolver {
public:
    virtual ~ItemResolver() = default;
    using Done = std::function<void(ResolvedItems)>;

    // Whether it serves that kind; the configured files serve the kinds it does not.
    virtual bool HasQuotes() const = 0;
    virtual bool HasWeather() const = 0;
    // The selection's items of the kinds it serves (the others empty), waited for up
    // to its answer bound.
    virtual ResolvedItems Resolve(const ContentSelection& selection) = 0;
    // The same items, passed to done once: at once on this thread when nothing is to
    // be waited for, else later on another. asker: the client's address, whose share
    // of the names never asked before is bounded.
    virtual void ResolveLater(const ContentSelection& selection, std::string_view asker, Done done) = 0;
    virtual std::vector<UpstreamHealth> Health() const = 0;
};

}  // namespace kestrane::service
