// Quotes and weather for a content answer: the cost of an answer for 20 symbols and
// 5 airports with every item cached (from the configured files, as before on-demand
// upstreams, and from an on-demand upstream), and 1000 clients asking for 1000
// distinct symbols at once, counted at a local upstream.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/answers/content_query.h"
#include "kestrane/service/sources/on_demand_sources.h"

namespace {

using namespace kestrane::service;
using namespace std::chrono_literals;

constexpr const char* Symbols[] = {"IBM", "MSFT", "INTC", "AAPL", "GOOG", "AMZN", "ORCL", "CSCO", "NVDA", "TSLA",
                                   "META", "NFLX", "ADBE", "CRM",  "AMD",  "QCOM", "TXN",  "AVGO", "PYPL", "SAP"};
constexpr const char* Stations[] = {"KJFK", "KSFO", "KLAX", "KORD", "KATL"};
const std::string Query =
    "stocks=IBM,MSFT,INTC,AAPL,GOOG,AMZN,ORCL,CSCO,NVDA,TSLA,META,NFLX,ADBE,CRM,AMD,QCOM,TXN,AVGO,PYPL,SAP"
    "&weather=f,JFK,SFO,LAX,ORD,ATL&news=10,";

ContentSnapshot CachedSnapshot() {
    ContentSnapshot snapshot;
    double price = 100;
    for (const char* symbol : Symbols) snapshot.quotes[symbol] = {symbol, price += 7.25, price / 100 - 1, {}};
    for (const char* station : Stations)
        snapshot.weather[station] = {station, 12, Wind{270, 10, 15}, "Light rain", {}};
    return snapshot;
}

// A local upstream that answers every asked symbol and station, and counts.
class CountingUpstream {
public:
    CountingUpstream() {
        server_.Get("/q", [this](const httplib::Request& request, httplib::Response& response) {
            std::string text = "Symbol,Close,Previous Close\n";
            std::stringstream names(request.get_param_value("s"));
            std::lock_guard lock(mutex_);
            ++requests_;
            for (std::string name; std::getline(names, name, ',');) {
                ++asked_[name];
                text += name + ",101.25,100.00\n";
            }
            response.set_content(text, "text/csv");
        });
        server_.Get("/metar", [](const httplib::Request& request, httplib::Response& response) {
            std::string text;
            std::stringstream names(request.get_param_value("ids"));
            for (std::string name; std::getline(names, name, ',');)
                text += name + " 190251Z 27010G15KT 10SM -RA BKN040 12/07 A3012\n";
            response.set_content(text, "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~CountingUpstream() {
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::pair<std::size_t, int> NamesAndMostAskedOnce() {
        std::lock_guard lock(mutex_);
        int most = 0;
        for (const auto& [name, count] : asked_) most = std::max(most, count);
        return {asked_.size(), most};
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    int requests_ = 0;
    std::map<std::string, int> asked_;
};

UpstreamSpec QuoteSpec(const CountingUpstream& upstream, std::size_t batch, int per_minute) {
    UpstreamSpec spec;
    spec.url = upstream.Url("/q?s={symbols}");
    spec.fields.symbol = "Symbol";
    spec.fields.price = "Close";
    spec.fields.previousClose = "Previous Close";
    spec.batch = batch;
    spec.requestsPerMinute = per_minute;
    spec.fresh = std::chrono::hours(1);
    return spec;
}

void BM_CachedAnswerFromFiles(benchmark::State& state) {
    ContentSnapshot snapshot = CachedSnapshot();
    for (auto _ : state) {
        auto selection = std::get<ContentSelection>(ParseContentSelection(ParseQueryString(Query)));
        benchmark::DoNotOptimize(BuildAnswer(selection, snapshot));
    }
}
BENCHMARK(BM_CachedAnswerFromFiles);

// An on-demand source whose items are all fetched, made once for every repetition.
// The fetch goes through Resolve, not BuildAnswer, so that counting instructions
// inside BuildAnswer counts cached answers only.
struct FetchedOnDemand {
    FetchedOnDemand() : sources(QuoteSpec(upstream, 50, 60), WeatherSpec(upstream), 5s, nullptr) {
        snapshot.onDemand = &sources;
        sources.Resolve(std::get<ContentSelection>(ParseContentSelection(ParseQueryString(Query))));
    }
    static UpstreamSpec WeatherSpec(const CountingUpstream& upstream) {
        UpstreamSpec spec;
        spec.format = UpstreamFormat::Metar;
        spec.url = upstream.Url("/metar?ids={stations}");
        spec.fresh = spec.recheck = std::chrono::hours(1);
        return spec;
    }
    CountingUpstream upstream;
    OnDemandSources sources;
    ContentSnapshot snapshot;
};

// Instructions per cached answer: run under
//   valgrind --tool=callgrind --toggle-collect='*BuildAnswer*' bench_service_sources
//     --benchmark_filter=BM_CachedAnswerOnDemand --benchmark_min_time=0 --benchmark_repetitions=201
// (one answer per repetition), again with 401 repetitions, and divide the difference
// of the two totals by 200. The same works for BM_CachedAnswerFromFiles.
void BM_CachedAnswerOnDemand(benchmark::State& state) {
    static FetchedOnDemand fetched;
    int before = fetched.upstream.Requests();
    for (auto _ : state) {
        auto asked = std::get<ContentSelection>(ParseContentSelection(ParseQueryString(Query)));
        benchmark::DoNotOptimize(BuildAnswer(asked, fetched.snapshot));
    }
    state.counters["upstream_requests_while_timed"] = fetched.upstream.Requests() - before;
}
BENCHMARK(BM_CachedAnswerOnDemand);

// 1000 clients, each asking for a symbol of its own, all at once.
void BM_ThousandClientsAtOnce(benchmark::State& state) {
    const auto batch = static_cast<std::size_t>(state.range(0));
    const int per_minute = static_cast<int>(state.range(1));
    for (auto _ : state) {
        CountingUpstream upstream;
        OnDemandSources sources(QuoteSpec(upstream, batch, per_minute), std::nullopt, 2s, nullptr);
        std::atomic<int> answered_with_quote = 0;
        std::vector<std::thread> clients;
        for (int i = 0; i < 1000; ++i) {
            clients.emplace_back([&, i] {
                ContentSelection selection;
                selection.symbols = {"S" + std::to_string(i)};
                if (sources.Resolve(selection).quotes[0].state == ItemState::Fresh) ++answered_with_quote;
            });
        }
        for (std::thread& client : clients) client.join();
        auto [names, most] = upstream.NamesAndMostAskedOnce();
        state.counters["upstream_requests"] = upstream.Requests();
        state.counters["symbols_sent"] = static_cast<double>(names);
        state.counters["most_sends_of_one_symbol"] = most;
        state.counters["answered_with_quote"] = answered_with_quote.load();
    }
}
BENCHMARK(BM_ThousandClientsAtOnce)->Args({50, 600})->Args({50, 10})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
