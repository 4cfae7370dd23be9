// Fuzzes the RSS and Atom reader: any bytes give nothing or at most MaxStoriesPerFeed
// stories, each with a title and a link.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrane/service/sources/feed_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrane::service;
    const auto stories = ParseNewsFeed(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!stories) return 0;
    if (stories->size() > MaxStoriesPerFeed) std::abort();
    for (const Story& story : *stories)
        if (story.title.empty() || story.link.empty()) std::abort();
    return 0;
}
