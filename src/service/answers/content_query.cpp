// Query text to ContentSelection and back.
#include "kestrane/service/answers/content_query.h"

#include <algorithm>
#include <optional>

#include "kestrane/base/ascii.h"
#include "kestrane/service/sources/quote_parser.h"

namespace kestrane::service {
namespace {

// Turns a query string into a ContentSelection and a selection back into query text.
// ParseQueryString cuts and decodes the pairs, then ParseContentSelection hands each known key to
// its reader, which cuts the value with Items and checks every item. The first error ends the
// parse, and the caller gets that error in place of a half-filled selection.
// FormatContentSelection writes the same three lists in a form these readers take back.
// AcceptsUtf8 stands apart and reads a list of accepted charsets.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%5EDJI+x" gives "^DJI x". A "%" without two hex digits after it is kept as it stands, so
// malformed input is not an error here.
std::string DecodeComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A list is cut at commas only, each item trimmed of the spaces around it: a
// symbol such as "BRK B" keeps its inner space.
std::vector<std::string> Items(std::string_view value) {
    std::vector<std::string> items;
    std::size_t pos = 0;
    while (pos < value.size()) {
        std::size_t end = value.find(',', pos);
        if (end == std::string_view::npos) end = value.size();
        std::string_view item = value.substr(pos, end - pos);
        // An item that is empty or all spaces is dropped: "IBM,, INTC," gives two items. The
        // trailing commas that FormatContentSelection writes rely on this.
        const std::size_t first = item.find_first_not_of(' ');
        if (first != std::string_view::npos) {
            items.emplace_back(item.substr(first, item.find_last_not_of(' ') - first + 1));
        }
        pos = end + 1;
    }
    return items;
}

std::string Upper(std::string_view text) { return base::AsciiUpper(text); }

bool IsAirportCode(std::string_view code) {
    return (code.size() == 3 || code.size() == 4) &&
           std::all_of(code.begin(), code.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

// Makes query text fit for an error message: at most 20 characters, with "?" for a space, a
// control character or a byte beyond ASCII. "BRK B" shows as "BRK?B".
std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 20)) out += (c > 0x20 && c < 0x7F) ? c : '?';
    return out;
}

std::optional<QueryError> ReadStocks(std::string_view value, ContentSelection& selection) {
    for (std::string& symbol : Items(value)) {
        if (!IsQuoteSymbol(symbol)) return QueryError{"stocks: not a symbol: " + Printable(symbol)};
        // Tested before the push, so exactly MaxSymbols are accepted. A repeated symbol is kept
        // and counts each time, unlike a repeated news topic.
        if (selection.symbols.size() == MaxSymbols) return QueryError{"stocks: more than 50 symbols"};
        selection.symbols.push_back(Upper(std::move(symbol)));
    }
    return std::nullopt;
}

std::optional<QueryError> ReadWeather(std::string_view value, ContentSelection& selection) {
    std::vector<std::string> items = Items(value);
    if (items.empty()) return QueryError{"weather: the unit f or c comes first"};
    if (items[0] == "f" || items[0] == "F") selection.unit = TemperatureUnit::Fahrenheit;
    else if (items[0] == "c" || items[0] == "C") selection.unit = TemperatureUnit::Celsius;
    else return QueryError{"weather: the unit f or c comes first, not " + Printable(items[0])};
    // The unit alone is enough: "f" asks for weather with no airports, while "f,jfk" adds "JFK".
    selection.weather = true;
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (!IsAirportCode(items[i])) return QueryError{"weather: not an airport code: " + Printable(items[i])};
        if (selection.airports.size() == MaxAirports) return QueryError{"weather: more than 20 airports"};
        selection.airports.push_back(Upper(std::move(items[i])));
    }
    return std::nullopt;
}

std::optional<QueryError> ReadNews(std::string_view value, ContentSelection& selection) {
    std::vector<std::string> items = Items(value);
    if (items.empty() || items[0].size() > 3 ||
        !std::all_of(items[0].begin(), items[0].end(), [](char c) { return c >= '0' && c <= '9'; }))
        return QueryError{"news: the number of stories comes first"};
    // The test above leaves one to three digits, so stoi gets at most 999 and can neither throw
    // nor overflow; a larger number than allowed is lowered, not refused.
    selection.stories = std::min(std::stoi(items[0]), MaxStoriesPerTopic);
    for (std::size_t i = 1; i < items.size(); ++i) {
        std::string_view topic = items[i];
        if (std::find(std::begin(NewsTopics), std::end(NewsTopics), topic) == std::end(NewsTopics))
            return QueryError{"news: unknown topic: " + Printable(topic)};
        // A topic given twice is kept once, at its first place, since this order is the
        // selection's order. Topics must match in lower case as listed.
        if (std::find(selection.topics.begin(), selection.topics.end(), topic) == selection.topics.end())
            selection.topics.emplace_back(topic);
    }
    return std::nullopt;
}

}  // namespace

QueryParameters ParseQueryString(std::string_view query) {
    QueryParameters parameters;
    std::size_t pos = 0;
    // Pairs are cut before they are decoded, so an encoded "&" or "=" stays inside its value.
    // After the last pair pos is size + 1, which ends the loop; a trailing "&" only costs one
    // empty pair, which is skipped.
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string_view::npos) end = query.size();
        std::string_view pair = query.substr(pos, end - pos);
        if (!pair.empty()) {
            std::size_t equals = pair.find('=');
            parameters.emplace_back(DecodeComponent(pair.substr(0, equals)),
                                    equals == std::string_view::npos ? std::string()
                                                                     : DecodeComponent(pair.substr(equals + 1)));
        }
        pos = end + 1;
    }
    return parameters;
}

std::variant<ContentSelection, QueryError> ParseContentSelection(const QueryParameters& parameters) {
    ContentSelection selection;
    std::vector<std::string_view> seen;
    for (const auto& [key, value] : parameters) {
        bool known = key == "stocks" || key == "weather" || key == "news";
        // Unknown keys are passed over, even when repeated; a known key may come once only, so two
        // lists are never merged.
        if (!known) continue;
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) return QueryError{key + ": given twice"};
        seen.push_back(key);
        std::optional<QueryError> error;
        if (key == "stocks") error = ReadStocks(value, selection);
        else if (key == "weather") error = ReadWeather(value, selection);
        else error = ReadNews(value, selection);
        if (error) return *error;
    }
    if (seen.empty()) return QueryError{"no stocks=, weather= or news= in the query"};
    return selection;
}

// One symbol, one airport and ten stories of one topic give
// "stocks=IBM,&weather=f,JFK,&news=10,rt,". News is written even without topics, so the text holds
// at least one known key and ParseContentSelection does not refuse it as empty. Nothing is
// percent-encoded here, and the utf8 flag is not part of the text.
std::string FormatContentSelection(const ContentSelection& selection) {
    std::string query;
    auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (const std::string& item : items) out += item + ",";
        return out;
    };
    if (!selection.symbols.empty()) query += "stocks=" + join(selection.symbols) + "&";
    if (selection.weather) {
        query += selection.unit == TemperatureUnit::Fahrenheit ? "weather=f," : "weather=c,";
        query += join(selection.airports) + "&";
    }
    query += "news=" + std::to_string(selection.stories) + "," + join(selection.topics);
    return query;
}

ContentSelection FirstRunSelection() {
    ContentSelection selection;
    selection.symbols = {"^DJI", "^SPC", "^IXIC", "^XAM", "IBM", "INTC", "MSFT"};
    selection.weather = true;
    selection.unit = TemperatureUnit::Fahrenheit;
    selection.airports = {"JFK", "SFO", "LAX"};
    selection.stories = 10;
    selection.topics = {"rt", "rb", "rc"};
    return selection;
}

// True when "utf-8" is listed in any letter case and not refused by a zero weight: "iso-8859-1,
// UTF-8;q=0.5" accepts, "utf-8;q=0" does not. An empty list or a bare "*" gives false.
bool AcceptsUtf8(std::string_view acceptCharset) {
    auto trimmed = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        return text;
    };
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return out;
    };
    while (!acceptCharset.empty()) {
        const std::size_t comma = acceptCharset.find(',');
        const std::string_view entry = acceptCharset.substr(0, comma);
        // The entry is taken off the list before it is tested, so each continue moves on to the
        // next one and the loop ends.
        acceptCharset = comma == std::string_view::npos ? std::string_view() : acceptCharset.substr(comma + 1);
        const std::size_t semicolon = entry.find(';');
        if (lower(trimmed(entry.substr(0, semicolon))) != "utf-8") continue;
        if (semicolon == std::string_view::npos) return true;
        const std::string weight = lower(trimmed(entry.substr(semicolon + 1)));
        // "q=0", "q=0.0", "q=0.000": refused; any other weight accepts.
        if (!weight.starts_with("q=") || weight.substr(2).find_first_not_of("0.") != std::string::npos) return true;
    }
    return false;
}

}  // namespace kestrane::service
