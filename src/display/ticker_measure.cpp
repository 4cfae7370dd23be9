// Segment widths, cycle width and the repetition rule.
#include "kestrane/display/ticker_measure.h"

#include "kestrane/display/text_pieces.h"
#include "kestrane/display/ticker_text.h"

namespace kestrane::display {

SegmentsWidth MeasureSegments(std::string_view text, const TextMetrics& metrics, TextEncoding encoding) {
    SegmentsWidth result;
    result.count = ForEachSegment(text, encoding, [&](const Segment& s) {
        result.width += SegmentWidth(metrics.ForSegment(s.index), s.visible, encoding);
    });
    return result;
}

MeasuredText MeasureTickerText(std::string cycle, const TextMetrics& metrics, int32_t screenWidth,
                               TextEncoding encoding) {
    if (cycle.size() > MaxTickerText) cycle.resize(CharacterBoundary(cycle, encoding, MaxTickerText));
    SegmentsWidth segments = MeasureSegments(cycle, metrics, encoding);

    MeasuredText result;
    result.cycleWidth = segments.width + CycleTailWidth;
    if (cycle.empty() || screenWidth <= 0) {
        result.text = std::move(cycle);
        return result;
    }

    // A long text repeats only its start, closed so that it ends in a segment.
    std::string unit;
    if (size_t(screenWidth / 5) < CharacterCount(cycle, encoding)) {
        unit = cycle.substr(0, CharacterPrefixBytes(cycle, encoding, RepetitionPrefix)) + "|";
    } else {
        unit = cycle;
    }

    // The whole text is measured raw, as one line, in the font the next segment would
    // take; each pass measures the text as it was before the append.
    const FontMetrics& font = metrics.ForSegment(segments.count);
    const int32_t unitWidth = TextWidth(font, unit, encoding);
    int32_t w = TextWidth(font, cycle, encoding);
    result.text = std::move(cycle);
    while (result.text.size() + unit.size() <= MaxTickerText) {
        result.text += unit;
        if (w == 0 || w >= screenWidth) break;
        w += unitWidth;
    }
    return result;
}

}  // namespace kestrane::display
