// Quotes out of an upstream's JSON answer, with nlohmann::json and JSON pointers.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "kestrane/service/sources/quote_parser.h"

namespace kestrane::service {
namespace {

using nlohmann::json;

// A pointer's target as text: strings as they are, numbers in full; empty when the
// field is absent, null or of another kind.
std::string TextAt(const json& record, const std::string& pointer) {
    if (pointer.empty()) return {};
    json::json_pointer path;
    try {
        path = json::json_pointer(pointer);
    } catch (const json::exception&) {
        return {};
    }
    if (!record.contains(path)) return {};
    const json& value = record.at(path);
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    if (value.is_number()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.10g", value.get<double>());
        return text;
    }
    return {};
}

std::optional<Quote> RecordQuote(const json& record, const QuoteFields& fields, std::string_view symbol) {
    if (!record.is_object()) return std::nullopt;
    std::string named = TextAt(record, fields.symbol);
    return QuoteFromValues(named.empty() ? symbol : std::string_view(named), TextAt(record, fields.price),
                           TextAt(record, fields.change), TextAt(record, fields.previousClose),
                           TextAt(record, fields.time));
}

}  // namespace

std::optional<std::vector<Quote>> ParseJsonQuotes(std::string_view text, const QuoteFields& fields,
                                                  std::string_view records, std::string_view only_symbol) {
    // The parser and the destructor work without recursion, so deep nesting costs
    // memory, not stack; the fetch bounds the size.
    json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded()) return std::nullopt;
    const json* target = &document;
    if (!records.empty()) {
        json::json_pointer path;
        try {
            path = json::json_pointer(std::string(records));
        } catch (const json::exception&) {
            return std::nullopt;
        }
        if (!document.contains(path)) return std::nullopt;
        target = &document.at(path);
    }
    std::vector<Quote> quotes;
    auto add = [&](const json& record, std::string_view symbol) {
        if (quotes.size() == MaxQuotesPerSource) return;
        if (auto quote = RecordQuote(record, fields, symbol)) quotes.push_back(std::move(*quote));
    };
    if (target->is_array()) {
        for (const json& record : *target) add(record, only_symbol);
    } else if (target->is_object() && !TextAt(*target, fields.price).empty()) {
        add(*target, only_symbol);
    } else if (target->is_object()) {
        for (const auto& [name, record] : target->items()) add(record, name);
    } else {
        return std::nullopt;
    }
    return quotes;
}

}  // namespace kestrane::service
