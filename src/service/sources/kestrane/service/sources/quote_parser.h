// Reads stock quotes from what a source sends.
//
// ParseQuotesCsv: the service's own file, one quote a line, "symbol,price,change".
// A first line whose first field is "symbol" is a header; lines starting with "#"
// and lines that do not hold a symbol and two numbers are skipped. Symbols are
// upper-cased; a later line for the same symbol replaces an earlier one.
//
// ParseDelimitedQuotes and ParseJsonQuotes: an upstream's answer, whose columns or
// fields the configuration names (QuoteFields). The change is the change field,
// or else the price less the previous close. A record without a usable symbol or
// price is left out, which is how an upstream's "N/D" or null for a symbol it does
// not know comes out: as no quote for that symbol.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/service/model/content.h"

namespace kestrane::service {

inline constexpr std::size_t MaxQuotesPerSource = 10000;

std::vector<Quote> ParseQuotesCsv(std::string_view csv);

// Column names (delimited text) or JSON pointers relative to a record ("/price",
// "/Global Quote/05. price"). An empty name is a field the source does not have.
struct QuoteFields {
    std::string symbol;
    std::string price;
    std::string change;
    std::string previousClose;
    std::string time;
};

// A quote from the texts of its fields (empty: the source has no such field).
std::optional<Quote> QuoteFromValues(std::string_view symbol, std::string_view price, std::string_view change,
                                     std::string_view previousClose, std::string_view time);

// Text with a header line naming the columns, then one record a line. Columns are
// found by name, letter case ignored; fields may be quoted with '"'. nullopt when
// the header lacks the symbol, price, or both change and previous close columns.
std::optional<std::vector<Quote>> ParseDelimitedQuotes(std::string_view text, const QuoteFields& fields, char delimiter);

// records: the pointer to the records, an array of objects or an object whose
// members are the records (their names standing for the symbol when fields.symbol
// is empty); "" is the whole document, which may also be one record. only_symbol:
// the symbol of a record that names none (an upstream asked for one symbol).
// nullopt when the text is no JSON or the records are not there.
std::optional<std::vector<Quote>> ParseJsonQuotes(std::string_view json, const QuoteFields& fields,
                                                  std::string_view records, std::string_view only_symbol);

// A symbol the service accepts: 1 to 12 of A-Z a-z 0-9 and . ^ = - _
bool IsQuoteSymbol(std::string_view symbol);

}  // namespace kestrane::service
