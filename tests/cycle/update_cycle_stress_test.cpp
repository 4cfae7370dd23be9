// Refreshes, drags, scroll ticks, topic jumps and font changes all at once: run
// under ThreadSanitizer, this shows that the hand-over of a new text leaves no data
// race, and under any build that every frame a reader takes is whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cycle_fixture.h"
#include "kestrane/display/ticker_measure.h"

namespace kestrane::feed {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// A frame is whole when its width and links belong to its text (measured with no
// screen width, so the text is one cycle without repetitions).
bool Whole(const display::TickerFrameText& frame, const display::TextMetrics& a, const display::TextMetrics& b) {
    const int32_t widthA = display::MeasureSegments(frame.text, a).width + display::CycleTailWidth;
    const int32_t widthB = display::MeasureSegments(frame.text, b).width + display::CycleTailWidth;
    if (frame.cycleWidth != widthA && frame.cycleWidth != widthB) return false;
    for (const display::LinkEntry& link : frame.links.Entries())
        if (link.x > uint32_t(frame.cycleWidth)) return false;
    return true;
}

TEST(UpdateCycleStressTest, RefreshesDragsAndTopicJumpsTogether) {
    CycleRig rig;
    const display::TextMetrics narrow = CountingMetrics();
    display::TextMetrics wide = narrow;
    wide.caption.advance.fill(3);
    wide.body.advance.fill(5);

    std::atomic<bool> done{false};
    std::atomic<int> brokenFrames{0};
    std::atomic<long> framesRead{0};
    std::atomic<long> bytesRead{0};
    auto untilDone = [&](auto&& body) {
        return std::thread([&, body] {
            while (!done) body();
        });
    };
    std::vector<std::thread> ui;
    // The scroll timer: the latest snapshot, a step, the bytes it would draw.
    ui.push_back(untilDone([&] {
        if (const auto frame = rig.frame.Latest()) {
            rig.scroll.Step(frame->cycleWidth);
            long sum = 0;
            for (const char c : frame->text) sum += c;
            if (!Whole(*frame, narrow, wide)) ++brokenFrames;
            bytesRead += sum;
            ++framesRead;
        }
    }));
    // A drag: hold, move, release.
    ui.push_back(untilDone([&] {
        rig.scroll.SetHold(true);
        rig.scroll.SetOffset(rig.scroll.Offset() + 7);
        rig.scroll.SetHold(false);
    }));
    // A topic jump: the next link after the offset, read from one snapshot.
    ui.push_back(untilDone([&] {
        if (const auto frame = rig.frame.Latest()) {
            for (const display::LinkEntry& link : frame->links.Entries()) {
                if (link.x > uint32_t(rig.scroll.Offset()) && !link.url.empty()) {
                    rig.scroll.SetOffset(int32_t(link.x));
                    break;
                }
            }
        }
    }));

    int cycles = 0;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        if (i % 50 == 0) rig.metrics.Publish(std::make_shared<const display::TextMetrics>(i % 100 ? wide : narrow));
        if (i % 300 == 0) rig.feed.rebuildFromCache = true;  // a height change
        if (rig.cycle->StartUpdate({})) ++cycles;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(rig.WaitIdle());
    done = true;
    for (std::thread& t : ui) t.join();

    EXPECT_GE(cycles, 3);
    EXPECT_GT(framesRead.load(), 0);
    EXPECT_EQ(brokenFrames.load(), 0);
}

}  // namespace
}  // namespace kestrane::feed
