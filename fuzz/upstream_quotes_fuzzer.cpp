// Fuzzes the readers of an upstream's quote answer, delimited text and JSON, as the
// configuration names the fields. The first byte picks the reader and its settings;
// whatever they read is a quote the service can show: an accepted symbol, finite
// numbers, and no more than MaxQuotesPerSource.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "kestrane/service/sources/quote_parser.h"

namespace {

using namespace kestrane::service;

void CheckQuotes(const std::optional<std::vector<Quote>>& quotes) {
    if (!quotes) return;
    if (quotes->size() > MaxQuotesPerSource) std::abort();
    for (const Quote& quote : *quotes)
        if (!IsQuoteSymbol(quote.symbol) || !std::isfinite(quote.price) || !std::isfinite(quote.change))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // With or without a change field, so both ways of finding the change are taken.
    const bool withChange = (control & 2) != 0;
    if ((control & 1) == 0) {
        static constexpr char Delimiters[] = {',', ';', '\t', '|'};
        const QuoteFields fields{"Symbol", "Close", withChange ? "Change" : "", "Previous Close", "Date"};
        CheckQuotes(ParseDelimitedQuotes(text, fields, Delimiters[(control >> 2) & 3]));
    } else {
        const QuoteFields fields{(control & 4) ? "" : "/symbol", "/price", withChange ? "/change" : "",
                                 "/previousClose", "/time"};
        const std::string_view records = (control & 8) ? "/quotes" : "";
        CheckQuotes(ParseJsonQuotes(text, fields, records, (control & 16) ? "IBM" : ""));
    }
    return 0;
}
