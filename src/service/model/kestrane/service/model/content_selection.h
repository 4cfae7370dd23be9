// ContentSelection: what a content request asks for, as a value; the query text
// it is read from and written to is content_query.h's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::service {

enum class TemperatureUnit { Fahrenheit, Celsius };

inline constexpr int MaxStoriesPerTopic = 20;
inline constexpr std::size_t MaxSymbols = 50;
inline constexpr std::size_t MaxAirports = 20;

// The seven news topics, in the order of the ticker's request.
inline constexpr std::string_view NewsTopics[] = {"rt", "rw", "rb", "rp", "rc", "rs", "re"};

struct ContentSelection {
    std::vector<std::string> symbols;   // upper case
    bool weather = false;
    TemperatureUnit unit = TemperatureUnit::Fahrenheit;
    std::vector<std::string> airports;  // upper case, 3 or 4 characters
    int stories = 0;                    // per topic, at most MaxStoriesPerTopic
    std::vector<std::string> topics;    // from NewsTopics, no repeats
    bool utf8 = false;                  // the ticker said it reads UTF-8 answers

    bool operator==(const ContentSelection&) const = default;
};

}  // namespace kestrane::service
