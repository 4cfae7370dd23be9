// Dialog units, CenterWindowOn's clamping, the swatch edges and the globe sequence.
#include <gtest/gtest.h>

#include "kestrane/prefs/dialog_geometry.h"
#include "kestrane/prefs/info_pages.h"

namespace kestrane::prefs {
namespace {

// Checks the dialog geometry against pixel values worked out by hand. Each test passes literal
// inputs to free functions and compares the returned positions, rectangles or pixel lists, so it
// needs no window or settings store. The tests share nothing and can run in any order. The one
// value carried from call to call is the globe's frame counter, which the caller owns and
// NextGlobeBitmap advances through its argument.
TEST(CenteredPosition, CentresThenKeepsTheWindowOnTheScreen) {
    struct Case {
        const char* why;
        int w, h;
        Rect reference;
        Point expected;
    };
    const int sw = 1024, sh = 768;
    const Case cases[] = {
        {"centred on the screen", 200, 100, {0, 0, 1024, 768}, {412, 334}},
        {"halving toward zero", 201, 101, {0, 0, 1024, 768}, {411, 333}},
        {"a negative half rounds toward zero", 300, 100, {0, 0, 101, 101}, {0, 0}},
        {"reference past the right edge", 200, 100, {900, 300, 400, 100}, {824, 300}},
        {"reference past the bottom", 200, 100, {0, 700, 200, 200}, {0, 668}},
        {"reference off the left edge", 200, 100, {-300, -300, 100, 100}, {0, 0}},
        {"wider than the screen: x = 0", 1500, 100, {0, 0, 1024, 768}, {0, 334}},
        {"taller than the screen: y = 0", 100, 900, {0, 0, 1024, 768}, {462, 0}},
    };
    // For the reference at 900, centring gives 900 + (400 - 200) / 2 = 1000, which is pulled back
    // to 1024 - 200 = 824. For the window 1500 wide that right-hand limit is 1024 - 1500 = -476,
    // so the limit at zero has to win over it.
    for (const Case& c : cases) {
        EXPECT_EQ(CenteredPosition(c.w, c.h, c.reference, sw, sh), c.expected) << c.why;
    }
}

TEST(DialogUnits, QuartersAndEighthsOfTheBaseUnits) {
    EXPECT_EQ(ToPixels({217, 129, 9, 8}, TemplateBaseUnits), (Rect{326, 210, 14, 13}));
    // 3 * 6 / 4 = 4.5 must give 5; rounding halves to even would give 4.
    EXPECT_EQ(ToPixels({1, 1, 3, 5}, {6, 12}), (Rect{2, 2, 5, 8})) << "halves round away from zero";
}

TEST(SwatchEdge, RaisedAndSunkenPixels) {
    // A 4 by 4 swatch: corners show which pen drew them.
    auto first = [](const std::vector<EdgePath>& paths, EdgePen pen) {
        // Later paths with the same pen are not compared. A missing pen gives an empty list, which
        // fails the comparison.
        for (const EdgePath& p : paths) {
            if (p.pen == pen) return EdgePixels(p);
        }
        return std::vector<Point>{};
    };
    std::vector<EdgePath> raised = SwatchEdge(0, 0, 4, 4, false);
    EXPECT_EQ(first(raised, EdgePen::Highlight),
              (std::vector<Point>{{0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}))
        << "the last point of each line is not drawn";
    // (0, 3) and (3, 0) are also in the highlight path, so drawing order settles those corners.
    EXPECT_EQ(first(raised, EdgePen::Black), (std::vector<Point>{{0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {3, 0}}));
    EXPECT_EQ(first(raised, EdgePen::Shadow), (std::vector<Point>{{1, 2}, {2, 2}, {2, 1}}));
    std::vector<EdgePath> sunken = SwatchEdge(0, 0, 4, 4, true);
    EXPECT_EQ(first(sunken, EdgePen::Black), (std::vector<Point>{{0, 3}, {0, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(first(sunken, EdgePen::Highlight), (std::vector<Point>{{1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}}));
    EXPECT_EQ(first(sunken, EdgePen::Shadow), (std::vector<Point>{{1, 2}, {1, 1}, {2, 1}}));
}

TEST(GlobeSequence, StartsAt142AndWrapsAfter150) {
    int frame = 0;  // as at program start
    std::vector<int> shown;
    // Ten pictures make a cycle, so the eleventh call shows 142 again.
    for (int i = 0; i < 11; ++i) shown.push_back(NextGlobeBitmap(frame));
    EXPECT_EQ(shown, (std::vector<int>{142, 143, 144, 145, 146, 147, 148, 149, 150, 141, 142}));
    int corrupt = 42;
    EXPECT_EQ(NextGlobeBitmap(corrupt), 141);
}

}  // namespace
}  // namespace kestrane::prefs
