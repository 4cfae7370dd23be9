// Batch URLs and answers of an upstream, by format.
#include "kestrane/service/sources/upstream_source.h"

#include <algorithm>

#include "kestrane/service/sources/metar_parser.h"

namespace kestrane::service {
namespace {

std::string PercentEncode(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0x0F];
        }
    }
    return out;
}

void ReplaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

std::string UpstreamName(const UpstreamSpec& spec, std::string_view symbol) {
    auto mapped = spec.symbolNames.find(std::string(symbol));
    if (mapped != spec.symbolNames.end()) return mapped->second;
    std::string name(symbol);
    std::replace(name.begin(), name.end(), ' ', spec.classSeparator);
    return name + spec.suffix;
}

std::string BatchUrl(const UpstreamSpec& spec, const std::vector<std::string>& upstream_names) {
    std::string joined;
    for (const std::string& name : upstream_names) {
        if (!joined.empty()) joined += spec.separator;
        joined += PercentEncode(name);
    }
    std::string url = spec.url;
    ReplaceAll(url, "{symbols}", joined);
    ReplaceAll(url, "{stations}", joined);
    ReplaceAll(url, "{key}", PercentEncode(spec.key));
    return url;
}

std::string RedactKey(const UpstreamSpec& spec, std::string text) {
    if (spec.key.empty()) return text;
    ReplaceAll(text, spec.key, "***");
    std::string encoded = PercentEncode(spec.key);
    if (encoded != spec.key) ReplaceAll(text, encoded, "***");
    return text;
}

std::optional<UpstreamValues> ReadUpstreamAnswer(const UpstreamSpec& spec, std::string_view body,
                                                 const std::vector<std::string>& upstream_names) {
    switch (spec.format) {
    case UpstreamFormat::Delimited: {
        auto quotes = ParseDelimitedQuotes(body, spec.fields, spec.delimiter);
        if (!quotes) return std::nullopt;
        return UpstreamValues(std::move(*quotes));
    }
    case UpstreamFormat::Json: {
        std::string_view only = upstream_names.size() == 1 ? std::string_view(upstream_names.front()) : "";
        auto quotes = ParseJsonQuotes(body, spec.fields, spec.records, only);
        if (!quotes) return std::nullopt;
        return UpstreamValues(std::move(*quotes));
    }
    case UpstreamFormat::Metar: {
        // No station known gives an empty answer; text without a single report is
        // something else, such as an error page.
        std::vector<WeatherReport> reports = ParseMetarReports(body);
        if (reports.empty() && body.find_first_not_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
        return UpstreamValues(std::move(reports));
    }
    }
    return std::nullopt;
}

}  // namespace kestrane::service
