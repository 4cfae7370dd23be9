// Reading the config file.
#include "kestrane/service/service_config.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kestrane/base/percent.h"
#include "kestrane/base/trim.h"
#include "kestrane/service/auth/user_store.h"
#include "kestrane/service/http/client_address.h"
#include "kestrane/service/model/content_selection.h"
#include "kestrane/service/sources/quote_parser.h"
#include "kestrane/service/sources/redis_client.h"
#include "kestrane/service/sources/url_fetcher.h"

namespace kestrane::service {
namespace {

// Blanks around a key or value; a CRLF line's "\r" after it too.
std::string_view Trim(std::string_view s) { return base::TrimEnd(base::TrimStart(s), " \t\r"); }

// The whole text must be a number within [low, high]: "80x", "+80", an empty text and a value too
// large for int all give nullopt.
std::optional<int> Integer(std::string_view text, int low, int high) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

// A relative path is joined to base_dir and tidied by its text alone, without looking at the disk:
// "../a.csv" under "/etc/k" becomes "/etc/a.csv". An absolute path stays as written.
std::filesystem::path Resolve(std::string_view value, const std::filesystem::path& base_dir) {
    std::filesystem::path path{std::string(value)};
    return path.is_absolute() ? path : (base_dir / path).lexically_normal();
}

// A value without "://" is taken as a path and becomes a file URL. With a scheme, only the
// comparison ignores case and the URL is kept as written; any scheme but file, http and https
// gives nullopt.
std::optional<std::string> SourceUrl(std::string_view value, const std::filesystem::path& base_dir) {
    std::size_t scheme = value.find("://");
    if (scheme == std::string_view::npos) return FileUrl(Resolve(value, base_dir));
    std::string lower(value.substr(0, scheme));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower != "file" && lower != "http" && lower != "https") return std::nullopt;
    return std::string(value);
}

// Gathers the settings of one upstream while its lines are read. They may come in any order, so
// what depends on several of them is checked only in FinishUpstream. keyEnv holds the name of an
// environment variable, not a key.
struct UpstreamDraft {
    UpstreamSpec spec;
    std::string keyEnv;
    bool freshSet = false;
};

// "quotes symbol field" -> "symbol"
const std::pair<std::string_view, std::string QuoteFields::*> FieldKeys[] = {
    {"symbol field", &QuoteFields::symbol},
    {"price field", &QuoteFields::price},
    {"change field", &QuoteFields::change},
    {"previous close field", &QuoteFields::previousClose},
    {"time field", &QuoteFields::time},
};

bool IsHttpUrl(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// The range ends at a week, 604800 seconds, the number the caller's message gives.
std::optional<std::chrono::milliseconds> Seconds(std::string_view value) {
    auto seconds = Integer(value, 1, 7 * 86400);
    if (!seconds) return std::nullopt;
    return std::chrono::seconds(*seconds);
}

// One "quotes ..." or "weather ..." setting (name: what follows the kind); an error
// message, or empty.
std::string ReadUpstreamSetting(UpstreamDraft& draft, std::string_view name, std::string_view value) {
    // The table of field names is tried first, and PrintUpstream goes through the same table, so a
    // field added there is both read and printed.
    UpstreamSpec& spec = draft.spec;
    for (const auto& [field_key, member] : FieldKeys) {
        if (name == field_key) {
            spec.fields.*member = std::string(value);
            return {};
        }
    }
    if (name == "upstream") {
        if (!IsHttpUrl(value)) return "an upstream is an http:// or https:// URL";
        spec.url = std::string(value);
    } else if (name == "format") {
        if (value == "delimited") spec.format = UpstreamFormat::Delimited;
        else if (value == "json") spec.format = UpstreamFormat::Json;
        else if (value == "metar") spec.format = UpstreamFormat::Metar;
        else return "formats are delimited, json and metar";
    } else if (name == "delimiter") {
        // A tab has to be spelled out, because Trim would strip the character itself and leave no
        // value.
        if (value == "tab") spec.delimiter = '\t';
        else if (value.size() == 1) spec.delimiter = value.front();
        else return "a delimiter is one character or tab";
    } else if (name == "records") {
        // ParseServiceConfig refuses an empty value, so two quote marks stand for the empty string
        // here. PrintUpstream writes it the same way.
        spec.records = value == "\"\"" ? std::string() : std::string(value);
    } else if (name == "separator") {
        spec.separator = std::string(value);
    } else if (name == "suffix") {
        spec.suffix = std::string(value);
    } else if (name == "class separator") {
        if (value != "." && value != "-") return "a class separator is . or -";
        spec.classSeparator = value.front();
    } else if (name.starts_with("name ")) {
        std::string symbol(Trim(name.substr(5)));
        if (!IsQuoteSymbol(symbol) || !IsQuoteSymbol(value)) return "names map a symbol to a symbol";
        // The symbol is stored in upper case, so "name ibm" and "name IBM" set the same entry and
        // the later line wins. The name it maps to keeps its case.
        for (char& c : symbol) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        spec.symbolNames[symbol] = std::string(value);
    } else if (name == "key") {
        spec.key = std::string(value);
    } else if (name == "key env") {
        draft.keyEnv = std::string(value);
    } else if (name == "batch") {
        auto batch = Integer(value, 1, 1000);
        if (!batch) return "a batch is 1 to 1000 names";
        spec.batch = static_cast<std::size_t>(*batch);
    } else if (name == "per minute") {
        auto rate = Integer(value, 1, 10000);
        if (!rate) return "per minute is 1 to 10000 requests";
        spec.requestsPerMinute = *rate;
    } else if (name == "per day") {
        auto rate = Integer(value, 1, 10000000);
        if (!rate) return "per day is 1 to 10000000 requests";
        spec.requestsPerDay = *rate;
    } else if (name == "fresh" || name == "recheck" || name == "stale") {
        auto seconds = Seconds(value);
        if (!seconds) return "seconds are 1 to 604800";
        (name == "fresh" ? spec.fresh : name == "recheck" ? spec.recheck : spec.staleAfter) = *seconds;
        // Remembers that the file gave "fresh" itself, so that FinishUpstream does not put the
        // weather default over it.
        draft.freshSet = draft.freshSet || name == "fresh";
    } else {
        return "unknown key";
    }
    return {};
}

// The finished upstream of a kind, or an error message.
std::variant<UpstreamSpec, std::string> FinishUpstream(UpstreamDraft draft, bool weather,
                                                       std::chrono::milliseconds fetchTimeout) {
    // Takes the draft by value and completes it. The checks run in order and the first that fails
    // gives the message, so a draft with no URL is reported as that, whatever else it lacks.
    UpstreamSpec& spec = draft.spec;
    std::string_view kind = weather ? "weather" : "quotes";
    if (spec.url.empty()) return std::string(kind) + " upstream: no URL";
    // Metar and weather must go together: weather with json gives true != false, and quotes with
    // metar gives false != true, so both are refused.
    if (weather != (spec.format == UpstreamFormat::Metar))
        return std::string(kind) + " upstream: quotes are delimited or json, weather is metar";
    std::string_view placeholder = weather ? "{stations}" : "{symbols}";
    // Only the placeholder of its own kind counts: a quotes URL with "{stations}" but no
    // "{symbols}" is refused.
    if (spec.url.find(placeholder) == std::string::npos)
        return std::string(kind) + " upstream: the URL needs " + std::string(placeholder);
    if (!weather) {
        const QuoteFields& f = spec.fields;
        // A delimited upstream must name its symbol field, while a json one may leave it out. Both
        // need a price, and either a change or a previous close.
        bool symbol_known = !f.symbol.empty() || (spec.format == UpstreamFormat::Json);
        if (!symbol_known || f.price.empty() || (f.change.empty() && f.previousClose.empty()))
            return "quotes upstream: name the symbol, price, and change or previous close fields";
    }
    // Without a "weather fresh" line weather gets 30 minutes in place of the default in
    // UpstreamSpec.
    if (weather && !draft.freshSet) spec.fresh = std::chrono::minutes(30);
    if (spec.key.empty()) {
        // A key in the file wins. Otherwise the variable named by "key env" is read, or the kind's
        // default variable when none is named; an unset variable leaves the key empty.
        std::string variable = draft.keyEnv.empty() ? (weather ? "TICKER_WEATHER_KEY" : "TICKER_QUOTES_KEY") : draft.keyEnv;
        if (const char* key = std::getenv(variable.c_str())) spec.key = key;
    }
    // Has to follow the environment lookup, which may have supplied the key. A URL without "{key}"
    // passes with no key at all.
    if (spec.url.find("{key}") != std::string::npos && spec.key.empty())
        return std::string(kind) + " upstream: the URL needs a key (" + std::string(kind) + " key, or the environment)";
    // Copied only now, after every line is read, so a "timeout" line counts even when it stands
    // below the upstream's lines.
    spec.fetchTimeout = fetchTimeout;
    return spec;
}

}  // namespace

std::string FileUrl(const std::filesystem::path& path) {
    return base::PercentEncode(
        std::filesystem::absolute(path).string(),
        [](unsigned char byte) { return base::IsVisibleAscii(byte) && byte != '%' && byte != '#' && byte != '?'; },
        "file://");
}

// Reads the text a line at a time into a ServiceConfig, then finishes the upstreams. The first bad
// line ends it with an error and no partial configuration. A repeated plain setting such as "port"
// takes its last value, while sources and trusted proxies add up.
std::variant<ServiceConfig, ConfigError> ParseServiceConfig(std::string_view text,
                                                            const std::filesystem::path& base_dir) {
    ServiceConfig config;
    // An empty entry means that no line named that upstream; the first "quotes ..." or "weather
    // ..." line creates it.
    std::optional<UpstreamDraft> upstreams[2];  // quotes, weather
    std::istringstream lines{std::string(text)};
    std::string raw;
    int number = 0;
    while (std::getline(lines, raw)) {
        // Blank and comment lines count too, so the number in an error is the one an editor shows.
        ++number;
        // The views line, key and value point into raw and last only until the next getline, so
        // whatever the configuration keeps is copied into a string or path.
        std::string_view line = Trim(raw);
        // A '#' starts a comment only at the front of a line; later on it belongs to the value, as
        // in a URL with a fragment.
        if (line.empty() || line.front() == '#') continue;
        auto fail = [&](std::string_view why) {
            return ConfigError{"line " + std::to_string(number) + ": " + std::string(why)};
        };
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return fail("expected key = value");
        std::string_view key = Trim(line.substr(0, equals));
        std::string_view value = Trim(line.substr(equals + 1));
        if (value.empty()) return fail("no value");

        if (key == "listen") {
            config.listen = std::string(value);
        } else if (key == "port") {
            auto port = Integer(value, 0, 65535);
            if (!port) return fail("port is 0 to 65535");
            config.port = *port;
        } else if (key == "users") {
            // A database URI is no file path; Resolve would join it to base_dir and spoil it.
            config.users = IsDatabaseUri(value) ? std::filesystem::path(std::string(value)) : Resolve(value, base_dir);
        } else if (key == "updates") {
            config.updates = Resolve(value, base_dir);
        } else if (key == "sponsor") {
            config.sponsor = Resolve(value, base_dir);
        } else if (key == "state") {
            config.state = Resolve(value, base_dir);
        } else if (key == "cache") {
            if (!RedisClient::IsRedisUrl(value)) return fail("a cache is redis://HOST[:PORT] or redis+unix:///PATH");
            config.cache = std::string(value);
        } else if (key == "trusted proxy") {
            if (!IsNumericAddress(value)) return fail("a trusted proxy is a numeric IPv4 or IPv6 address");
            config.trustedProxies.emplace_back(value);
        } else if (key == "refresh" || key == "timeout") {
            auto seconds = Integer(value, 1, 86400);
            if (!seconds) return fail("seconds are 1 to 86400");
            (key == "refresh" ? config.refresh : config.fetchTimeout) = std::chrono::seconds(*seconds);
        } else if (key.starts_with("quotes ") || key.starts_with("weather ")) {
            bool weather = key.starts_with("weather ");
            // Weather starts out as metar, the one format FinishUpstream accepts for it, so the
            // file need not have a "weather format" line.
            auto& draft = upstreams[weather ? 1 : 0];
            if (!draft) {
                draft.emplace();
                if (weather) draft->spec.format = UpstreamFormat::Metar;
            }
            // Cuts off "weather " (8 characters) or "quotes " (7), so "quotes per minute" is
            // passed on as "per minute". A bare "quotes" has no blank after it and is a source,
            // handled further down.
            std::string error = ReadUpstreamSetting(*draft, Trim(key.substr(weather ? 8 : 7)), value);
            // The unknown-key message gets the full key as the file has it; the other messages
            // stand by themselves.
            if (!error.empty()) return fail(error + (error == "unknown key" ? " " + std::string(key) : ""));
        } else if (key == "answer wait") {
            // Counted in milliseconds, unlike the other times, and zero is allowed.
            auto wait = Integer(value, 0, 30000);
            if (!wait) return fail("answer wait is 0 to 30000 milliseconds");
            config.answerWait = std::chrono::milliseconds(*wait);
        } else if (key == "quotes" || key == "metar" || key.starts_with("feed ")) {
            SourceSpec source;
            if (key == "quotes") {
                source.kind = SourceKind::Quotes;
            } else if (key == "metar") {
                source.kind = SourceKind::Metar;
            } else {
                source.kind = SourceKind::News;
                // The topic is what follows "feed ", and must match an entry of NewsTopics
                // exactly, case included.
                source.topic = std::string(Trim(key.substr(5)));
                if (std::find(std::begin(NewsTopics), std::end(NewsTopics), source.topic) == std::end(NewsTopics))
                    return fail("feed topics are rt rw rb rp rc rs re");
            }
            auto url = SourceUrl(value, base_dir);
            if (!url) return fail("sources are file://, http:// or https:// URLs or file paths");
            source.url = *url;
            // Sources keep the order of the file, and a source given twice is kept twice.
            config.sources.push_back(std::move(source));
        } else {
            return fail("unknown key " + std::string(key));
        }
    }
    // Index 0 is quotes and 1 is weather, as in the array. Errors from here name the upstream but
    // no line, since they concern its settings taken together.
    for (int weather = 0; weather < 2; ++weather) {
        if (!upstreams[weather]) continue;
        auto finished = FinishUpstream(std::move(*upstreams[weather]), weather == 1, config.fetchTimeout);
        if (auto* error = std::get_if<std::string>(&finished)) return ConfigError{*error};
        (weather ? config.weatherUpstream : config.quoteUpstream) = std::move(std::get<UpstreamSpec>(finished));
    }
    return config;
}

// Turns a value into a URL by the same rules as a source line in the file, so equal text and
// base_dir give equal URLs. Empty means the scheme is not one of those accepted.
std::string SourceUrlOf(std::string_view value, const std::filesystem::path& base_dir) {
    return SourceUrl(Trim(value), base_dir).value_or(std::string());
}

namespace {

// Drops any part of a second: 1500 milliseconds print as "1".
std::string SecondsText(std::chrono::milliseconds time) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count());
}

void PrintUpstream(std::string& out, const UpstreamSpec& spec, std::string_view kind) {
    // Settings with no value are left out, as ParseServiceConfig would refuse a line with nothing
    // after the '='.
    auto line = [&](std::string_view key, const std::string& value) {
        if (!value.empty()) out += std::string(kind) + " " + std::string(key) + " = " + value + "\n";
    };
    line("upstream", spec.url);
    line("format", spec.format == UpstreamFormat::Json ? "json" : spec.format == UpstreamFormat::Metar ? "metar" : "delimited");
    // The tab is printed as the word that ReadUpstreamSetting takes.
    if (spec.format == UpstreamFormat::Delimited)
        line("delimiter", spec.delimiter == '\t' ? std::string("tab") : std::string(1, spec.delimiter));
    if (spec.format == UpstreamFormat::Json) line("records", spec.records.empty() ? "\"\"" : spec.records);
    for (const auto& [field_key, member] : FieldKeys) line(field_key, spec.fields.*member);
    line("separator", spec.separator);
    line("suffix", spec.suffix);
    for (const auto& [symbol, name] : spec.symbolNames) line("name " + symbol, name);
    // The key itself stays out of the output. The note starts with '#', so a parser of the printed
    // text skips it.
    if (!spec.key.empty()) out += "# " + std::string(kind) + " key: set, not shown\n";
    line("batch", std::to_string(spec.batch));
    line("per minute", std::to_string(spec.requestsPerMinute));
    line("fresh", SecondsText(spec.fresh));
    if (spec.format == UpstreamFormat::Metar) line("recheck", SecondsText(spec.recheck));
    line("stale", SecondsText(spec.staleAfter));
}

}  // namespace

// A database's address without its password, in the user part or as a parameter.
static std::string DatabaseUriShown(std::string_view uri) {
    // WithoutCredentials deals with the user part and the loop with parameters:
    // "?password=abc&x=1" becomes "?password=***&x=1". A password with no '&' after it is replaced
    // up to the end.
    std::string shown = WithoutCredentials(uri);
    // Each search starts one past the last match, so the "password=" left in place is not found
    // again and the loop ends.
    for (std::size_t at = shown.find("password="); at != std::string::npos; at = shown.find("password=", at + 1)) {
        const std::size_t value = at + 9;
        const std::size_t end = shown.find('&', value);
        shown.replace(value, end == std::string::npos ? std::string::npos : end - value, "***");
    }
    return shown;
}

// Shows the values in effect, defaults included, as "key = value" lines. Relative paths appear as
// the absolute ones the parser made of them, and empty settings are left out.
std::string PrintServiceConfig(const ServiceConfig& config) {
    std::string out;
    auto line = [&](std::string_view key, const std::string& value) {
        if (!value.empty()) out += std::string(key) + " = " + value + "\n";
    };
    line("listen", config.listen);
    line("port", std::to_string(config.port));
    // The users setting is held as a path even when it is a database URI, so it is tested again
    // here to choose how to show it.
    line("users", IsDatabaseUri(config.users.string()) ? DatabaseUriShown(config.users.string()) : config.users.string());
    line("updates", config.updates.string());
    line("sponsor", config.sponsor.string());
    line("state", config.state.string());
    line("cache", WithoutCredentials(config.cache));
    for (const std::string& proxy : config.trustedProxies) line("trusted proxy", proxy);
    line("refresh", std::to_string(config.refresh.count()));
    line("timeout", std::to_string(config.fetchTimeout.count()));
    for (const SourceSpec& source : config.sources) {
        switch (source.kind) {
        case SourceKind::News: line("feed " + source.topic, source.url); break;
        case SourceKind::Quotes: line("quotes", source.url); break;
        case SourceKind::Metar: line("metar", source.url); break;
        }
    }
    if (config.quoteUpstream) PrintUpstream(out, *config.quoteUpstream, "quotes");
    if (config.weatherUpstream) PrintUpstream(out, *config.weatherUpstream, "weather");
    // Printed in milliseconds, the unit the parser reads for this key.
    line("answer wait", std::to_string(config.answerWait.count()));
    return out;
}

// XDG_CONFIG_HOME counts only when it is an absolute path; unset, empty or relative, it gives way
// to ".config" under HOME, or under "/" when HOME is unset. The file need not exist.
std::filesystem::path UserConfigFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "kestrane-service" / "service.conf";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".config/kestrane-service/service.conf";
}

std::variant<ServiceConfig, ConfigError> LoadServiceConfig(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return ConfigError{"cannot read " + file.string()};
    std::ostringstream text;
    text << in.rdbuf();
    // Relative paths in the file start from the file's own directory, not from where the service
    // was started.
    std::filesystem::path base = std::filesystem::absolute(file).parent_path();
    auto parsed = ParseServiceConfig(text.str(), base);
    if (auto* error = std::get_if<ConfigError>(&parsed)) error->message = file.string() + ": " + error->message;
    return parsed;
}

// Gives the notice only when no quotes upstream is set and a quotes source is the sample file. The
// match is by URL text, so sample_quotes goes through FileUrl as a path in the configuration does.
std::string SampleQuotesNotice(const ServiceConfig& config, const std::filesystem::path& sample_quotes) {
    if (config.quoteUpstream) return {};
    const std::string sample = FileUrl(sample_quotes);
    bool invented = std::any_of(config.sources.begin(), config.sources.end(), [&](const SourceSpec& source) {
        return source.kind == SourceKind::Quotes && source.url == sample;
    });
    if (!invented) return {};
    return "invented prices: for real ones, a quotes upstream and its key in " + UserConfigFile().string();
}

}  // namespace kestrane::service
