// Headlines in a content answer: the cost of an answer over many stories, whose
// ticker text is prepared once per snapshot, and of that preparation itself.
#include <benchmark/benchmark.h>

#include <string>

#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/answers/content_query.h"
#include "kestrane/service/sources/content_cache.h"

namespace {

using namespace kestrane::service;

// Every topic holds as many stories as a snapshot keeps, with accents, entities and
// titles long enough to be cut, as feeds have them.
ContentSnapshot ManyStories() {
    ContentSnapshot snapshot;
    for (std::string_view topic : NewsTopics) {
        auto& stories = snapshot.storiesByTopic[std::string(topic)];
        for (std::size_t i = 0; i < MaxStoriesKeptPerTopic; ++i) {
            std::string n = std::to_string(i);
            std::string title = "Z\xC3\xBCrich caf\xC3\xA9 &amp; market \xE2\x80\x94 story " + n + " of the day";
            if (i % 3 == 0) title += " with " + std::string(120, 'w') + " more";
            stories.push_back({title, "https://news.example/" + std::string(topic) + "/" + n});
        }
    }
    return snapshot;
}

ContentSelection Selection(const char* query) {
    return std::get<ContentSelection>(ParseContentSelection(ParseQueryString(query)));
}

// utf8: the answer for a ticker that reads UTF-8, else the Windows-1252 one.
void AnswerFor(benchmark::State& state, const char* query, bool utf8 = false) {
    ContentSnapshot snapshot = ManyStories();
    PrepareHeadlines(snapshot);
    ContentSelection selection = Selection(query);
    selection.utf8 = utf8;
    for (auto _ : state) benchmark::DoNotOptimize(BuildAnswer(selection, snapshot));
}

// The ticker's first-run news: ten stories of three topics.
void BM_AnswerFirstRunNews(benchmark::State& state) { AnswerFor(state, "news=10,rt,rb,rc,"); }
BENCHMARK(BM_AnswerFirstRunNews);
void BM_AnswerFirstRunNewsUtf8(benchmark::State& state) { AnswerFor(state, "news=10,rt,rb,rc,", true); }
BENCHMARK(BM_AnswerFirstRunNewsUtf8);

// Every topic at the most stories: the answer's budget is shared out.
void BM_AnswerEveryTopicInFull(benchmark::State& state) { AnswerFor(state, "news=20,rt,rw,rb,rp,rc,rs,re"); }
BENCHMARK(BM_AnswerEveryTopicInFull);
void BM_AnswerEveryTopicInFullUtf8(benchmark::State& state) {
    AnswerFor(state, "news=20,rt,rw,rb,rp,rc,rs,re", true);
}
BENCHMARK(BM_AnswerEveryTopicInFullUtf8);

// Once per refresh: every story of every topic to answer bytes in both forms (with a
// copy of the stories).
void BM_PrepareHeadlines(benchmark::State& state) {
    const ContentSnapshot stories = ManyStories();
    for (auto _ : state) {
        ContentSnapshot snapshot = stories;
        PrepareHeadlines(snapshot);
        benchmark::DoNotOptimize(snapshot.headlinesByTopic);
    }
}
BENCHMARK(BM_PrepareHeadlines);

}  // namespace

BENCHMARK_MAIN();
