// Quotes and weather fetched on demand from upstreams that the tests start on
// loopback: the formats, batching, freshness, stale values on errors, unknown
// symbols and airports, rate limits, backoff and the bound on a request's wait.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "kestrane/build_settings.h"
#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/auth/login_pool.h"
#include "kestrane/service/http_service.h"
#include "kestrane/service/service_config.h"
#include "kestrane/service/sources/airports.h"
#include "kestrane/service/sources/metar_parser.h"
#include "kestrane/service/sources/on_demand_sources.h"
#include "kestrane/service/sources/quote_parser.h"
#include "kestrane/service/sources/redis_client.h"
#include "kestrane/service/sources/upstream_source.h"
#include "kestrane/service/sources/url_fetcher.h"

#include "support/redis_server.h"
#include "support/temp_dir.h"

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;

// Checks on-demand quotes and weather from the parsers up: fixed text, URLs and configuration
// first, then OnDemandSources against a loopback server, and last a whole HttpService. Most of the
// fetching tests point an UpstreamSpec at an Upstream, often one that answers from a PriceBoard,
// and judge two things: the states or text that come back, and the requests the Upstream wrote
// down. Handlers run on server threads while the test changes prices or flags, so what they share
// sits behind a mutex or in an atomic. An Upstream is declared before the sources that fetch from
// it and so outlives them. Delays are real time, chosen with gaps wide enough to tell one outcome
// from another.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(SERVICE_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A local upstream: answers with the test's handler and writes down every request.
class Upstream {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // The handler is registered and the port bound before the thread starts, so Url gives a usable
    // address as soon as the constructor returns.
    explicit Upstream(Handler handler) : handler_(std::move(handler)) {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                // The lock covers the bookkeeping and is released before the handler runs. A
                // handler that sleeps or blocks therefore doesn't hold up Queries or Count, and a
                // request is counted while it is still unanswered.
                std::lock_guard lock(mutex_);
                // Values are recorded after URL decoding, and a missing parameter is recorded as
                // empty text, so the three lists stay the same length.
                queries_.push_back(request.get_param_value("s"));
                agents_.push_back(request.get_header_value("User-Agent"));
                keys_.push_back(request.get_param_value("key"));
            }
            handler_(request, response);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Upstream() {
        // stop makes listen_after_bind return, which lets the thread be joined; it must be joined
        // before the server it runs in is destroyed.
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Returns a copy made under the lock, since server threads may be adding to the list at the
    // same moment.
    std::vector<std::string> Queries() const {
        std::lock_guard lock(mutex_);
        return queries_;
    }
    std::size_t Count() const { return Queries().size(); }
    std::vector<std::string> Agents() const {
        std::lock_guard lock(mutex_);
        return agents_;
    }
    std::vector<std::string> Keys() const {
        std::lock_guard lock(mutex_);
        return keys_;
    }

private:
    Handler handler_;
    httplib::Server server_;
    int port_ = 0;
    // Started in the constructor's body, when the members below it are already built, so the mutex
    // and the lists exist before the first request can use them.
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> queries_, agents_, keys_;
};

// Prices that the test may change: every requested symbol of "s" (comma-joined)
// that is known gets a line of delimited text.
class PriceBoard {
public:
    void Set(const std::string& symbol, double price, double previous) {
        std::lock_guard lock(mutex_);
        prices_[symbol] = {price, previous};
    }
    // A symbol without a price gets no line at all, which is how the tests stage an unknown
    // symbol. With IBM alone set, "IBM,NOPE" gives the header and one line beginning
    // "IBM,171.480000,".
    std::string Answer(const std::string& symbols) {
        std::lock_guard lock(mutex_);
        std::string text = "Symbol,Close,Previous Close\n";
        std::stringstream list(symbols);
        for (std::string symbol; std::getline(list, symbol, ',');) {
            auto found = prices_.find(symbol);
            if (found != prices_.end())
                text += symbol + "," + std::to_string(found->second.first) + "," + std::to_string(found->second.second) + "\n";
        }
        return text;
    }

private:
    std::mutex mutex_;
    // Symbol to price and previous close, in that order; Answer writes them under the matching
    // headings.
    std::map<std::string, std::pair<double, double>> prices_;
};

// The base that many tests adjust. The field names match PriceBoard's header line, and no change
// column is named, so the change has to be worked out as price less previous close.
UpstreamSpec DelimitedSpec(const Upstream& upstream) {
    UpstreamSpec spec;
    spec.url = upstream.Url("/q?s={symbols}&key={key}");
    spec.fields.symbol = "Symbol";
    spec.fields.price = "Close";
    spec.fields.previousClose = "Previous Close";
    // The plus sign is deliberate: sent unencoded in a query it would be decoded as a space, and a
    // check on the recorded key would notice.
    spec.key = "k3y+secret";
    spec.fetchTimeout = 5s;
    spec.backoffFirst = 200ms;
    return spec;
}

// Keeps order and duplicates as given, because tests compare the resolved items with this list by
// position.
ContentSelection Symbols(std::vector<std::string> symbols) {
    ContentSelection selection;
    selection.symbols = std::move(symbols);
    return selection;
}

// A snapshot whose quotes and weather come from sources (which outlive it).
ContentSnapshot Serving(OnDemandSources& sources) {
    // The snapshot's own quotes stay empty, so what an answer shows for a symbol has to come from
    // the sources.
    ContentSnapshot snapshot;
    snapshot.onDemand = &sources;
    return snapshot;
}

// Quotes come first and weather after them, each group in the order of the resolved items.
std::vector<ItemState> States(const ResolvedItems& items) {
    std::vector<ItemState> states;
    for (const QuoteItem& item : items.quotes) states.push_back(item.state);
    for (const WeatherItem& item : items.weather) states.push_back(item.state);
    return states;
}

TEST(UpstreamFormats, DelimitedTextFindsItsColumnsByName) {
    // The fields are symbol, price, change, previous close and time; the change is left unnamed so
    // that it must be derived. The names are in lower case while the semicolon sample below has
    // capitals, so the match ignores case.
    QuoteFields fields{"symbol", "close", "", "previous close", "time"};
    auto quotes = ParseDelimitedQuotes(Fixture("upstream-quotes.csv"), fields, ',');
    ASSERT_TRUE(quotes);
    ASSERT_EQ(quotes->size(), 3u) << "the N/D line of an unknown symbol is no quote";
    EXPECT_EQ((*quotes)[0].symbol, "IBM.US");
    EXPECT_DOUBLE_EQ((*quotes)[0].price, 171.48);
    // 171.48 less 172.60 is -1.12, but not exactly so in binary floating point, hence the
    // tolerance.
    EXPECT_NEAR((*quotes)[0].change, -1.12, 1e-9) << "price less the previous close";
    EXPECT_EQ((*quotes)[0].time, "22:00:09");
    EXPECT_EQ((*quotes)[1].symbol, "MSFT.US") << "quoted fields";
    EXPECT_EQ((*quotes)[2].symbol, "BRK-B.US");
    EXPECT_DOUBLE_EQ((*quotes)[2].change, 0);

    EXPECT_FALSE(ParseDelimitedQuotes("<html>busy</html>\n", fields, ',')) << "no named columns: no answer";
    // This header has no time column although the fields name one, and the line still gives a
    // quote: a missing time doesn't spoil the answer.
    EXPECT_TRUE(ParseDelimitedQuotes("Symbol;Close;Previous Close\nIBM;1;2\n", fields, ';')->size() == 1);
}

TEST(UpstreamFormats, JsonFieldsAreNamedByPointers) {
    QuoteFields fields{"/symbol", "/price", "/change", "", "/timestamp"};
    auto quotes = ParseJsonQuotes(Fixture("upstream-quotes.json"), fields, "", "");
    ASSERT_TRUE(quotes);
    ASSERT_EQ(quotes->size(), 2u) << "a record of nulls is no quote";
    EXPECT_DOUBLE_EQ((*quotes)[0].change, -1.12);
    EXPECT_EQ((*quotes)[0].time, "1797631209");
    EXPECT_DOUBLE_EQ((*quotes)[1].price, 401.02) << "numbers written as strings";

    // An object keyed by symbol, and one record for a request of one symbol.
    QuoteFields nested{"", "/close", "", "/previous_close", ""};
    auto keyed = ParseJsonQuotes(R"({"data": {"AAPL": {"close": "192.3", "previous_close": "192.75"}}})", nested,
                                 "/data", "");
    ASSERT_TRUE(keyed && keyed->size() == 1);
    EXPECT_EQ((*keyed)[0].symbol, "AAPL");
    // JSON pointers split at slashes alone, so names with spaces and dots need no quoting. The
    // record doesn't say whose it is under these pointers, so the last argument, the one symbol
    // asked for, names it.
    QuoteFields single{"", "/Global Quote/05. price", "/Global Quote/09. change", "", ""};
    auto one = ParseJsonQuotes(R"({"Global Quote": {"05. price": "171.4800", "09. change": "-1.1200"}})", single,
                               "", "IBM");
    ASSERT_TRUE(one && one->size() == 1);
    EXPECT_EQ((*one)[0].symbol, "IBM");

    // Three ways to have no answer: text that isn't JSON, valid JSON without the "/data" records,
    // and an array that is cut off. They must come back as no result rather than as an empty list
    // of quotes.
    for (const char* bad : {"not json", "{\"error\": \"limit\"}", "[1, 2"}) {
        auto parsed = ParseJsonQuotes(bad, fields, "/data", "");
        EXPECT_FALSE(parsed) << bad;
    }
}

TEST(UpstreamFormats, MetarReportsCarryTheirTime) {
    std::vector<WeatherReport> reports = ParseMetarReports(Fixture("upstream-metar.txt"));
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].station, "EGLL");
    ASSERT_TRUE(reports[0].observed);
    // The time group is day, hour and minute in pairs of digits: "190251Z" is the 19th at 02:51
    // UTC.
    EXPECT_EQ(reports[0].observed->day, 19);
    EXPECT_EQ(reports[0].observed->hour, 2);
    EXPECT_EQ(reports[0].observed->minute, 51);
    // "192551Z" would be hour 25. The report as a whole still parses, which is why the result can
    // be dereferenced; it just carries no time.
    EXPECT_FALSE(ParseMetar("KJFK 192551Z 31012KT 10SM CLR 05/M01 A3012")->observed) << "hour 25";
}

TEST(Airports, TheTableAndTheUsRule) {
    // Sets drop repeats, so a set as large as the table proves that no code or station occurs
    // twice.
    std::set<std::string_view> codes, stations;
    for (const Airport& airport : AirportTable()) {
        EXPECT_EQ(airport.code.size(), 3u) << airport.name;
        EXPECT_EQ(airport.station.size(), 4u) << airport.name;
        EXPECT_FALSE(airport.name.empty());
        codes.insert(airport.code);
        stations.insert(airport.station);
    }
    EXPECT_GE(codes.size(), 300u);
    EXPECT_EQ(codes.size(), AirportTable().size()) << "no code twice";
    EXPECT_EQ(stations.size(), AirportTable().size()) << "no station twice";

    // The table must be asked before the "K" rule: by the rule alone HNL would become KHNL instead
    // of PHNL. Four letters pass as a station, while a digit among three characters, or just two
    // letters, gives an empty station.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"JFK", "KJFK"},  // in the table
        {"lhr", "EGLL"},  // any letter case
        {"HNL", "PHNL"},  // outside the contiguous states: from the table
        {"BZN", "KBZN"},  // not in the table: "K" + code
        {"EGLL", "EGLL"}, // a station already
        {"J1K", ""},      // no airport code
        {"AB", ""},
    };
    for (const auto& [code, station] : cases) EXPECT_EQ(StationForAirport(code), station) << code;
    EXPECT_EQ(FindAirport("NRT")->name, "Tokyo Narita");
}

TEST(UpstreamRequests, TheBatchUrlCarriesNamesAndKey) {
    UpstreamSpec spec;
    spec.url = "https://quotes.example/q?s={symbols}&apikey={key}";
    spec.separator = "+";
    spec.suffix = ".US";
    spec.symbolNames["^SPC"] = "^SPX";
    spec.key = "a&b";
    // IBM takes the suffix and becomes IBM.US, but ^SPC has a name of its own and goes as ^SPX
    // with no suffix added.
    std::vector<std::string> names = {UpstreamName(spec, "IBM"), UpstreamName(spec, "^SPC")};
    // Names and key are percent-encoded one by one, ^ to %5E and & to %26, while the separator
    // goes in as it is. Encoding the joined list instead would turn the plus into %2B.
    EXPECT_EQ(BatchUrl(spec, names), "https://quotes.example/q?s=IBM.US+%5ESPX&apikey=a%26b");
    // The key is recognised in its encoded form, as it stands in an error message that quotes the
    // URL.
    EXPECT_EQ(RedactKey(spec, "failed: https://quotes.example/q?apikey=a%26b"), "failed: https://quotes.example/q?apikey=***");
}

TEST(UpstreamConfig, ReadsEachKindAndTakesTheKeyFromTheEnvironment) {
    // Set before parsing, because the parser looks the variable up while it reads the
    // configuration.
    setenv("TEST_ON_DEMAND_KEY", "from-env", 1);
    auto parsed = ParseServiceConfig(
        "quotes upstream = https://q.example/quote/{symbols}?apikey={key}\n"
        "quotes format = json\nquotes records = /data\nquotes symbol field = /symbol\n"
        "quotes price field = /price\nquotes previous close field = /previousClose\n"
        "quotes key env = TEST_ON_DEMAND_KEY\nquotes batch = 20\nquotes per minute = 5\nquotes per day = 25\n"
        "quotes name ^spc = ^GSPC\nquotes suffix = .US\nquotes class separator = -\n"
        "weather upstream = https://w.example/metar?ids={stations}\nweather stale = 7200\n"
        "answer wait = 300\n",
        "/base");
    // The streamed message is evaluated just when the assertion fails. Otherwise the variant holds
    // no ConfigError and std::get would throw.
    ASSERT_TRUE(std::holds_alternative<ServiceConfig>(parsed)) << std::get<ConfigError>(parsed).message;
    const ServiceConfig& config = std::get<ServiceConfig>(parsed);
    ASSERT_TRUE(config.quoteUpstream && config.weatherUpstream);
    EXPECT_EQ(config.quoteUpstream->format, UpstreamFormat::Json);
    EXPECT_EQ(config.quoteUpstream->key, "from-env");
    EXPECT_EQ(config.quoteUpstream->batch, 20u);
    EXPECT_EQ(config.quoteUpstream->requestsPerMinute, 5);
    EXPECT_EQ(config.quoteUpstream->requestsPerDay, 25);
    // The configuration wrote ^spc; the name is stored in capitals, the form that symbols are
    // looked up by.
    EXPECT_EQ(config.quoteUpstream->symbolNames.at("^SPC"), "^GSPC");
    EXPECT_EQ(config.quoteUpstream->classSeparator, '-');
    // The configuration above sets no freshness for either upstream, so this and the weather value
    // below are the defaults of their kinds.
    EXPECT_EQ(config.quoteUpstream->fresh, 60s) << "quotes: a minute";
    EXPECT_EQ(config.weatherUpstream->format, UpstreamFormat::Metar);
    EXPECT_EQ(config.weatherUpstream->fresh, 30min) << "weather: half an hour after the report";
    EXPECT_EQ(config.weatherUpstream->staleAfter, 7200s);
    EXPECT_EQ(config.answerWait, 300ms);

    // Settings are refused as a whole, not repaired: an unknown name, a zero, a wait of 40000 or a
    // format that weather doesn't take is an error. So is naming a key variable that isn't set,
    // rather than going on with an empty key.
    for (const char* bad : {
             "quotes upstream = ftp://q.example/{symbols}\n",
             "quotes upstream = https://q.example/all\nquotes symbol field = s\nquotes price field = p\n"
             "quotes change field = c\n",  // no {symbols}
             "quotes upstream = https://q.example/{symbols}\nquotes symbol field = s\n",  // no price
             "weather upstream = https://w.example/{stations}\nweather format = json\n",
             "quotes upstream = https://q.example/{symbols}?k={key}\nquotes symbol field = s\n"
             "quotes price field = p\nquotes change field = c\nquotes key env = TEST_NO_SUCH_VARIABLE\n",
             "quotes colour = red\n", "quotes batch = 0\n", "quotes per day = 0\n", "answer wait = 40000\n",
             "quotes class separator = /\n"}) {
        EXPECT_TRUE(std::holds_alternative<ConfigError>(ParseServiceConfig(bad, "/base"))) << bad;
    }
}

TEST(OnDemandQuotes, BatchesTheWantedSymbolsOnceEach) {
    PriceBoard board;
    for (const char* symbol : {"A", "B", "C", "D", "E"}) board.Set(symbol, 10, 9);
    Upstream upstream([&](const auto& request, auto& response) {
        response.set_content(board.Answer(request.get_param_value("s")), "text/csv");
    });
    UpstreamSpec spec = DelimitedSpec(upstream);
    // Five different symbols in batches of two make three requests, the last with one symbol.
    spec.batch = 2;
    // The arguments are the quote upstream, the weather upstream (none here), the longest a
    // request waits, and the log (none here).
    OnDemandSources sources(spec, std::nullopt, 5s, nullptr);
    // A is asked for twice. It goes upstream once, yet the result has six items, one for each
    // place in the request.
    ResolvedItems items = sources.Resolve(Symbols({"A", "B", "C", "D", "E", "A"}));
    ASSERT_EQ(States(items), std::vector<ItemState>(6, ItemState::Fresh)) << "the first request waits for its fetch";
    EXPECT_EQ(upstream.Queries(), (std::vector<std::string>{"A,B", "C,D", "E"}));
    EXPECT_NEAR(items.quotes[4].quote->change, 1, 1e-9);
    EXPECT_TRUE(upstream.Agents().front().starts_with("ticker-service/" + std::string(build::Version) + " (+https://"))
        << upstream.Agents().front();
    EXPECT_EQ(upstream.Keys().front(), "k3y+secret") << "the key reaches the upstream, encoded on the way";

    // Asked for in another order and grouping than before: the cache works by symbol, not by
    // batch.
    sources.Resolve(Symbols({"E", "D"}));
    EXPECT_EQ(upstream.Count(), 3u) << "what the cache can answer sends nothing upstream";
}

// A class share goes upstream in the upstream's own form and comes back under the
// symbol the ticker asked for.
TEST(OnDemandQuotes, AClassShareGoesUpstreamInItsFormAndComesBackAsAsked) {
    struct Case { char separator; const char* upstreamName; };
    // A space separates the share class in the ticker's own symbol. The board knows the share just
    // by the upstream's form, so a wrong separator would come back as not found.
    const Case cases[] = {{'.', "BRK.B"}, {'-', "BRK-B"}};
    for (const Case& c : cases) {
        PriceBoard board;
        board.Set("IBM", 180, 179);
        board.Set(c.upstreamName, 412, 410);
        Upstream upstream([&](const auto& request, auto& response) {
            response.set_content(board.Answer(request.get_param_value("s")), "text/csv");
        });
        UpstreamSpec spec = DelimitedSpec(upstream);
        spec.classSeparator = c.separator;
        OnDemandSources sources(spec, std::nullopt, 5s, nullptr);
        // IBM goes along to show that a symbol without a class is left alone and that both still
        // share one request.
        ResolvedItems items = sources.Resolve(Symbols({"IBM", "BRK B"}));
        EXPECT_EQ(upstream.Queries(), (std::vector<std::string>{std::string("IBM,") + c.upstreamName}));
        ASSERT_EQ(items.quotes.size(), 2u) << c.upstreamName;
        EXPECT_EQ(items.quotes[1].state, ItemState::Fresh) << c.upstreamName;
        ASSERT_TRUE(items.quotes[1].quote) << c.upstreamName;
        EXPECT_EQ(items.quotes[1].quote->symbol, "BRK B") << "the answer keeps the symbol as asked";
        EXPECT_NEAR(items.quotes[1].quote->change, 2, 1e-9) << c.upstreamName;
    }
}

TEST(OnDemandQuotes, AFreshValueComesAfterItsTimeAndAFailureKeepsTheLastGoodOne) {
    PriceBoard board;
    board.Set("IBM", 171.48, 172.60);
    std::atomic<int> status = 200;
    Upstream upstream([&](const auto& request, auto& response) {
        response.status = status.load();
        response.set_content(status == 200 ? board.Answer(request.get_param_value("s")) : "down", "text/plain");
    });
    UpstreamSpec spec = DelimitedSpec(upstream);
    // The times make a schedule. Steps come 400 ms apart, so a value is past its 300 ms of
    // freshness but not yet 600 ms old at the next step, and is stale one step later. The
    // three-second backoff outlasts what remains of the test, so the upstream isn't asked again
    // after the failure.
    spec.fresh = 300ms;
    spec.staleAfter = 600ms;
    spec.backoffFirst = 3s;
    std::ostringstream log;
    OnDemandSources sources(spec, std::nullopt, 1s, &log);
    ContentSnapshot snapshot = Serving(sources);
    // Goes through BuildAnswer rather than Resolve, so the "(stale)" mark and the rounding are
    // checked as a ticker would see them.
    auto quote = [&] { return BuildAnswer(Symbols({"IBM"}), snapshot); };

    EXPECT_NE(quote().find("171.48 -1.12"), std::string::npos);
    // The upstream's price changes while the cached one is still fresh, so the next answer shows
    // which of the two was used.
    board.Set("IBM", 180, 171.48);
    EXPECT_NE(quote().find("171.48 -1.12"), std::string::npos) << "still fresh";
    std::this_thread::sleep_for(400ms);
    // 180 less the new previous close of 171.48 is +8.52. The request waits for this fetch instead
    // of handing out the older value.
    EXPECT_NE(quote().find("180.00 +8.52"), std::string::npos) << "due again: fetched, and waited for";
    EXPECT_EQ(upstream.Count(), 2u);

    // The failed fetch comes about 400 ms after the good one, short of the stale age, so the value
    // is shown without a mark at first.
    status = 503;
    std::this_thread::sleep_for(400ms);
    EXPECT_NE(quote().find("180.00 +8.52"), std::string::npos) << "the failed fetch keeps the value";
    EXPECT_EQ(upstream.Count(), 3u);
    std::string during_backoff = quote();
    EXPECT_EQ(upstream.Count(), 3u) << "no request while backing off";
    EXPECT_NE(during_backoff.find("180.00 +8.52"), std::string::npos) << "the last good value stays";
    // Now the last good value is about 800 ms old, past the 600 ms limit. The failure in between
    // must not have renewed its age.
    std::this_thread::sleep_for(400ms);
    EXPECT_NE(quote().find("180.00 +8.52 (stale)"), std::string::npos) << "past its stale age";
    EXPECT_EQ(log.str().find("k3y"), std::string::npos) << "the key is never logged: " << log.str();
    EXPECT_NE(log.str().find("HTTP status 503"), std::string::npos) << log.str();
}

// Waits for a condition with a deadline; false when it did not come.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds deadline = 10s) {
    // The condition is tried before the clock is read, so one that already holds succeeds at once.
    // It is called again and again, and may itself do work such as resolving a symbol.
    for (auto until = std::chrono::steady_clock::now() + deadline; !condition();) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(UpstreamErrors, ErrorAnswersWithStatus200KeepTheLastGoodValuesAndAreLogged) {
    struct Case {
        const char* body;
        const char* logged;
        const char* why;
    };
    // Each case has a body, the text its log line must contain, and a label for failures. The key
    // inside the quota text must come out as ***. Line breaks, in a JSON message or in a page
    // title, must become single spaces, so that an upstream can't split a log entry over several
    // lines.
    const Case cases[] = {
        {R"({"Note": "Thank you for using our API. Our standard API call frequency is 5 calls per minute."})",
         "the upstream answered an error: Thank you for using our API. Our standard API call frequency is 5 calls",
         "a rate-limit note"},
        {R"({"Information": "We have detected your API key as k3y+secret and our daily rate limit is 25."})",
         "We have detected your API key as *** and our daily rate limit is 25.", "a quota, naming the key"},
        {R"({"Error Message": "Invalid API call.\nPlease retry."})", "the upstream answered an error: Invalid API call. Please retry.",
         "a bad request, on one line"},
        {"", "the upstream answered an error: an empty answer", "an empty body"},
        {"\n<!DOCTYPE html>\n<html><head><TITLE>Service\n Unavailable</TITLE></head><body>x</body></html>",
         "the upstream answered an error: an HTML page: Service Unavailable", "an HTML page"},
    };
    for (const Case& c : cases) {
        std::atomic<bool> failing = false;
        // The status is 200 in both phases, so the body is the one thing that tells an error from
        // an answer.
        Upstream upstream([&](const auto&, auto& response) {
            response.set_content(failing ? c.body : R"({"data": [{"symbol": "IBM", "price": 171.48, "previousClose": 172.6}]})",
                                 "application/json");
        });
        UpstreamSpec spec;
        spec.format = UpstreamFormat::Json;
        spec.url = upstream.Url("/quote?s={symbols}&key={key}");
        spec.key = "k3y+secret";
        spec.records = "/data";
        spec.fields = {"/symbol", "/price", "", "/previousClose", ""};
        // After 50 ms the value is due again, which brings the second request on quickly; the
        // one-hour backoff then makes sure that no third one follows during the case.
        spec.fresh = 50ms;
        spec.backoffFirst = 1h;
        std::ostringstream log;
        OnDemandSources sources(spec, std::nullopt, 2s, &log);
        // Gives 0.0 when there is no quote, so losing the last good value shows up as a wrong
        // price instead of a null dereference.
        auto ibm = [&] {
            ResolvedItems items = sources.Resolve(Symbols({"IBM"}));
            return items.quotes.at(0).quote ? items.quotes.at(0).quote->price : 0.0;
        };
        ASSERT_DOUBLE_EQ(ibm(), 171.48) << c.why;
        failing = true;
        // Resolving is what sets off the fetch once the value is due, so the condition keeps
        // asking until the failing request has reached the upstream.
        EXPECT_TRUE(WaitFor([&] { return ibm() != 0.0 && upstream.Count() == 2; })) << c.why << ": due again";
        EXPECT_DOUBLE_EQ(ibm(), 171.48) << c.why << ": the last good value stays";
        EXPECT_EQ(upstream.Count(), 2u) << c.why << ": backing off, not asking again at once";
        EXPECT_NE(log.str().find(c.logged), std::string::npos) << c.why << ": " << log.str();
        EXPECT_EQ(log.str().find("k3y"), std::string::npos) << c.why << ": the key is never logged";
    }
}

// A METAR time (day, hour, minute) that many hours ago.
std::string MetarTimeAgo(std::chrono::hours ago) {
    // The hours are taken off before the time is split into day and hour, so midnight and the end
    // of a month come out right: two hours before 01:10 on the 1st is 23:10 on the last day of the
    // month before. METAR times are in UTC, hence gmtime_r.
    std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - ago);
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02dZ", utc.tm_mday, utc.tm_hour, utc.tm_min);
    return text;
}

TEST(OnDemandWeather, OfSeveralReportsForAStationTheNewestCounts) {
    // The two reports differ in time and temperature. 10 degrees Celsius is 50 F and 5 degrees
    // would be 41 F, so the temperature in the answer tells which report was used.
    const std::string newest = "METAR KJFK " + MetarTimeAgo(2h) + " 31012KT 10SM CLR 10/M01 A3012";
    const std::string oldest = "METAR KJFK " + MetarTimeAgo(5h) + " 31012KT 10SM CLR 05/M01 A3012";
    // Run in both orders, because taking simply the first or the last report would pass one of
    // them.
    for (const std::string& answer : {newest + "\n" + oldest + "\n", oldest + "\n" + newest + "\n"}) {
        Upstream upstream([&](const auto&, auto& response) { response.set_content(answer, "text/plain"); });
        UpstreamSpec spec;
        spec.format = UpstreamFormat::Metar;
        spec.url = upstream.Url("/metar?s={stations}");
        OnDemandSources sources(std::nullopt, spec, 3s, nullptr);
        ContentSelection selection;
        selection.weather = true;
        selection.airports = {"JFK"};
        ContentSnapshot snapshot = Serving(sources);
        // The literals are split because a hex escape takes in all the hex digits that follow:
        // "\x05" joined to "2" would be read as one character, and "\x0B" would swallow the 50.
        EXPECT_NE(BuildAnswer(selection, snapshot).find("JFK:\x05" "2\x0B" "50 F, "), std::string::npos)
            << "in either order: " << answer;
    }
}

TEST(OnDemandQuotes, AnUnknownSymbolIsNotFoundAndNotAskedForAgainAtOnce) {
    PriceBoard board;
    board.Set("IBM", 171.48, 172.60);
    Upstream upstream([&](const auto& request, auto& response) {
        response.set_content(board.Answer(request.get_param_value("s")), "text/csv");
    });
    OnDemandSources sources(DelimitedSpec(upstream), std::nullopt, 3s, nullptr);
    std::string answer = BuildAnswer(Symbols({"NOPE", "IBM"}), Serving(sources));
    // The upstream answered and left NOPE out, which counts as not found, unlike a symbol whose
    // answer hasn't come yet. IBM in the same batch isn't affected.
    EXPECT_NE(answer.find("NOPE\x05" "2\x0Bnot found"), std::string::npos);
    // The missing symbol is remembered like a value: the second request is answered from the cache
    // and the count stays at one.
    EXPECT_EQ(States(sources.Resolve(Symbols({"NOPE"}))), std::vector<ItemState>{ItemState::NotFound});
    EXPECT_EQ(upstream.Count(), 1u);
}

TEST(OnDemandQuotes, IndicesGoUnderNamesThatShow) {
    ContentSnapshot snapshot;
    // No sources are attached here; the quotes are put straight into the snapshot, so this tests
    // the captions alone.
    for (const char* symbol : {"^DJI", "^SPC", "^IXIC", "^XAM", "^N225"}) snapshot.quotes[symbol] = {symbol, 1, 1, {}};
    std::string answer = BuildAnswer(Symbols({"^DJI", "^SPC", "^IXIC", "^XAM", "^N225"}), snapshot);
    // Four of the indices have names of their own, and ^N225 just loses its caret. The ampersand
    // in S&P500 is escaped for the page.
    for (const char* name : {"\x0B" "DOW\x05", "\x0B" "S&amp;P500\x05", "\x0B" "NASDAQ\x05", "\x0B" "AMEX\x05",
                             "\x0B" "N225\x05"}) {
        EXPECT_NE(answer.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(answer.find('^'), std::string::npos) << "no caption begins with a colour code";
}

TEST(OnDemandQuotes, AtMostTheConfiguredRequestsPerMinute) {
    PriceBoard board;
    for (const char* symbol : {"A", "B", "C", "D"}) board.Set(symbol, 10, 9);
    Upstream upstream([&](const auto& request, auto& response) {
        response.set_content(board.Answer(request.get_param_value("s")), "text/csv");
    });
    UpstreamSpec spec = DelimitedSpec(upstream);
    // With one symbol to a request, four symbols need four requests and the limit allows two. A
    // and B are fetched; C and D are still pending when the 500 ms wait is up.
    spec.batch = 1;
    spec.requestsPerMinute = 2;
    OnDemandSources sources(spec, std::nullopt, 500ms, nullptr);
    ResolvedItems items = sources.Resolve(Symbols({"A", "B", "C", "D"}));
    EXPECT_EQ(States(items), (std::vector<ItemState>{ItemState::Fresh, ItemState::Fresh, ItemState::Pending,
                                                     ItemState::Pending}));
    EXPECT_EQ(upstream.Count(), 2u);
    // C is shown as n/a, not as "not found": nobody has asked the upstream about it yet. Asking
    // again must not get round the limit either.
    EXPECT_NE(BuildAnswer(Symbols({"C"}), Serving(sources)).find("C\x05" "2\x0Bn/a"), std::string::npos)
        << "shown as not there yet";
    EXPECT_EQ(upstream.Count(), 2u) << "the rest waits for the next minute";
}

// Resolves for one asker and waits for the items.
ResolvedItems ResolveFor(OnDemandSources& sources, const ContentSelection& selection, const std::string& asker) {
    // The callback may run on another thread. Blocking in get keeps the promise, captured by
    // reference, alive until it has been set. There is no timeout here; the wait ends because the
    // sources answer within their own bound.
    std::promise<ResolvedItems> promise;
    auto items = promise.get_future();
    sources.ResolveLater(selection, asker, [&promise](ResolvedItems resolved) { promise.set_value(std::move(resolved)); });
    return items.get();
}

// Makes ZZ and a number, starting at from. Different starting points give lists that don't
// overlap, so their names count as new again.
std::vector<std::string> Junk(int count, int from = 0) {
    std::vector<std::string> names;
    for (int i = from; i < from + count; ++i) names.push_back("ZZ" + std::to_string(i));
    return names;
}

// One client's list of 50 names never seen: at most 25 are taken on, they queue
// behind everyone else's first names, and the names most askers want go first.
TEST(OnDemandQuotes, AJunkListNeitherHoldsUpRealSymbolsNorSpendsTheUpstream) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    Upstream upstream([&](const auto& request, auto& response) {
        // The first junk name keeps the upstream busy until the test lets go. The others queue up
        // meanwhile, so the order of the next requests shows the queue's priorities and not who
        // came first. The ten-second limit keeps a failing test from hanging.
        if (request.get_param_value("s") == "ZZ0") {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, 10s, [&] { return released; });  // held until the others have asked
        }
        const std::string symbol = request.get_param_value("s");
        // ZZ names get the header line alone, which makes them unknown; any other symbol gets a
        // price.
        response.set_content(symbol.starts_with("ZZ") ? "Symbol,Close,Previous Close\n"
                                                      : "Symbol,Close,Previous Close\n" + symbol + ",10,9\n",
                             "text/csv");
    });
    UpstreamSpec spec = DelimitedSpec(upstream);
    // One symbol to a request makes the list of queries the exact order in which names were taken,
    // and the high limit per minute keeps the rate from interfering.
    spec.batch = 1;
    spec.requestsPerMinute = 1000;
    OnDemandSources sources(spec, std::nullopt, 100ms, nullptr);
    // Comes back after the 100 ms bound while ZZ0 is still being held. Of the 50 names 25 are
    // queued and 25 refused.
    ResolveFor(sources, Symbols(Junk(50)), "203.0.113.1");
    EXPECT_EQ(sources.Quotes()->Statistics().refused, 25u) << "25 new names a request";
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         upstream.Count() == 0 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::yield();
    ASSERT_EQ(upstream.Count(), 1u) << "the first junk name is under way";

    // Three askers each want MSFT, and one wants IBM as its first name. ZZ1 has waited longer than
    // both, but it has one asker and is second in that asker's list.
    for (const char* asker : {"198.51.100.1", "198.51.100.2", "198.51.100.3"})
        ResolveFor(sources, Symbols({"MSFT"}), asker);
    ResolveFor(sources, Symbols({"IBM"}), "198.51.100.4");
    {
        // Changed under the mutex that the handler waits with, so the handler can't check the
        // flag, miss the change and then sleep through the notification.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // Each round asks for IBM again and may wait up to the bound. Once IBM is fresh, the requests
    // for ZZ0, MSFT and IBM have all been recorded.
    while (States(ResolveFor(sources, Symbols({"IBM"}), "198.51.100.4")) != std::vector{ItemState::Fresh} &&
           std::chrono::steady_clock::now() < deadline) {
    }
    const auto queries = upstream.Queries();
    ASSERT_GE(queries.size(), 3u);
    EXPECT_EQ(queries[1], "MSFT") << "the name three askers want goes first";
    EXPECT_EQ(queries[2], "IBM") << "then a client's first name, before the junk list's second";

    // The junk client's minute is spent at 50 new names; another client's is not.
    ResolveFor(sources, Symbols(Junk(25, 100)), "203.0.113.1");
    EXPECT_EQ(sources.Quotes()->Statistics().refused, 25u);
    ResolveFor(sources, Symbols(Junk(5, 200)), "203.0.113.1");
    EXPECT_EQ(sources.Quotes()->Statistics().refused, 30u) << "50 new names a minute from one client";
    // Limits are kept per asker, so a client with another address still gets its new name queued.
    ResolveFor(sources, Symbols({"INTC"}), "198.51.100.5");
    EXPECT_EQ(sources.Quotes()->Statistics().refused, 30u);
}

// A daily limit of 8: a bucket of 2 requests, the next one a quarter of a day later.
TEST(OnDemandQuotes, ADailyLimitIsSpreadOverTheDay) {
    Upstream upstream([&](const auto& request, auto& response) {
        response.set_content("Symbol,Close,Previous Close\n" + request.get_param_value("s") + ",10,9\n", "text/csv");
    });
    UpstreamSpec spec = DelimitedSpec(upstream);
    // 8 requests a day give a bucket of 8 / 4 = 2, refilled by one every 24 / 8 = 3 hours on
    // average or slower; A and B empty it.
    spec.requestsPerDay = 8;
    OnDemandSources sources(spec, std::nullopt, 2s, nullptr);
    EXPECT_EQ(sources.Quotes()->Statistics().dayLeft, 2);
    EXPECT_EQ(States(sources.Resolve(Symbols({"A"}))), std::vector{ItemState::Fresh});
    EXPECT_EQ(States(sources.Resolve(Symbols({"B"}))), std::vector{ItemState::Fresh});
    EXPECT_EQ(sources.Quotes()->Statistics().dayLeft, 0);
    auto started = std::chrono::steady_clock::now();
    // Nothing can be sent within the wait, so the answer must come at once. The 1500 ms checked
    // below is less than the two-second bound, so sitting out the bound would fail.
    EXPECT_EQ(States(sources.Resolve(Symbols({"C"}))), std::vector{ItemState::Pending});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms) << "no waiting for a request hours away";
    EXPECT_EQ(upstream.Count(), 2u);
    const std::vector<UpstreamHealth> health = sources.Health();
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health[0].kind, "quotes");
    EXPECT_EQ(health[0].requests, 2u);
    EXPECT_EQ(health[0].dayLeft, 0);
    // Running out of the daily allowance isn't an upstream error, so it must not be reported as a
    // backoff.
    EXPECT_FALSE(health[0].backingOff);
}

// Three instances sharing a Redis server, asked for the same symbols at once, make
// the upstream calls of one; with Redis gone an instance works alone.
TEST(OnDemandShared, ThreeInstancesMakeTheUpstreamCallsOfOne) {
    kestrane::testing::RedisServer redis;
    ASSERT_TRUE(redis.Started()) << "redis-server (scripts/setup --tests) did not start";
    PriceBoard board;
    for (const char* symbol : {"IBM", "MSFT", "INTC", "ORCL"}) board.Set(symbol, 10, 9);
    Upstream upstream([&](const auto& request, auto& response) {
        response.set_content(board.Answer(request.get_param_value("s")), "text/csv");
    });
    UpstreamSpec spec = DelimitedSpec(upstream);
    // The sources hold plain pointers to the clients. This vector is declared first, so it is
    // destroyed last, and the unique_ptrs keep the clients' addresses fixed while the vector
    // grows.
    std::vector<std::unique_ptr<RedisClient>> clients;
    std::vector<std::unique_ptr<OnDemandSources>> instances;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RedisClient>(redis.Url()));
        instances.push_back(std::make_unique<OnDemandSources>(spec, std::nullopt, 8s, nullptr, clients.back().get()));
    }
    std::vector<std::thread> askers;
    // Sized before the threads start. Each thread writes to its own element and the results are
    // read after the joins, so no lock is needed.
    std::vector<std::vector<ItemState>> states(3);
    for (int i = 0; i < 3; ++i)
        askers.emplace_back([&, i] { states[i] = States(instances[i]->Resolve(Symbols({"IBM", "MSFT", "INTC"}))); });
    for (std::thread& asker : askers) asker.join();
    for (const auto& seen : states) EXPECT_EQ(seen, std::vector<ItemState>(3, ItemState::Fresh));
    EXPECT_EQ(upstream.Count(), 1u) << "one instance fetched, the others read its values";
    std::uint64_t shared = 0;
    for (auto& instance : instances) shared += instance->Quotes()->Statistics().shared;
    // The two instances that didn't fetch read three values each from Redis: 2 × 3 = 6.
    EXPECT_EQ(shared, 6u);

    redis.Stop();
    auto started = std::chrono::steady_clock::now();
    // ORCL hasn't been asked for before, so neither the instance's own cache nor Redis can hide a
    // failure: it must fetch alone, which brings the upstream's count to two.
    EXPECT_EQ(States(instances[1]->Resolve(Symbols({"ORCL"}))), std::vector<ItemState>{ItemState::Fresh});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "no waiting for a Redis that is gone";
    EXPECT_EQ(upstream.Count(), 2u);
}

TEST(RedisClient, ReadsWritesAndFailsFastWithoutAServer) {
    kestrane::testing::RedisServer redis;
    ASSERT_TRUE(redis.Started());
    RedisClient client(redis.Url());
    // The result has two layers: the outer optional says whether the server answered, the inner
    // one whether the key exists. Here the outer is filled and the inner is empty; after the
    // server stops, the outer one is empty.
    EXPECT_EQ(client.Get("k"), std::make_optional(std::optional<std::string>())) << "no such key";
    // Five bytes with CR, LF and a null among them. The length is given explicitly because the
    // literal would otherwise end at the null; the value must survive a protocol whose lines end
    // in CR LF.
    EXPECT_EQ(client.Set("k", std::string("v\r\n\0x", 5), 10s), true);
    EXPECT_EQ(client.Get("k"), std::optional<std::optional<std::string>>(std::string("v\r\n\0x", 5)));
    // With the last argument true the value is written just if the key is absent. A refusal is an
    // answer of false, not a failure, and after the delete the same call succeeds.
    EXPECT_EQ(client.Set("k", "other", 10s, true), false) << "NX: there already";
    EXPECT_TRUE(client.Delete("k"));
    EXPECT_EQ(client.Set("k", "other", 10s, true), true);

    for (const char* url : {"redis://", "http://x", "redis+unix://relative"}) EXPECT_FALSE(RedisClient::IsRedisUrl(url)) << url;
    EXPECT_TRUE(RedisClient::IsRedisUrl("redis://127.0.0.1:6390"));
    redis.Stop();
    EXPECT_EQ(client.Get("k"), std::nullopt);
    auto started = std::chrono::steady_clock::now();
    // A hundred calls in under two seconds leave less than 20 ms for each, so they can't all be
    // waiting for a connection attempt to time out.
    for (int i = 0; i < 100; ++i) client.Get("k");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "a server that is gone is not asked again at once";
}

TEST(OnDemandQuotes, ATooManyRequestsAnswerStopsRequestsForItsRetryAfter) {
    std::atomic<bool> limited = true;
    Upstream upstream([&](const auto&, auto& response) {
        if (limited) {
            response.status = 429;
            // A minute is far longer than the 200 ms first backoff in the specification, so no
            // further request is due while the test runs.
            response.set_header("Retry-After", "60");
            response.set_content("slow down", "text/plain");
        } else {
            response.set_content("Symbol,Close,Previous Close\nA,1,1\nB,2,2\n", "text/csv");
        }
    });
    OnDemandSources sources(DelimitedSpec(upstream), std::nullopt, 1s, nullptr);
    EXPECT_EQ(States(sources.Resolve(Symbols({"A"}))), std::vector<ItemState>{ItemState::Pending});
    // From here on the upstream would answer properly. B still comes back pending, which shows
    // that it isn't asked at all.
    limited = false;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(States(sources.Resolve(Symbols({"B"}))), std::vector<ItemState>{ItemState::Pending});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << "a request does not wait out a backoff";
    EXPECT_EQ(upstream.Count(), 1u);
}

TEST(OnDemandQuotes, ARequestWaitsNoLongerThanItsBoundAndTheFetchCompletesBehindIt) {
    std::atomic<bool> slow = true;
    Upstream upstream([&](const auto&, auto& response) {
        if (slow) std::this_thread::sleep_for(1500ms);
        response.set_content("Symbol,Close,Previous Close\nIBM,171.48,172.60\n", "text/csv");
    });
    // The wait of 200 ms is much shorter than the 1500 ms the upstream takes, so the request gives
    // up first while the fetch goes on.
    OnDemandSources sources(DelimitedSpec(upstream), std::nullopt, 200ms, nullptr);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(States(sources.Resolve(Symbols({"IBM"}))), std::vector<ItemState>{ItemState::Pending});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms) << "answered before the upstream";
    // This second request also waits out its 200 ms, on the same fetch.
    EXPECT_EQ(States(sources.Resolve(Symbols({"IBM"}))), std::vector<ItemState>{ItemState::Pending})
        << "the fetch under way is not sent again";
    // Applies to later requests alone; the one under way is already in its sleep. The pause below
    // is longer than that sleep, so the value has arrived by the end, and the count of one proves
    // that it came from the first fetch.
    slow = false;
    std::this_thread::sleep_for(1700ms);
    EXPECT_EQ(States(sources.Resolve(Symbols({"IBM"}))), std::vector<ItemState>{ItemState::Fresh});
    EXPECT_EQ(upstream.Count(), 1u);
}

TEST(OnDemandQuotes, ItemsNobodyAsksForAreForgotten) {
    Upstream upstream([&](const auto&, auto& response) {
        response.set_content("Symbol,Close,Previous Close\nIBM,171.48,172.60\n", "text/csv");
    });
    UpstreamSpec spec = DelimitedSpec(upstream);
    spec.forgetAfter = 200ms;
    OnDemandSources sources(spec, std::nullopt, 2s, nullptr);
    ResolvedItems items = sources.Resolve(Symbols({"IBM"}));
    EXPECT_EQ(sources.Quotes()->Statistics().items, 1u);
    // Forgetting happens in the background, so the count is polled, up to 50 times 50 ms or 2.5
    // seconds. Reading the statistics doesn't count as asking for the item, or it would never be
    // forgotten.
    for (int i = 0; i < 50 && sources.Quotes()->Statistics().items > 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sources.Quotes()->Statistics().items, 0u);
    ASSERT_NE(items.quotes[0].quote, nullptr);
    EXPECT_NEAR(items.quotes[0].quote->price, 171.48, 1e-9) << "a resolved quote lives on after its item is forgotten";
}

TEST(OnDemandQuotes, JsonUpstreamAnswersForMappedNames) {
    Upstream upstream([&](const auto&, auto& response) {
        response.set_content(R"({"data": [{"symbol": "^GSPC", "price": 4903.12, "previousClose": 4911.56},
                                          {"symbol": "IBM.US", "price": 171.48, "previousClose": 172.6}]})",
                             "application/json");
    });
    UpstreamSpec spec;
    spec.format = UpstreamFormat::Json;
    spec.url = upstream.Url("/quote?s={symbols}");
    spec.records = "/data";
    spec.fields = {"/symbol", "/price", "", "/previousClose", ""};
    // The suffix applies to IBM but not to the mapped index. The answer uses the upstream's names,
    // so the items are right just if both are translated back to the symbols asked for.
    spec.suffix = ".US";
    spec.symbolNames["^SPC"] = "^GSPC";
    OnDemandSources sources(spec, std::nullopt, 3s, nullptr);
    ResolvedItems items = sources.Resolve(Symbols({"^SPC", "IBM"}));
    EXPECT_EQ(upstream.Queries(), std::vector<std::string>{"^GSPC,IBM.US"});
    ASSERT_EQ(States(items), (std::vector<ItemState>{ItemState::Fresh, ItemState::Fresh}));
    EXPECT_EQ(items.quotes[0].quote->symbol, "^SPC");
    // 4903.12 less 4911.56 is -8.44; no change field is named, so it is worked out from the
    // previous close.
    EXPECT_NEAR(items.quotes[0].quote->change, -8.44, 1e-9);
}

TEST(OnDemandWeather, StationsOfTheTickersAirportsInOneRequest) {
    std::string reports = Fixture("upstream-metar.txt");
    Upstream upstream([&](const auto& request, auto& response) {
        std::string answer;
        std::stringstream lines(reports);
        std::string ids = request.get_param_value("s");
        for (std::string line; std::getline(lines, line);) {
            // A line starts with "METAR " and so has its four-letter station at offset 6. Just the
            // stations asked for are answered, as a real upstream would do.
            if (ids.find(line.substr(6, 4)) != std::string::npos) answer += line + "\n";
        }
        response.set_content(answer, "text/plain");
    });
    UpstreamSpec spec;
    spec.format = UpstreamFormat::Metar;
    spec.url = upstream.Url("/metar?s={stations}&format=raw");
    spec.fresh = 30min;
    OnDemandSources sources(std::nullopt, spec, 3s, nullptr);
    ContentSelection selection;
    selection.weather = true;
    // JFK and KJFK are the same station, and J1K has none, so five airports make three station ids
    // in the request. The answer still has a line for each airport under the name it was asked by.
    selection.airports = {"JFK", "LHR", "BZN", "J1K", "KJFK"};
    ContentSnapshot snapshot = Serving(sources);
    std::string answer = BuildAnswer(selection, snapshot);
    EXPECT_EQ(upstream.Queries(), std::vector<std::string>{"KJFK,EGLL,KBZN"});
    EXPECT_NE(answer.find("JFK:\x05" "2\x0B" "28 F, "), std::string::npos) << answer;
    EXPECT_NE(answer.find("LHR:\x05" "2\x0B" "48 F, Light rain"), std::string::npos);
    EXPECT_NE(answer.find("BZN:\x05" "2\x0Bnot available"), std::string::npos) << "no report for it upstream";
    EXPECT_NE(answer.find("J1K:\x05" "2\x0Bnot available"), std::string::npos) << "no station for it";
    EXPECT_NE(answer.find("KJFK:\x05" "2\x0B" "28 F, "), std::string::npos);
    // The fixture's report times are fixed and may be long past when the test runs. Asking again
    // at once must still be answered from the cache, because a fetch isn't repeated before the
    // recheck time.
    EXPECT_EQ(BuildAnswer(selection, snapshot), answer) << "the cached answer reads the same";
    EXPECT_EQ(upstream.Count(), 1u) << "reports are current for half an hour after their time, at least recheck";
}

// With one server thread, content requests that wait for their upstream wait side
// by side: the connection waits, no thread does.
TEST(OnDemandOverHttp, ARequestWaitingForItsUpstreamHoldsNoServerThread) {
    Upstream upstream([&](const auto&, auto& response) {
        // Longer than the 800 ms that a request waits, so the answers have to be sent before the
        // upstream replies and show n/a.
        std::this_thread::sleep_for(1500ms);
        response.set_content("Symbol,Close,Previous Close\n", "text/csv");
    });
    kestrane::testing::TempDir dir;
    ServiceConfig config;
    config.users = dir / "users.txt";
    ContentCache cache({}, 5s, PrepareHeadlines);
    cache.UseOnDemand(std::make_shared<OnDemandSources>(DelimitedSpec(upstream), std::nullopt, 800ms, nullptr));
    UserStore users(config.users);
    SessionCookies cookies(std::get<SessionKey>(LoadOrCreateSessionKey(dir / "state")));
    LoginLimiter limiter;
    LoginPool logins(users, limiter);
    std::ostringstream log;
    ServerLimits limits;
    // A single server thread is the point of the test: if a waiting request kept it, the four
    // clients would be served one after another.
    limits.threads = 1;
    HttpService service(config, cache, users, cookies, logins, log, limits);
    int port = service.Bind("127.0.0.1", 0).value_or(0);
    ASSERT_GT(port, 0);
    // Run doesn't return until Stop is called, so it gets a thread of its own. What the service
    // refers to is declared before it and outlives it.
    std::thread serving([&] { service.Run(); });

    auto started = std::chrono::steady_clock::now();
    std::atomic<int> waited_answers = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(10, 0);
            // Each client asks for a different symbol, S0 to S3, so none can profit from another's
            // cached item.
            auto result = client.Get(("/ktr/update?stocks=S" + std::to_string(i) + "&news=1,").c_str());
            if (result && result->status == 200 && result->body.find("\x0Bn/a") != std::string::npos) ++waited_answers;
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(waited_answers.load(), 4) << "each answered from the cache once its wait was up";
    // One after another the waits would take 4 × 800 = 3200 ms, over the limit; side by side they
    // take little more than 800 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms) << "four waits of 800 ms, side by side";
    // The service is stopped and its thread joined before the locals it uses go away; a thread
    // still joinable when destroyed would end the whole program.
    service.Stop();
    serving.join();
}

}  // namespace
}  // namespace kestrane::service
