// Measuring a ticker text: the width of its segments, and the cycle width with the
// repetitions that keep the strip full when the text wraps.
//
// Pure: the metrics and the screen width are passed in, so the UpdateThread measures
// without touching fonts or windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kestrane/display/text_encoding.h"
#include "kestrane/display/text_metrics.h"

namespace kestrane::display {

// The TickerText field holds 49000 bytes with its terminator.
inline constexpr size_t MaxTickerText = 48999;
// A long text repeats only its start.
inline constexpr size_t RepetitionPrefix = 300;
// What stands for the two-space tail between the cycle's end and its next start.
inline constexpr int32_t CycleTailWidth = 8;

struct SegmentsWidth {
    int32_t width = 0;   // all segments, each with its trailing space, fonts alternating
    size_t count = 0;    // segments walked; the next one would be a caption when even
};

SegmentsWidth MeasureSegments(std::string_view text, const TextMetrics& metrics,
                              TextEncoding encoding = TextEncoding::Windows1252);

struct MeasuredText {
    std::string text;        // the cycle followed by its repetitions
    int32_t cycleWidth = 0;  // the segments of one cycle plus CycleTailWidth
};

// The cycle is cut to MaxTickerText bytes first; a repetition is appended only while
// the whole still fits MaxTickerText, so the result never exceeds it. In a UTF-8
// text the cuts fall between characters and the lengths the rule compares are
// counted in characters.
MeasuredText MeasureTickerText(std::string cycle, const TextMetrics& metrics, int32_t screenWidth,
                               TextEncoding encoding = TextEncoding::Windows1252);

}  // namespace kestrane::display
