// Quote lines to values: the service's own CSV and an upstream's delimited text.
#include "kestrane/service/sources/quote_parser.h"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "kestrane/base/ascii.h"
#include "kestrane/base/trim.h"
namespace kestrane::service {
namespace {

// Blanks and quotes around a field; a CRLF line's "\r" after the last one too.
std::string_view Trim(std::string_view s) { return base::TrimEnd(base::TrimStart(s, " \t\""), " \t\r\""); }

// "1,234.50" as 1234.50: commas only between groups of three digits.
std::optional<std::string> WithoutGrouping(std::string_view text) {
    // Without a point, find gives npos and min turns it into the text's length, so the whole text
    // counts as the integer part.
    std::size_t point = std::min(text.find('.'), text.size());
    std::size_t sign = !text.empty() && (text.front() == '-' || text.front() == '+') ? 1 : 0;
    std::string digits(text.substr(0, sign));
    std::size_t group = 0;
    // Only the part before the point is walked. The rest is copied as it stands, so a comma in
    // "1.234,5" survives to Number, which refuses it because from_chars stops there.
    for (std::size_t i = sign; i < point; ++i) {
        if (text[i] != ',') {
            digits += text[i];
            ++group;
            continue;
        }
        // A comma must follow one to three digits: ",123" and "1,,234" fail with group 0,
        // "1234,567" with group 4. digits may begin with the sign, so sign is taken off its length
        // to count digits alone.
        if (group == 0 || group > 3 || (digits.size() - sign > 3 && group != 3)) return std::nullopt;
        group = 0;
        // Fewer than three characters left before the point cannot make a group: in "12,34" two
        // remain after the comma.
        if (point - i - 1 < 3) return std::nullopt;
    }
    // The last group has no comma after it to trigger the check in the loop, so it is checked
    // here: "1,2345" ends with group at 4 and is refused.
    if (digits.size() - sign > 3 && group != 3) return std::nullopt;
    return digits + std::string(text.substr(point));
}

// A field as a finite number, or nullopt when any part of it is not one. An empty field is nullopt
// too, not zero, which is how callers tell a missing value.
std::optional<double> Number(std::string_view text) {
    text = Trim(text);
    // Declared outside the block because text becomes a view into this string and is read until
    // the end of the function.
    std::optional<std::string> ungrouped;
    if (text.find(',') != std::string_view::npos) {
        ungrouped = WithoutGrouping(text);
        if (!ungrouped) return std::nullopt;
        text = *ungrouped;
    }
    // from_chars takes a leading minus but not a plus, so "+1.5" would fail without this.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text, as in "12abc". from_chars also reads "inf" and "nan",
    // which isfinite turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string Upper(std::string_view s) { return base::AsciiUpper(s); }

bool SameNameNoCase(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

// One line's fields; a field in '"' may hold the delimiter, and "" stands for '"'.
std::vector<std::string> SplitQuoted(std::string_view line, char delimiter) {
    // Bounds the memory one line can take; at the limit the loop stops and the rest of the line is
    // dropped.
    constexpr std::size_t MaxFields = 64;
    // Starts with one empty field, so even an empty line gives a vector whose fields[0] may be
    // read.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            // Inside quotes everything but '"' is kept, delimiters included. With ',' as
            // delimiter, "a ""b"", c",1 gives two fields: a "b", c and then 1. A quote left open
            // runs to the end of the line.
            if (c != '"') fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"') fields.back() += line[++i];
            else quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == delimiter) {
            if (fields.size() == MaxFields) break;
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

// Index of the first header field that matches name, ignoring ASCII case and surrounding blanks.
// An empty name stands for a column that is not configured and matches nothing, even a blank
// header field.
std::optional<std::size_t> Column(const std::vector<std::string>& header, const std::string& name) {
    if (name.empty()) return std::nullopt;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (SameNameNoCase(Trim(header[i]), name)) return i;
    }
    return std::nullopt;
}

// Empty when the column is absent or the line is too short, which Number then reads as no value.
// The view points into fields and must not outlive it.
std::string_view FieldAt(const std::vector<std::string>& fields, std::optional<std::size_t> column) {
    if (!column || *column >= fields.size()) return {};
    return Trim(fields[*column]);
}

}  // namespace

std::optional<Quote> QuoteFromValues(std::string_view symbol, std::string_view price, std::string_view change,
                                     std::string_view previousClose, std::string_view time) {
    auto last = Number(price);
    if (!IsQuoteSymbol(symbol) || !last) return std::nullopt;
    // A stated change wins. Only when it is absent or unreadable is it worked out from the
    // previous close: price 101.5 and previous close 100 give 1.5.
    std::optional<double> difference = Number(change);
    if (!difference) {
        auto previous = Number(previousClose);
        if (!previous) return std::nullopt;
        difference = *last - *previous;
    }
    constexpr std::size_t MaxTimeLength = 40;
    return Quote{Upper(symbol), *last, *difference, std::string(time.substr(0, MaxTimeLength))};
}

std::optional<std::vector<Quote>> ParseDelimitedQuotes(std::string_view text, const QuoteFields& fields,
                                                       char delimiter) {
    std::vector<Quote> quotes;
    std::size_t start = 0;
    std::optional<std::vector<std::string>> header;
    std::optional<std::size_t> symbol, price, change, previous, time;
    while (start < text.size() && quotes.size() < MaxQuotesPerSource) {
        std::size_t end = text.find('\n', start);
        // On a last line without "\n", end is npos and end - start is far too large; substr cuts
        // it to what is left.
        std::string_view line = text.substr(start, end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        if (Trim(line).empty()) continue;
        std::vector<std::string> values = SplitQuoted(line, delimiter);
        if (!header) {
            header = std::move(values);
            symbol = Column(*header, fields.symbol);
            price = Column(*header, fields.price);
            change = Column(*header, fields.change);
            previous = Column(*header, fields.previousClose);
            time = Column(*header, fields.time);
            // The first line that is not blank must name the symbol, the price and either the
            // change or the previous close. Otherwise the whole text is refused, which also
            // catches text that is no quote table at all.
            if (!symbol || !price || (!change && !previous)) return std::nullopt;
            continue;
        }
        auto quote = QuoteFromValues(FieldAt(values, symbol), FieldAt(values, price), FieldAt(values, change),
                                     FieldAt(values, previous), FieldAt(values, time));
        // A bad row is skipped and the others are kept, so a good header with no usable row gives
        // an empty vector, while nullopt means there was no usable header.
        if (quote) quotes.push_back(std::move(*quote));
    }
    if (!header) return std::nullopt;
    return quotes;
}

bool IsQuoteSymbol(std::string_view symbol) {
    if (symbol.empty() || symbol.size() > 12) return false;
    // One space inside, as in the class shares "BRK B" and "BF B"; none at either end.
    if (symbol.front() == ' ' || symbol.back() == ' ' || std::count(symbol.begin(), symbol.end(), ' ') > 1)
        return false;
    // Explicit ASCII ranges keep the result independent of the locale, and bytes above 0x7F are
    // refused.
    for (char c : symbol) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '^' || c == '=' || c == '-' || c == '_' || c == ' ';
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
        std::vector<std::string> fields = SplitQuoted(line, ',');
        // A header is looked for on the very first line only, and it is optional here: columns go
        // by position, as symbol, price and change.
        bool header = first_line && Upper(Trim(fields[0])) == "SYMBOL";
        first_line = false;
        if (header || line.starts_with('#') || fields.size() < 3) continue;
        std::string_view symbol = Trim(fields[0]);
        auto price = Number(fields[1]);
        auto change = Number(fields[2]);
        // Unlike ParseDelimitedQuotes, this has no way to report failure: unusable lines are
        // dropped, and text with no good line gives an empty vector.
        if (!IsQuoteSymbol(symbol) || !price || !change) continue;
        quotes.push_back({Upper(symbol), *price, *change, {}});
    }
    return quotes;
}

}  // namespace kestrane::service
