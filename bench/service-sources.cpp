// The cost of a content answer for 20 symbols and 5 airports, every item cached.
#include <benchmark/benchmark.h>

#include "kestrane/service/answer_builder.h"
#include "kestrane/service/content_query.h"

namespace {

using namespace kestrane::service;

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
    for (const char* station : Stations) snapshot.weather[station] = {station, 12, Wind{270, 10, 15}, "Light rain", {}};
    return snapshot;
}

void BM_CachedAnswer(benchmark::State& state) {
    ContentSnapshot snapshot = CachedSnapshot();
    for (auto _ : state) {
        auto selection = std::get<ContentSelection>(ParseContentSelection(ParseQueryString(Query)));
        benchmark::DoNotOptimize(BuildAnswer(selection, snapshot));
    }
}
BENCHMARK(BM_CachedAnswer);

}  // namespace

BENCHMARK_MAIN();
