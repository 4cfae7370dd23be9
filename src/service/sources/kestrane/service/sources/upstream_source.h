// UpstreamSpec: one upstream that quotes or weather reports are fetched from on
// demand, as the configuration describes it, and the two things done with it:
// the URL of a batch, and the values read from its answer.
//
// The URL is a template: "{symbols}" or "{stations}" becomes the batch's names,
// each percent-encoded and joined by the separator; "{key}" becomes the access
// key. A quote symbol is sent under its mapped name when the configuration gives
// one ("^SPC" as "^GSPC"), else with the suffix appended ("IBM" + ".US").
//
// Formats: delimited text with a header line, JSON (fields named by pointers) and
// METAR reports in plain text, one a line.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrane/service/model/content.h"
#include "kestrane/service/sources/quote_parser.h"

namespace kestrane::service {

enum class UpstreamFormat { Delimited, Json, Metar };

struct UpstreamSpec {
    UpstreamFormat format = UpstreamFormat::Delimited;
    std::string url;                 // the template
    std::string separator = ",";
    std::string suffix;
    // What stands for the space of a class share ("BRK B") in the upstream's names:
    // "BRK.B" for most, "BRK-B" for some.
    char classSeparator = '.';
    std::map<std::string, std::string> symbolNames;  // ticker symbol -> upstream name
    char delimiter = ',';
    QuoteFields fields;
    std::string records;             // JSON: pointer to the records
    std::string key;                 // never logged; see RedactKey
    std::size_t batch = 50;          // names per request
    int requestsPerMinute = 30;
    // At most this many requests in any day (0: no daily limit), spread over the day.
    int requestsPerDay = 0;
    std::chrono::milliseconds rateWindow{60000};  // the minute of the limit
    // After a failure: first this long, doubling up to backoffMax.
    std::chrono::milliseconds backoffFirst{2000};
    std::chrono::milliseconds backoffMax{600000};
    std::chrono::milliseconds fetchTimeout{10000};
    // Quotes are fetched again after `fresh`; weather reports at `fresh` after the
    // report's own time, but not sooner than `recheck` after the last fetch.
    std::chrono::milliseconds fresh{60000};
    std::chrono::milliseconds recheck{300000};
    // A value kept past this age because its upstream fails is shown as stale.
    std::chrono::milliseconds staleAfter{900000};
    // A name nobody asked for during this long is forgotten.
    std::chrono::milliseconds forgetAfter{std::chrono::hours(24)};
    // A name the upstream did not know is asked again after this long.
    std::chrono::milliseconds notFoundRecheck{std::chrono::hours(1)};
};

// The upstream's name for a ticker symbol (quotes; stations go as they are): the
// configured name, else the symbol with its class separator and suffix.
std::string UpstreamName(const UpstreamSpec& spec, std::string_view symbol);

std::string BatchUrl(const UpstreamSpec& spec, const std::vector<std::string>& upstream_names);

// The text with the key replaced by "***", for messages.
std::string RedactKey(const UpstreamSpec& spec, std::string text);

// What an upstream says in an answer that is an error whatever its status (quota,
// rate limit, bad key): a JSON object's "Note", "Information" or "Error Message",
// an empty body, an HTML page (its title); nullopt for anything else. Its words
// are cut to a line of printable text.
std::optional<std::string> UpstreamErrorWords(std::string_view body);

// Values keyed by the upstream's name (upper case) for quotes or by station for
// reports; nullopt when the answer is not of the format at all (an error page).
using UpstreamValues = std::variant<std::vector<Quote>, std::vector<WeatherReport>>;
std::optional<UpstreamValues> ReadUpstreamAnswer(const UpstreamSpec& spec, std::string_view body,
                                                 const std::vector<std::string>& upstream_names);

}  // namespace kestrane::service
