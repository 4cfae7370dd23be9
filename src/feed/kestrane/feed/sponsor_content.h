// Sponsor content: the keys of "sponsor.ini", the sponsor list format and the
// sponsor section that leads the ticker text.
//
// The list is single-byte text: items of a headline, "|" and a URL up to the next
// line feed or the end. A line without "|" is joined, line feed included, to the
// next item's headline; a carriage return before a line feed stays in the URL.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/display/link_table.h"
#include "kestrane/feed/feed_buffer.h"

namespace kestrane::feed {

inline constexpr std::string_view SponsorSectionName = "Sponsor";

struct SponsorKey {
    std::string_view name;
    std::string_view defaultText;
    size_t maxLength;
};
inline constexpr SponsorKey SponsorNews{"news", "", 498};        // URL of the sponsor list
inline constexpr SponsorKey SponsorCaption{"Caption", "", 498};
inline constexpr SponsorKey SponsorImage{"Image", "", 99};
inline constexpr SponsorKey SponsorUrl{"URL", "", 99};
inline constexpr SponsorKey SponsorToolhelp{"Toolhelp", "Go to MyOrvia!", 99};

// The key from the "sponsor.ini" file at sponsorIni, read afresh at every call.
std::string ReadSponsorKey(const std::filesystem::path& sponsorIni, const SponsorKey& key);

struct SponsorItem {
    std::string_view headline;
    std::string_view url;
};

// The items of a list, which ends at its first zero byte.
std::vector<SponsorItem> ParseSponsorList(std::string_view list);

// Writes the section for caption and list at the end of out and records one link
// per headline, topic start on the first. Headlines are written whole: one that
// would not leave room for the section's closing "| " is dropped with the rest.
// Returns the topic start the section leaves for the content after it.
bool WriteSponsorSection(std::string_view caption, std::string_view list, FeedBuffer& out,
                         display::LinkRecorder& links);

}  // namespace kestrane::feed
