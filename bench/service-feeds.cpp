// The cost of fetching feeds as publishers expect: one refresh of 200 feeds that all
// answer 304 Not Modified at a local site (the CPU time of the refreshing thread,
// the site's own work not counted), and parsing a 1 MB RSS feed (bytes per second).
// Goals: a refresh at most 5% of one core-second (50 ms of CPU, the time shown);
// parsing at least 100 MB/s.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/sources/content_cache.h"
#include "kestrane/service/sources/feed_parser.h"

namespace {

using namespace kestrane::service;
using namespace std::chrono_literals;

std::string RssOfSize(std::size_t bytes) {
    std::string rss = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>Bench</title>";
    for (int i = 0; rss.size() < bytes; ++i) {
        std::string n = std::to_string(i);
        rss += "<item><title>Headline number " + n + " &amp; a few more words of it</title><link>https://b.example/" +
               n + "</link><guid>https://b.example/" + n + "</guid><pubDate>Thu, 31 Dec 2026 23:00:00 GMT</pubDate>"
               "<description>&lt;p&gt;A summary of the story, as feeds carry one, with &lt;b&gt;markup&lt;/b&gt;.&lt;/p&gt;"
               "</description></item>";
    }
    return rss + "</channel></rss>";
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_RefreshOf200FeedsAllNotModified(benchmark::State& state) {
    httplib::Server site;
    site.Get(R"(/feed/\d+)", [](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("If-None-Match") == "\"v\"") {
            response.status = 304;
            return;
        }
        response.set_header("ETag", "\"v\"");
        response.set_content("<rss><channel><item><title>T</title><link>https://b.example/</link></item></channel></rss>",
                             "application/rss+xml");
    });
    site.new_task_queue = [] { return new httplib::ThreadPool(8); };
    int port = site.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { site.listen_after_bind(); });
    std::vector<SourceSpec> sources;
    for (int i = 0; i < 200; ++i)
        sources.push_back({SourceKind::News, "rt", "http://127.0.0.1:" + std::to_string(port) + "/feed/" + std::to_string(i)});
    ContentCache cache(sources, 5s, PrepareHeadlines);
    cache.Refresh();  // the 200s that give the validators
    for (auto _ : state) {
        double before = ThreadCpuSeconds();
        cache.Refresh();
        state.SetIterationTime(ThreadCpuSeconds() - before);
    }
    site.stop();
    serving.join();
}
BENCHMARK(BM_RefreshOf200FeedsAllNotModified)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ParseA1MbRssFeed(benchmark::State& state) {
    const std::string rss = RssOfSize(1024 * 1024);
    for (auto _ : state) {
        auto feed = ParseNewsFeed(rss, "https://b.example/rss");
        benchmark::DoNotOptimize(feed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rss.size()));
}
BENCHMARK(BM_ParseA1MbRssFeed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
