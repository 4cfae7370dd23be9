// The content the service serves, as values: headlines per topic, quotes by symbol
// and weather reports by station. Sources fill these; answers are built from them.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::service {

struct Story {
    std::string title;  // as the feed gives it (UTF-8, entities possible), markup removed
    std::string link;   // absolute
    std::string id = {};  // the feed's guid or id, else empty
    std::optional<long long> published = {};  // seconds since 1970 (UTC), when the feed dates it
};

// A story in the form every content answer writes it, made once per snapshot by
// PrepareHeadlines (answers/answer_builder.h) rather than on every request.
struct Headline {
    std::size_t textLength = 0;  // of its ticker text, before the answer's escapes
    std::string bytes;            // its item and link, as the answer carries them
};

struct Quote {
    std::string symbol;  // upper case
    double price = 0;
    double change = 0;
    std::string time;    // the upstream's time of the quote, as it writes it; may be empty
};

struct Wind {
    int directionDegrees = -1;  // -1: variable
    int speedKnots = 0;
    int gustKnots = 0;          // 0: no gusts reported
};

// The day of the month and the time (UTC) of an observation, as a report gives it.
struct ObservationTime {
    int day = 1;
    int hour = 0;
    int minute = 0;
};

struct WeatherReport {
    std::string station;  // ICAO code, e.g. "KJFK"
    std::optional<int> temperatureCelsius;
    std::optional<Wind> wind;
    std::string conditions;  // plain words, e.g. "Light rain" or "Overcast"
    std::optional<ObservationTime> observed;
};

class ItemResolver;

// One consistent state of every source, published whole.
struct ContentSnapshot {
    std::map<std::string, std::vector<Story>> storiesByTopic;  // topic: "rt", "rb", ...
    // The servable ones of storiesByTopic, in order, made from it by PrepareHeadlines.
    std::map<std::string, std::vector<Headline>, std::less<>> headlinesByTopic;
    // The same in UTF-8, for the tickers that read it; a story Windows-1252 would show
    // no letter of is here only.
    std::map<std::string, std::vector<Headline>, std::less<>> utf8HeadlinesByTopic;
    std::map<std::string, Quote> quotes;                          // by symbol
    std::map<std::string, WeatherReport> weather;                 // by station
    // While the quotes are invented, what the strip says of it once, after them.
    std::string quotesNotice;
    // Quotes and weather fetched for what the tickers ask, when such upstreams are
    // configured; they then answer for quotes or weather in place of the maps above.
    // Owned by the ContentCache, which outlives every answer made from its snapshots.
    ItemResolver* onDemand = nullptr;
};

}  // namespace kestrane::service
