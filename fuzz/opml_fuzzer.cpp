// Fuzzes the OPML reader: any bytes give nothing or feeds that each have a topic
// and a URL.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrane/service/sources/opml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrane::service;
    const auto feeds = ReadOpml(std::string_view(reinterpret_cast<const char*>(data), size), "rt");
    if (!feeds) return 0;
    for (const TopicFeed& feed : *feeds)
        if (TopicName(feed.topic).empty() || feed.url.empty()) std::abort();
    return 0;
}
