// Frame text hand-over and the scroll move.
#include "kestrane/display/ticker_frame.h"

#include <limits>

#include "kestrane/display/ticker_measure.h"

namespace kestrane::display {

// Prepares the text a frame shows and moves its scroll offset. The cycle is measured first, and
// the frame keeps the text and cycle width that come out of it, along with the links moved in.
std::shared_ptr<const TickerFrameText> MakeTickerFrameText(std::string cycle, LinkTable links,
                                                           const TextMetrics& metrics, int32_t screenWidth,
                                                           TextEncoding encoding) {
    MeasuredText measured = MeasureTickerText(std::move(cycle), metrics, screenWidth, encoding);
    auto frame = std::make_shared<TickerFrameText>();
    frame->text = std::move(measured.text);
    frame->cycleWidth = measured.cycleWidth;
    frame->links = std::move(links);
    frame->encoding = encoding;
    return frame;
}

int32_t MoveScrollOffset(int32_t offset, bool hold, bool forward, int32_t cycleWidth) {
    // 64 bits so that no offset a drag may leave behind can overflow.
    int64_t next = offset;
    if (!hold) next += forward ? 1 : -1;
    // Wraps by one cycle at most. With a cycle of 500, 500 moves forward to 1 and 0 moves back to
    // 499, while 1200 needs several steps to return.
    if (next > cycleWidth) next -= cycleWidth;
    if (next < 0) next += cycleWidth;
    if (next > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (next < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(next);
}

void ScrollState::Step(int32_t cycleWidth) {
    int32_t current = offset_.load();
    // A failed exchange reloads current, so the move is recomputed from an offset stored meanwhile
    // instead of overwriting it.
    while (!offset_.compare_exchange_weak(current, MoveScrollOffset(current, Hold(), Forward(), cycleWidth))) {
    }
}

}  // namespace kestrane::display
