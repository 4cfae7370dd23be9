// Fuzzes the CSV quote reader: any text gives at most MaxQuotesPerSource quotes, each
// with a symbol the service accepts, in upper case, and finite numbers. (A repeated
// symbol may come twice; the cache keeps the later.)
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrane/service/sources/quote_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrane::service;
    const auto quotes = ParseQuotesCsv(std::string_view(reinterpret_cast<const char*>(data), size));
    if (quotes.size() > MaxQuotesPerSource) std::abort();
    for (const Quote& quote : quotes) {
        if (!IsQuoteSymbol(quote.symbol) || !std::isfinite(quote.price) || !std::isfinite(quote.change)) std::abort();
        for (char c : quote.symbol)
            if (c >= 'a' && c <= 'z') std::abort();
    }
    return 0;
}
