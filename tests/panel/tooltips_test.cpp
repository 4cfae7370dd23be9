// The five tools' rectangles and texts, and which tool a point finds.
#include "kestrane/display/tooltips.h"

#include <gtest/gtest.h>

namespace kestrane::display {
namespace {

TEST(TooltipTable, RectanglesAndTextsForAWindow) {
    // The client is 21 high against a height of 20 for the rest, so a mix-up of the two shows in
    // the NextTopic rectangle. The empty sponsor text brings in the table's own wording.
    const TooltipTable table(600, 20, 21, "LAST UPDATED: today", "");
    ASSERT_NE(table.Tools(), nullptr);
    // The order matters as well as the contents: other tests reach the sponsor tool as at(1).
    const std::array<Tooltip, 5> expected = {{
        {Tool::TextArea, 10, 0, 525, 20, "LAST UPDATED: today"},
        {Tool::Sponsor, 535, 0, 600, 20, "Go To MyOrvia!"},
        {Tool::Dock, 525, 10, 533, 20, "Dock or UnDock the ZovuDovada to the Taskbar"},
        {Tool::Search, 525, 0, 533, 10, "Open Orvia! Search Window"},
        {Tool::NextTopic, 0, 0, 9, 21, "Next Topic"},  // the client's height, not the rectangle's
    }};
    EXPECT_EQ(*table.Tools(), expected);
}

TEST(TooltipTable, SponsorTextAndStatusLine) {
    // One letter's case separates this text from the fallback, which shows that a given text is
    // kept as it stands.
    EXPECT_EQ(TooltipTable(600, 20, 20, "", "Go to MyOrvia!").Tools()->at(1).text, "Go to MyOrvia!");
    EXPECT_EQ(TooltipTable(600, 20, 20, "", "Visit us").Tools()->at(1).text, "Visit us");

    TooltipTable table(600, 20, 20, "LAST UPDATED: then", "");
    table.SetStatusLine("LAST UPDATED: now");
    // The point (100, 5) lies in the text area, whose tooltip repeats the status line.
    // SetStatusLine must change the table in place, without building it again.
    EXPECT_EQ(table.TooltipAt(100, 5)->text, "LAST UPDATED: now");
    // Texts are bounded by the 100-byte fields they come from.
    table.SetStatusLine(std::string(150, 'x'));
    EXPECT_EQ(table.TooltipAt(100, 5)->text, std::string(MaxTooltipText, 'x'));
    EXPECT_EQ(TooltipTable(600, 20, 20, "", std::string(120, 'y')).Tools()->at(1).text.size(), MaxTooltipText);
}

TEST(TooltipTable, ToolUnderAPoint) {
    const TooltipTable table(600, 20, 20, "status", "");
    struct Case {
        int x, y;
        std::optional<Tool> tool;
    };
    // Left and top edges belong to a rectangle, right and bottom edges do not: x 524 is still text
    // area and x 525 is already Search or Dock. Those two share a column and part at y 10, so y 9
    // finds Search and y 10 finds Dock.
    const Case cases[] = {
        {0, 0, Tool::NextTopic},  {8, 19, Tool::NextTopic}, {9, 5, std::nullopt},  // no tool at x 9
        {10, 0, Tool::TextArea},  {524, 19, Tool::TextArea},
        {525, 9, Tool::Search},   {525, 10, Tool::Dock},    {532, 19, Tool::Dock},
        {533, 5, std::nullopt},   {534, 5, std::nullopt},                          // the gap before the sponsor
        {535, 0, Tool::Sponsor},  {599, 19, Tool::Sponsor},
        {600, 5, std::nullopt},   {100, 20, std::nullopt},  {-1, 5, std::nullopt},
    };
    for (const Case& c : cases) {
        const Tooltip* tip = table.TooltipAt(c.x, c.y);
        // A null pointer becomes an empty optional here, so "no tool" compares like any other
        // expected result.
        EXPECT_EQ(tip ? std::optional<Tool>(tip->tool) : std::nullopt, c.tool) << c.x << "," << c.y;
    }
    // A table built without a window has no tools, and a point inside the usual text area finds
    // nothing.
    EXPECT_EQ(TooltipTable().TooltipAt(100, 5), nullptr);
}

}  // namespace
}  // namespace kestrane::display
