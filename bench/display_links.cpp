// 400 AddLink calls over a 20000-byte output: the incremental recorder against a
// full measure of the output at every link.
#include <benchmark/benchmark.h>

#include <string>

#include "kestrane/display/link_table.h"
#include "kestrane/display/ticker_measure.h"

namespace {

using namespace kestrane::display;

TextMetrics PlainMetrics() {
    TextMetrics m;
    for (int b = 0; b < 256; ++b) {
        m.caption.advance[size_t(b)] = 6 + b % 3;
        m.body.advance[size_t(b)] = 7 + b % 4;
    }
    return m;
}

// Writes 20000 bytes as eight topics, `links` headlines shared out among them, each
// closed by a temporary "|" while `record` sees the output.
template <class Record>
void WriteOutput(int links, Record&& record) {
    std::string out;
    out.reserve(20100);
    const size_t headlineBytes = 20000 / size_t(links) - 5;
    for (int i = 0; i < links; ++i) {
        if (i % (links / 8) == 0) {
            if (i > 0) out += "|";
            out += "Topic:  |{";
        }
        out.append(headlineBytes, 'h');
        out += "  \x95  ";
        out.push_back('|');
        record(std::string_view(out), i % (links / 8) == 0);
        out.pop_back();
    }
}

void BM_AddLinkIncremental(benchmark::State& state) {
    const TextMetrics metrics = PlainMetrics();
    LinkTable table;
    LinkRecorder recorder(&metrics, table);
    for (auto _ : state) {
        recorder.BeginNewText();
        WriteOutput(int(state.range(0)), [&](std::string_view out, bool topicStart) {
            recorder.AddLink(out, "http://news.example/story", topicStart);
        });
        benchmark::DoNotOptimize(table.Entries().data());
    }
    state.counters["links"] = double(table.LinkCount());
}

void BM_AddLinkFullMeasure(benchmark::State& state) {
    const TextMetrics metrics = PlainMetrics();
    LinkTable table;
    for (auto _ : state) {
        table.Clear();
        WriteOutput(int(state.range(0)), [&](std::string_view out, bool topicStart) {
            table.Append(uint32_t(MeasureSegments(out, metrics).width), "http://news.example/story", topicStart);
        });
        benchmark::DoNotOptimize(table.Entries().data());
    }
}

BENCHMARK(BM_AddLinkIncremental)->Arg(100)->Arg(200)->Arg(400);
BENCHMARK(BM_AddLinkFullMeasure)->Arg(100)->Arg(200)->Arg(400);

}  // namespace

BENCHMARK_MAIN();
