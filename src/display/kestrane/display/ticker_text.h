// The ticker text format: segments cut at "|", captions and bodies in turn, and the
// one-character colour codes that lead a segment.
//
// Every reader (renderer, measuring, link recording) walks the text through
// ForEachSegment, so all of them cut, skip codes and bound segments the same way.
// Colours here are slots, not values; TickerColors turns a slot into a colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrane/display/text_encoding.h"

namespace kestrane::display {

// The ten colour codes, in the order of the ColorSlot values they select.
inline constexpr std::string_view ColorCodes = "+-%{}~!@^?";

// A segment's text is held in a 5000-byte field with its trailing space and its
// terminator, so only its first 4998 characters are ever measured or drawn (in a
// UTF-8 text, characters, not bytes).
inline constexpr size_t MaxSegmentText = 4998;

// The twelve colours of the strip.
enum class ColorSlot : uint8_t {
    QuoteUp,                 // "+"
    QuoteDown,               // "-"
    QuoteNc,                 // "%"
    UsHeadlines,             // "{"
    WorldHeadlines,          // "}"
    BusinessHeadlines,       // "~"
    PoliticsHeadlines,       // "!"
    SportsHeadlines,         // "@"
    EntertainmentHeadlines,  // "^"
    TechnologyHeadlines,     // "?"
    Symbol,                  // segments without a code colour
    Background,
};
inline constexpr size_t ColorSlotCount = 12;

constexpr bool IsColorCode(char c) { return c != '\0' && ColorCodes.find(c) != std::string_view::npos; }

// The slot a code selects; Symbol for a character that is no code.
constexpr ColorSlot SlotForCode(char c) {
    size_t i = c == '\0' ? std::string_view::npos : ColorCodes.find(c);
    return i == std::string_view::npos ? ColorSlot::Symbol : ColorSlot(i);
}

struct Segment {
    size_t index = 0;          // 0, 1, 2 ... even = caption, odd = body
    size_t begin = 0;          // offset of the segment's first byte (its code, if any)
    char code = '\0';          // the colour code, or '\0'
    std::string_view visible;  // the text after the code, at most MaxSegmentText characters

    bool IsCaption() const { return index % 2 == 0; }
};

// The colour a segment is drawn in. Segment 0 never takes its code's colour; other
// captions take it only while "My Orvia!" is on.
constexpr ColorSlot SegmentColor(const Segment& s, bool useMyOrvia) {
    if (s.index == 0 || (s.IsCaption() && !useMyOrvia)) return ColorSlot::Symbol;
    return SlotForCode(s.code);
}

// The segment that starts at `begin` and is closed by the "|" at `bar`.
inline Segment MakeSegment(std::string_view text, size_t index, size_t begin, size_t bar,
                           TextEncoding encoding = TextEncoding::Windows1252) {
    Segment s;
    s.index = index;
    s.begin = begin;
    std::string_view body = text.substr(begin, bar - begin);
    if (!body.empty() && IsColorCode(body.front())) {
        s.code = body.front();
        body.remove_prefix(1);
    }
    s.visible = body.substr(0, CharacterPrefixBytes(body, encoding, MaxSegmentText));
    return s;
}

// Calls visit(const Segment&) for each segment of text in order. The bytes after the
// last "|" form no segment. Returns the number of segments.
template <class Visit>
size_t ForEachSegment(std::string_view text, TextEncoding encoding, Visit&& visit) {
    size_t index = 0;
    size_t begin = 0;
    for (size_t bar = text.find('|'); bar != std::string_view::npos; bar = text.find('|', begin)) {
        visit(MakeSegment(text, index, begin, bar, encoding));
        ++index;
        begin = bar + 1;
    }
    return index;
}

template <class Visit>
size_t ForEachSegment(std::string_view text, Visit&& visit) {
    return ForEachSegment(text, TextEncoding::Windows1252, visit);
}

// Status notices, complete texts of one caption and one body each.
namespace notices {
inline constexpr std::string_view Contacting = " Contacting Orvia!  |+ Getting your news selections  |  ";
inline constexpr std::string_view BadLogin = " Bad 'My Orvia!' Login  |! Check User ID & Password  |  ";
// While the content service cannot be reached and there is nothing else to show:
// "Cannot reach the content service ... retrying", a caption and a body as every notice.
inline constexpr std::string_view ServiceUnreachable = " Cannot reach the content service  |+... retrying  |  ";
inline constexpr std::string_view NoData = "  No Data Received from Orvia!  |! Please try again later...  |  ";
inline constexpr std::string_view UpdatingSoftwareBranded = " Updating Software  |{ Updating Software  |  ";
inline constexpr std::string_view UpdatingSoftware = " Updating Software  |} Updating Software  |  ";
inline constexpr std::string_view CannotUpdateReadOnlyFolder =
    " Newer Software Available  |! Cannot update a read-only folder: copy the new version to a writable one  |  ";

// The updating notice for the current "My Orvia! Only" (ServiceBranding) state.
constexpr std::string_view UpdatingSoftwareFor(bool serviceBranding) {
    return serviceBranding ? UpdatingSoftwareBranded : UpdatingSoftware;
}
}  // namespace notices

}  // namespace kestrane::display
