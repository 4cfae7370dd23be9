// Batch URLs and answers of an upstream, by format.
#include "kestrane/service/sources/upstream_source.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "kestrane/service/sources/metar_parser.h"
#include "kestrane/base/ascii.h"
#include "kestrane/base/percent.h"

namespace kestrane::service {
namespace {

std::string PercentEncode(std::string_view text) { return base::PercentEncode(text, base::IsUnreserved); }

// The search goes on behind the inserted value, so a value that contains the placeholder is not
// expanded again and the loop ends. placeholder must not be empty.
void ReplaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

// Makes foreign text fit for a one-line message: runs of blanks and line breaks become one space,
// other control characters vanish, and both ends are trimmed.
std::string OneLine(std::string_view text) {
    // Compared with line.size(), so the limit is 300 bytes, not words.
    constexpr std::size_t MaxWords = 300;
    std::string line;
    for (char c : text) {
        if (line.size() == MaxWords) break;
        bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (space) {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::string Lower(std::string_view text) { return base::AsciiLower(text); }

// The words of an error object, such as {"Note": "..."}; nullopt when it is none.
std::optional<std::string> JsonErrorWords(std::string_view body) {
    // The last argument turns exceptions off; broken JSON comes back as a discarded value instead.
    auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    for (const char* key : {"Error Message", "Information", "Note"}) {
        auto found = document.find(key);
        if (found != document.end() && found->is_string()) return OneLine(found->get<std::string>());
    }
    return std::nullopt;
}

std::string HtmlTitle(std::string_view page) {
    // Lowercasing ASCII keeps each byte in its place, so positions found in lower also hold in
    // page, from which the title is taken with its case intact. Only the first 64 KB are searched.
    std::string lower = Lower(page.substr(0, 64 * 1024));
    std::size_t open = lower.find("<title");
    // The tag is matched without its '>' so that it may carry attributes: <title
    // lang="en">Busy</title> gives "an HTML page: Busy". npos is handed from step to step, so one
    // check at the end covers a miss in each.
    std::size_t start = open == std::string::npos ? open : lower.find('>', open);
    std::size_t end = start == std::string::npos ? start : lower.find("</title", start);
    if (end == std::string::npos) return "an HTML page";
    return "an HTML page: " + OneLine(page.substr(start + 1, end - start - 1));
}

}  // namespace

// Words for a body that is recognisably an error, for use in messages. nullopt says only that none
// of the known shapes matched, not that the body is usable.
std::optional<std::string> UpstreamErrorWords(std::string_view body) {
    std::size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::string("an empty answer");
    body.remove_prefix(first);
    if (body.front() == '{') return JsonErrorWords(body);
    // Sixteen bytes are enough for the longer of the two openings, which has fourteen.
    std::string head = Lower(body.substr(0, 16));
    if (head.starts_with("<!doctype html") || head.starts_with("<html")) return HtmlTitle(body);
    return std::nullopt;
}

std::string UpstreamName(const UpstreamSpec& spec, std::string_view symbol) {
    auto mapped = spec.symbolNames.find(std::string(symbol));
    // A mapped name is used exactly as configured, without separator or suffix. Otherwise "BRK B"
    // with separator '-' and suffix ".X" becomes "BRK-B.X".
    if (mapped != spec.symbolNames.end()) return mapped->second;
    std::string name(symbol);
    std::replace(name.begin(), name.end(), ' ', spec.classSeparator);
    return name + spec.suffix;
}

std::string BatchUrl(const UpstreamSpec& spec, const std::vector<std::string>& upstream_names) {
    std::string joined;
    for (const std::string& name : upstream_names) {
        if (!joined.empty()) joined += spec.separator;
        // Names are encoded one by one and the separator is left alone: "A B" and "C" joined by
        // ',' give "A%20B,C".
        joined += PercentEncode(name);
    }
    std::string url = spec.url;
    ReplaceAll(url, "{symbols}", joined);
    ReplaceAll(url, "{stations}", joined);
    ReplaceAll(url, "{key}", PercentEncode(spec.key));
    return url;
}

std::string RedactKey(const UpstreamSpec& spec, std::string text) {
    // An empty key would match at each position, and ReplaceAll would go on inserting without end.
    if (spec.key.empty()) return text;
    ReplaceAll(text, spec.key, "***");
    // BatchUrl puts the key into the URL in encoded form, so text quoting that URL holds this
    // spelling rather than the plain one.
    std::string encoded = PercentEncode(spec.key);
    if (encoded != spec.key) ReplaceAll(text, encoded, "***");
    return text;
}

// nullopt means the body is not in the expected format; an empty list of values can be a valid
// answer.
std::optional<UpstreamValues> ReadUpstreamAnswer(const UpstreamSpec& spec, std::string_view body,
                                                 const std::vector<std::string>& upstream_names) {
    switch (spec.format) {
    case UpstreamFormat::Delimited: {
        auto quotes = ParseDelimitedQuotes(body, spec.fields, spec.delimiter);
        if (!quotes) return std::nullopt;
        return UpstreamValues(std::move(*quotes));
    }
    case UpstreamFormat::Json: {
        // With a single name asked for, the JSON parser is told which one; with several it gets an
        // empty view.
        std::string_view only = upstream_names.size() == 1 ? std::string_view(upstream_names.front()) : "";
        auto quotes = ParseJsonQuotes(body, spec.fields, spec.records, only);
        if (!quotes) return std::nullopt;
        return UpstreamValues(std::move(*quotes));
    }
    case UpstreamFormat::Metar: {
        // Text without a single report is something else, such as an error page.
        std::vector<WeatherReport> reports = ParseMetarReports(body);
        // A blank body passes as "no reports"; only other text without a report is refused.
        if (reports.empty() && body.find_first_not_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
        return UpstreamValues(std::move(reports));
    }
    }
    return std::nullopt;
}

}  // namespace kestrane::service
