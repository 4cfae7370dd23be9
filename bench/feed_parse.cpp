// ParseFeedAnswer with AddLink on answers of 100, 200 and 400 headlines. At 400 the
// answer is the full 100000 bytes (long URLs, short headlines, so the whole text
// fits the output); the goal there is at most 5 ms, and the time linear in the
// number of headlines.
#include <benchmark/benchmark.h>

#include <string>

#include "kestrane/feed/feed_answer_parser.h"

namespace {

using namespace kestrane;

display::TextMetrics Metrics() {
    display::TextMetrics metrics;
    for (int b = 0; b < 256; ++b) {
        metrics.caption.advance[size_t(b)] = 5 + b % 5;  // about the widths of a 15-pixel cell
        metrics.body.advance[size_t(b)] = 6 + b % 6;
    }
    return metrics;
}

// Seven topics, headlines spread over them; each headline with a link.
std::string Answer(int headlines) {
    static constexpr const char* Topics[] = {"rt", "rw", "rb", "rp", "rc", "rs", "re"};
    const size_t perHeadline = 100000 / 400;
    std::string answer;
    for (int i = 0; i < headlines; ++i) {
        if (i % (headlines / 7 + 1) == 0) {
            answer += "\x0E";
            answer += Topics[(i / (headlines / 7 + 1)) % 7];
            answer += "\x05" "1" "\x0B" "Topic:" "\x05" "2";
        }
        const std::string headline = "\x0B" "Headline number " + std::to_string(i) + " here";
        std::string url = "\x0D" "news.example/story/" + std::to_string(i) + "/";
        url.append(perHeadline - headline.size() - url.size() - 1 - 16, 'p');
        answer += headline + url + "\n";
    }
    answer.resize(perHeadline * size_t(headlines), '\x03');  // bytes the grammar skips
    return answer;
}

void BM_ParseWithLinks(benchmark::State& state) {
    const int headlines = int(state.range(0));
    const std::string answer = Answer(headlines);
    const display::TextMetrics metrics = Metrics();
    size_t links = 0;
    for (auto _ : state) {
        feed::FeedBuffer out;
        display::LinkTable table;
        display::LinkRecorder recorder(&metrics, table);
        feed::ParseFeedAnswer(answer, out, recorder, {});
        benchmark::DoNotOptimize(out.Text().data());
        links = table.LinkCount();
    }
    state.counters["answer_bytes"] = double(answer.size());
    state.counters["links"] = double(links);
    state.SetComplexityN(headlines);
}
BENCHMARK(BM_ParseWithLinks)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
