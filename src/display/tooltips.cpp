// The five tools' rectangles and texts.
#include "kestrane/display/tooltips.h"

namespace kestrane::display {

namespace {

// Cuts at MaxTooltipText bytes; shorter text is copied whole.
std::string Bounded(std::string_view text) { return std::string(text.substr(0, MaxTooltipText)); }

}  // namespace

// All edges hang on the right border: at width 800 the text area runs from x 10 to 725, the dock
// and search tools share 725 to 733, split at half the height, and the sponsor takes 735 to 800.
// Only the next-topic strip uses clientHeight.
TooltipTable::TooltipTable(int32_t width, int32_t height, int32_t clientHeight, std::string_view statusLine,
                           std::string_view sponsorTip)
    : built_(true) {
    const int32_t w = width, h = height;
    const std::string_view sponsorText = sponsorTip.empty() ? SponsorTipAtStart : sponsorTip;
    tools_ = {{
        {Tool::TextArea, 10, 0, w - 75, h, Bounded(statusLine)},
        {Tool::Sponsor, w - 65, 0, w, h, Bounded(sponsorText)},
        {Tool::Dock, w - 75, h / 2, w - 67, h, std::string(DockTip)},
        {Tool::Search, w - 75, 0, w - 67, h / 2, std::string(SearchTip)},
        {Tool::NextTopic, 0, 0, 9, clientHeight, std::string(NextTopicTip)},
    }};
}

// Index 0 is the text area, so that entry must stay first in the constructor's list.
void TooltipTable::SetStatusLine(std::string_view statusLine) { tools_[0].text = Bounded(statusLine); }

const Tooltip* TooltipTable::TooltipAt(int32_t x, int32_t y) const {
    if (!built_) return nullptr;
    // The first match wins, so table order settles any overlap. The returned pointer refers into
    // this table and must not outlive it.
    for (const Tooltip& tip : tools_) {
        if (tip.Contains(x, y)) return &tip;
    }
    return nullptr;
}

}  // namespace kestrane::display
