// Fuzzes the feed reader (RSS, Atom, JSON Feed) and the discovery of a page's feed:
// any bytes give nothing or at most MaxStoriesPerFeed stories, each with a title
// and a link, and a discovered feed is an absolute URL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kestrane/service/sources/feed_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrane::service;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string discovered = DiscoverFeedUrl(bytes, "https://site.example/a/");
    if (!discovered.empty() && discovered.find(':') == std::string::npos) std::abort();
    const auto feed = ParseNewsFeed(bytes, "https://feed.example/news/rss");
    if (!feed) return 0;
    if (feed->stories.size() > MaxStoriesPerFeed) std::abort();
    for (const Story& story : feed->stories)
        if (story.title.empty() || story.link.empty()) std::abort();
    return 0;
}
