// The sponsor list and section.
#include "kestrane/feed/sponsor_content.h"

#include "kestrane/settings/ini_file.h"

namespace kestrane::feed {

std::string ReadSponsorKey(const std::filesystem::path& sponsorIni, const SponsorKey& key) {
    return settings::ReadIniText(sponsorIni, SponsorSectionName, key.name, key.defaultText,
                       key.maxLength);
}

// Cuts the list at its first zero byte, then pairs the text before each "|" with the text up to
// the line feed: "A|u1\nB|u2" gives A with u1 and B with u2.
std::vector<SponsorItem> ParseSponsorList(std::string_view list) {
    list = list.substr(0, list.find('\0'));
    std::vector<SponsorItem> items;
    size_t pos = 0;
    while (pos < list.size()) {
        const size_t bar = list.find('|', pos);
        if (bar == std::string_view::npos) break;  // lines without "|" at the end join nothing
        const size_t lineFeed = list.find('\n', bar + 1);
        const size_t urlEnd = lineFeed == std::string_view::npos ? list.size() : lineFeed;
        items.push_back({list.substr(pos, bar - pos), list.substr(bar + 1, urlEnd - bar - 1)});
        // After a last line without a line feed this is one past the end, which ends the loop.
        pos = urlEnd + 1;
    }
    return items;
}

bool WriteSponsorSection(std::string_view caption, std::string_view list, FeedBuffer& out,
                         display::LinkRecorder& links) {
    static constexpr std::string_view Closing = "| ";
    links.BeginNewText();
    bool topicStart = true;
    if (!caption.empty()) {
        const std::string head = "  " + std::string(caption) + " |}";
        // The closing bar's two bytes stay reserved; a caption that does not fit is dropped, and
        // the items are still tried.
        if (head.size() + Closing.size() <= out.Room()) out.Append(head);
    }
    for (const SponsorItem& item : ParseSponsorList(list)) {
        const std::string text = "  " + std::string(item.headline) + "  \x95";
        // A 10-byte headline needs 17 free bytes: 15 for the text, 2 for the closing bar. The
        // first item that does not fit ends the list, even if a later one is shorter.
        if (text.size() + Closing.size() > out.Room()) break;
        out.Append(text);
        out.WithClosingBar([&](std::string_view measured) { links.AddLink(measured, item.url, topicStart); });
        topicStart = false;
    }
    out.Append(Closing);
    // Still true when no item was written.
    return topicStart;
}

}  // namespace kestrane::feed
