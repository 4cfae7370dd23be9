// Scroll move and wrap, the frame text hand-over, and the prepared layout against a
// walk from the start of the text.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kestrane/display/text_layout.h"
#include "kestrane/display/ticker_frame.h"
#include "test_metrics.h"

namespace kestrane::display {
namespace {

using testing::UniformMetrics;

// An offset in range lies between 0 and the cycle width, both included. The wrap applies even
// while the scroll is held, since a drag can put the offset outside that range.
TEST(ScrollState, MoveAndWrap) {
    struct Case {
        const char* why;
        int32_t offset;
        bool hold, forward;
        int32_t expected;
    };
    const int32_t cycle = 100;
    // Forward from 100 would give 101, which wraps to 1; backward from 0 gives -1, which wraps to
    // 99. In the last case a step taken before the wrap would overflow, and the expected value
    // shows that one cycle is subtracted per call, not a remainder taken.
    const std::vector<Case> cases = {
        {"forward", 5, false, true, 6},
        {"forward reaches the cycle width", 99, false, true, 100},
        {"forward from the cycle width gives 1", 100, false, true, 1},
        {"backward", 5, false, false, 4},
        {"backward reaches 0", 1, false, false, 0},
        {"backward from 0 gives cycle - 1", 0, false, false, 99},
        {"held: no move", 5, true, true, 5},
        {"held: the cycle width itself stays", 100, true, false, 100},
        {"held: too far right still wraps", 130, true, true, 30},
        {"held: negative still wraps", -2, true, false, 98},
        {"no overflow at the top", INT32_MAX, false, true, INT32_MAX - 100 + 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MoveScrollOffset(c.offset, c.hold, c.forward, cycle), c.expected) << c.why;
    }
}

// The same rules through ScrollState, where each step starts from the stored result of the one
// before.
TEST(ScrollState, WrapSequenceBothWays) {
    ScrollState scroll;
    EXPECT_TRUE(scroll.Hold()) << "nothing moves before the first text";
    scroll.SetHold(false);
    scroll.SetOffset(8);
    std::vector<int32_t> seen;
    for (int i = 0; i < 3; ++i) {
        scroll.Step(10);
        seen.push_back(scroll.Offset());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{9, 10, 1}));
    // The direction changes at offset 1, so the next steps go to 0, then from 0 to 9, one below
    // the cycle width, then to 8.
    scroll.SetForward(false);
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        scroll.Step(10);
        seen.push_back(scroll.Offset());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 9, 8}));
}

TEST(TickerFrameSlot, ReadersSeeWholeSnapshots) {
    const TextMetrics metrics = UniformMetrics(1, 1);
    TickerFrameSlot slot;
    EXPECT_EQ(slot.Latest(), nullptr);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int n = 1; n <= 300; ++n) {
            LinkTable links;
            links.Append(uint32_t(n), "http://x/", false);
            // Text, width and link position all depend on n, so a reader that got parts of two
            // snapshots would find them disagreeing.
            slot.Publish(MakeTickerFrameText(std::string(size_t(n), 'a') + "|", std::move(links), metrics, 0));
        }
        done = true;
    });
    int checked = 0;
    // The second condition keeps the loop going until at least one frame is checked, even if the
    // writer has finished before the first read.
    while (!done || checked == 0) {
        if (auto frame = slot.Latest()) {
            // One cycle of n+1 bytes: width n + 1 + 8, one link at n.
            ASSERT_EQ(frame->cycleWidth, int32_t(frame->text.size()) + 8);
            ASSERT_EQ(frame->links[0].x + 1, frame->text.size());
            ++checked;
        }
    }
    writer.join();
    EXPECT_EQ(slot.Latest()->text.size(), 301u);
}

// Which segments a walk from the start of the text draws.
std::vector<int32_t> NaiveDrawnStarts(std::string_view text, const TextMetrics& m, int32_t origin, int32_t offset,
                                      int32_t width) {
    std::vector<int32_t> drawn;
    int32_t x = origin;
    bool stopped = false;
    ForEachSegment(text, [&](const Segment& s) {
        // A segment that starts exactly at the right edge still counts as drawn. The flag is
        // needed because returning from the callback does not end the walk.
        if (stopped || x - offset > width) {
            stopped = true;
            return;
        }
        int32_t cx = m.ForSegment(s.index).SegmentWidth(s.visible);
        // The >= also takes a segment that ends exactly at the left edge. The origin is taken off
        // again because the layout gives positions relative to the text.
        if (x + cx >= offset) drawn.push_back(x - origin);
        x += cx;
    });
    return drawn;
}

TEST(TextLayout, VisibleSegmentsMatchAWalkFromTheStart) {
    const TextMetrics m = UniformMetrics(4, 6);
    std::string text;
    // Bodies hold from 0 to 30 letters, so the walk meets segments with nothing but a colour code
    // as well as wide ones.
    for (int i = 0; i < 60; ++i) text += "S" + std::to_string(i) + "|+" + std::string(size_t(i % 7) * 5, 'q') + "|";
    text += "|||tail";
    const TextLayout layout(text, m, false);
    for (int32_t origin : {0, 11}) {
        // Starts left of the text, and the step of 7 moves the edges to varying places within the
        // segments.
        for (int32_t offset = -20; offset < 3000; offset += 7) {
            std::vector<int32_t> fast;
            for (const LayoutSegment& s : layout.Visible(origin, offset, 600)) fast.push_back(s.x);
            ASSERT_EQ(fast, NaiveDrawnStarts(text, m, origin, offset, 600)) << origin << " " << offset;
        }
    }
}

// "ab" and its space take three cells of 4 pixels, so the body starts at 12. Its "1" is a digit
// and 7 wide, which puts the closing space at 19. The "+" selects the colour and leaves no glyph.
TEST(TextLayout, GlyphsSitAtTheAdvanceSums) {
    const TextMetrics m = UniformMetrics(4, 6);
    const TextLayout layout("ab|+1|", m, true);
    ASSERT_EQ(layout.Segments().size(), 2u);
    const LayoutSegment& body = layout.Segments()[1];
    EXPECT_EQ(body.x, 3 * 4);
    EXPECT_EQ(body.width, 7 + 6);
    EXPECT_EQ(body.color, ColorSlot::QuoteUp);
    EXPECT_FALSE(body.caption);
    EXPECT_EQ(layout.GlyphBytes(), (std::vector<unsigned char>{'a', 'b', ' ', '1', ' '}));
    EXPECT_EQ(layout.GlyphX(), (std::vector<int32_t>{0, 4, 8, 12, 19}));
}

}  // namespace
}  // namespace kestrane::display
