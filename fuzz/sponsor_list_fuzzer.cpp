// Fuzzes the sponsor list and its section, and the INI lookup of "sponsor.ini".
// Input: a caption up to the first line feed, then the list.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_metrics.h"
#include "kestrane/settings/ini_file.h"
#include "kestrane/feed/sponsor_content.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrane;
    static const display::TextMetrics metrics = fuzz::VaryingMetrics();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = std::min(input.find('\n'), input.size());
    const std::string_view caption = input.substr(0, std::min<size_t>(split, feed::SponsorCaption.maxLength));
    const std::string_view list = input.substr(std::min(split + 1, input.size()));

    for (const feed::SponsorItem& item : feed::ParseSponsorList(list))
        if (item.headline.find('|') != std::string_view::npos || item.url.find('\n') != std::string_view::npos)
            std::abort();

    feed::FeedBuffer out;
    display::LinkTable links;
    display::LinkRecorder recorder(&metrics, links);
    feed::WriteSponsorSection(caption, list, out, recorder);
    if (out.Size() > feed::FeedBuffer::Limit || out.Text().substr(out.Size() - 2) != "| ") std::abort();

    (void)settings::FindIniValue(input, "Sponsor", "news");
    return 0;
}
