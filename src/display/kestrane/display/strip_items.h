// The items of a ticker text as a reader meets them: each headline, quote, weather
// report, topic label and notice of one cycle, in order, with where it stands in the
// cycle and the words a screen reader says for it.
//
// Pure: the text, its LinkTable and the metrics it was measured with are passed in,
// so the list is made from a published frame text, on any thread, and tested on bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/display/ticker_frame.h"

namespace kestrane::display {

enum class StripItemKind : uint8_t {
    Headline,    // opens its link
    Quote,       // symbol and quote
    Weather,     // station and report
    TopicLabel,  // the caption before a topic's headlines (the sponsor's too)
    Text,        // anything else: a notice, a caption and body of no known kind
};

inline constexpr size_t NoLink = size_t(-1);

struct StripItem {
    StripItemKind kind = StripItemKind::Text;
    std::string name;         // in the frame's encoding, as said: "MSFT 95.50, up 0.25"
    std::string description;  // a headline's topic
    int32_t begin = 0;        // the item's first column in the cycle
    int32_t end = 0;          // just after its last column
    size_t link = NoLink;     // a headline's LinkTable entry
    TextEncoding encoding = TextEncoding::Windows1252;  // of name and description: the frame's
};

// The items of the frame's first cycle. A text the metrics do not fit (other fonts)
// gives items at the wrong columns but never out of the cycle.
std::vector<StripItem> StripItems(const TickerFrameText& frame, const TextMetrics& metrics);

// "MSFT", "95.50 +0.25" -> "MSFT 95.50, up 0.25"; "-" "down", an unchanged quote
// (code "%" with a zero change) "unchanged"; any other body is said as it stands.
std::string SpokenQuote(std::string_view symbol, std::string_view quote);
// "JFK", "41 F, overcast" -> "JFK 41 degrees, overcast".
std::string SpokenWeather(std::string_view station, std::string_view report);

// Whether any column of the item lies in [offset, offset + areaWidth) of the strip,
// which repeats the cycle of cycleWidth columns.
bool ItemShowing(const StripItem& item, int32_t offset, int32_t areaWidth, int32_t cycleWidth);

// The offset that brings the item to the left of the text area, as a topic jump does.
int32_t OffsetShowing(const StripItem& item, int32_t cycleWidth);

}  // namespace kestrane::display
