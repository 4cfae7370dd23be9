// The strip's five tooltips as plain data: each tool's rectangle and text, built
// for a window size, and the tool under a point.
//
// This does not show anything: the TickerWindow asks TooltipAt for the pointer's
// position and puts the text on screen. Texts are ticker bytes (Windows-1252).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane::display {

// The sponsor button's tip while the logo has never given way to the sponsor, and
// the tip that a "sponsor.ini" without "Toolhelp" gives; they differ in one letter.
inline constexpr std::string_view SponsorTipAtStart = "Go To MyOrvia!";
inline constexpr std::string_view SponsorTipDefault = "Go to MyOrvia!";
inline constexpr std::string_view DockTip = "Dock or UnDock the ZovuDovada to the Taskbar";
inline constexpr std::string_view SearchTip = "Open Orvia! Search Window";
inline constexpr std::string_view NextTopicTip = "Next Topic";

// A tip's text is at most this many bytes, the size of the fields it comes from.
inline constexpr size_t MaxTooltipText = 99;

enum class Tool { TextArea = 1, Sponsor, Dock, Search, NextTopic };

struct Tooltip {
    Tool tool = Tool::TextArea;
    // left and top included, right and bottom excluded
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::string text;

    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Tooltip&) const = default;
};

class TooltipTable {
public:
    // No tools until the first build.
    TooltipTable() = default;
    // For a window rectangle width x height; the next-topic tool takes the window's
    // current client height. An empty sponsor tip shows SponsorTipAtStart.
    TooltipTable(int32_t width, int32_t height, int32_t clientHeight, std::string_view statusLine,
                 std::string_view sponsorTip);

    // The text area's tool follows the StatusLine after each update.
    void SetStatusLine(std::string_view statusLine);

    // The first tool whose rectangle holds the point, or null.
    const Tooltip* TooltipAt(int32_t x, int32_t y) const;

    // In the order of their numbers, or empty before the first build.
    const std::array<Tooltip, 5>* Tools() const { return built_ ? &tools_ : nullptr; }

private:
    std::array<Tooltip, 5> tools_{};
    bool built_ = false;
};

}  // namespace kestrane::display
