// Fuzzes the service's reading of a content request's query: any query either fails
// with a message or gives a selection within the limits, which its own query text
// gives back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "kestrane/service/answers/content_query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrane::service;
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    const auto parsed = ParseContentSelection(ParseQueryString(query));
    if (const auto* error = std::get_if<QueryError>(&parsed)) {
        if (error->message.empty()) std::abort();
        return 0;
    }
    const ContentSelection& selection = std::get<ContentSelection>(parsed);
    if (selection.symbols.size() > MaxSymbols || selection.airports.size() > MaxAirports ||
        selection.stories < 0 || selection.stories > MaxStoriesPerTopic || selection.topics.size() > std::size(NewsTopics))
        std::abort();
    for (const std::string& airport : selection.airports)
        if (airport.size() < 3 || airport.size() > 4) std::abort();
    const auto again = ParseContentSelection(ParseQueryString(FormatContentSelection(selection)));
    if (!std::holds_alternative<ContentSelection>(again) || std::get<ContentSelection>(again) != selection)
        std::abort();
    return 0;
}
