// CSV quote lines to values.
#include "kestrane/service/quote_parser.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace kestrane::service {
namespace {

// Turns CSV lines of symbol, price and change into quotes. ParseQuotesCsv walks the text line by
// line, SplitFields cuts a line into trimmed fields, and Number and IsQuoteSymbol decide whether
// it counts. A line that fails is skipped without an error, so the caller just gets a shorter or
// empty list. The fields are views into the caller's text until the upper-cased symbol is copied
// into a quote.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '"')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '"'))
        s.remove_suffix(1);
    return s;
}

// from_chars takes no leading plus, so "+1.25" loses it first. The whole field must be used up:
// "1.2x", an empty field and "inf" give nothing.
std::optional<double> Number(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Even an empty line gives one empty field, so fields[0] exists for the caller.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (fields.size() < 8) {
        std::size_t comma = line.find(',', start);
        fields.push_back(Trim(line.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

bool IsQuoteSymbol(std::string_view symbol) {
    if (symbol.empty() || symbol.size() > 12) return false;
    for (char c : symbol) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '^' || c == '=' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::vector<Quote> ParseQuotesCsv(std::string_view csv) {
    std::vector<Quote> quotes;
    bool first_line = true;
    std::size_t start = 0;
    while (start < csv.size() && quotes.size() < MaxQuotesPerSource) {
        std::size_t end = csv.find('\n', start);
        std::string_view line = csv.substr(start, end - start);
        start = end == std::string_view::npos ? csv.size() : end + 1;
        std::vector<std::string_view> fields = SplitFields(line);
        // The header is looked for on the first line alone; fields[0] is already trimmed of quotes
        // there.
        bool header = first_line && Upper(fields[0]) == "SYMBOL";
        first_line = false;
        if (header || line.starts_with('#') || fields.size() < 3) continue;
        auto price = Number(fields[1]);
        auto change = Number(fields[2]);
        if (!IsQuoteSymbol(fields[0]) || !price || !change) continue;
        quotes.push_back({Upper(fields[0]), *price, *change});
    }
    return quotes;
}

}  // namespace kestrane::service
