// The docking rules on plain values: the size divisor, the side-edge judgement,
// the reserved room and where the TickerWindow goes over the icons.
#include <gtest/gtest.h>

#include "kestrane/platform/tray_dock.h"

namespace kestrane::platform {
namespace {

// Checks the arithmetic of docking on plain numbers, with no tray or window. The steps build on
// each other: SizeDivisor gives the share of the screen, so 1024 / 3 is the 341 pixels asked of
// RoomFromGrowth, and TickerOverIcons places the window over the icons that hold the room.
// PanelAtSideEdge separately judges whether a panel stands at the left or right edge.
TEST(DockRules, SizeDivisorIsTwoOrThree) {
    struct Case {
        int tickerSize;
        int divisor;
        const char* why;
    } cases[] = {
        {0, 3, "normal size: a third of the screen"},
        {1, 2, "large size: half of the screen"},
        {2, 3, "an unknown stored value counts as normal"},
        {3, 3, "3 - 3 would divide by zero"},
        {-1, 3, "a negative value counts as normal"},
        {1000, 3, "3 - 1000 would be negative"},
    };
    for (const Case& c : cases) EXPECT_EQ(SizeDivisor(c.tickerSize), c.divisor) << c.why;
}

TEST(DockRules, PanelAtSideEdge) {
    constexpr int W = 1024;
    constexpr int H = 768;
    // A strut lists left, right, top and bottom, and a nonzero one settles the answer. Without
    // one, or with all zeros, position and shape decide. In a corner the height counts: 44 pixels
    // at the bottom right is not yet a side panel, while 45 is.
    struct Case {
        DockRect panel;
        std::optional<PanelStrut> strut;
        bool side;
        const char* why;
    } cases[] = {
        {{0, 738, 1024, 30}, PanelStrut{0, 0, 0, 30}, false, "full-width bottom panel with strut"},
        {{0, 0, 1024, 30}, PanelStrut{0, 0, 30, 0}, false, "top panel with strut"},
        {{0, 0, 30, 768}, PanelStrut{30, 0, 0, 0}, true, "left strut"},
        {{994, 0, 30, 768}, PanelStrut{0, 30, 0, 0}, true, "right strut"},
        {{478, 738, 68, 30}, std::nullopt, false, "narrow centred bottom tray without strut"},
        {{0, 738, 300, 30}, std::nullopt, false, "bottom-left corner is still the bottom"},
        {{511, 738, 2, 30}, std::nullopt, false, "an empty tray at the bottom is taller than wide"},
        {{0, 383, 30, 2}, std::nullopt, true, "an empty tray at the left"},
        {{0, 0, 30, 768}, std::nullopt, true, "full-height left panel without strut"},
        {{0, 350, 30, 68}, std::nullopt, true, "tall panel at the left"},
        {{0, 370, 52, 30}, std::nullopt, true, "wide but at the left, away from top and bottom"},
        {{994, 370, 30, 30}, std::nullopt, true, "square, at the right edge only"},
        {{1022, 742, 2, 26}, std::nullopt, false, "an empty tray in the bottom-right corner is one icon high"},
        {{1000, 724, 24, 44}, std::nullopt, false, "two icons high in a corner still says nothing"},
        {{994, 723, 30, 45}, std::nullopt, true, "longer than two icons up the right edge, in the corner"},
        {{400, 300, 100, 30}, std::nullopt, false, "floating in the middle touches no edge"},
        {{0, 0, 30, 768}, PanelStrut{0, 0, 0, 0}, true, "an all-zero strut says nothing"},
        {{0, 0, 0, 0}, std::nullopt, false, "no geometry"},
    };
    for (const Case& c : cases) EXPECT_EQ(PanelAtSideEdge(c.panel, W, H, c.strut), c.side) << c.why;
}

TEST(DockRules, RoomFromGrowth) {
    // Icons 16 px each: 22 of them first reach 341, giving 352.
    TrayRoom room = RoomFromGrowth(352, 22, 341);
    // 352 / 22 gives 16 pixels an icon; 21 icons would reach only 336, short of 341. The reserved
    // width is 3 less than the growth.
    EXPECT_EQ(room.status, ReserveStatus::Reserved);
    EXPECT_EQ(room.IconWidth, 16);
    EXPECT_EQ(room.ReservedWidth, 349);

    // Icons that add no width mean the tray did not take them in, so no icon width is derived.
    EXPECT_EQ(RoomFromGrowth(0, 5, 341).status, ReserveStatus::NotEmbedded);
    EXPECT_EQ(RoomFromGrowth(0, 5, 341).IconWidth, 0);
    // Here 2 - 3 would be -1, which is raised to 0.
    EXPECT_EQ(RoomFromGrowth(2, 1, 341).ReservedWidth, 0) << "never negative";
    // The estimate is the height less 4, but at least 1.
    EXPECT_EQ(EstimatedIconGrowth(30), 26);
    EXPECT_EQ(EstimatedIconGrowth(2), 1) << "a squashed area still counts each icon";
}

TEST(DockRules, TickerSitsFlushRightOverTheIcons) {
    DockRect span{805, 4, 358, 22};
    DockRect r = TickerOverIcons(span, 355);
    // The right edges meet at 805 + 358 = 1163, and 1163 - 355 is 808, so the 3 spare pixels lie
    // on the left.
    EXPECT_EQ(r.x, 808);
    EXPECT_EQ(r.x + r.width, span.x + span.width) << "next to the clock side";
    EXPECT_EQ(r.y, 4);
    EXPECT_EQ(r.height, 22);
    EXPECT_EQ(TickerOverIcons(DockRect{10, 0, 50, 30}, 200).width, 50) << "never beyond the icons";
}

}  // namespace
}  // namespace kestrane::platform
