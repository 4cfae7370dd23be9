// Reads stock quotes from CSV text: one quote a line, "symbol,price,change".
// A first line whose first field is "symbol" is a header; lines starting with "#"
// and lines that do not hold a symbol and two numbers are skipped. Symbols are
// upper-cased; a later line for the same symbol replaces an earlier one.
#pragma once

#include <string_view>
#include <vector>

#include "kestrane/service/content.h"

namespace kestrane::service {

inline constexpr std::size_t MaxQuotesPerSource = 10000;

std::vector<Quote> ParseQuotesCsv(std::string_view csv);

// A symbol the service accepts: 1 to 12 of A-Z a-z 0-9 and . ^ = - _
bool IsQuoteSymbol(std::string_view symbol);

}  // namespace kestrane::service
