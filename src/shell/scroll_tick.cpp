// Scroll tick and refresh timer numbers.
#include "kestrane/shell/scroll_tick.h"

#include <algorithm>

namespace kestrane::shell {

// Holds stored numbers to their ranges before multiplying, and counts down the pause that delays
// drawing.
int32_t StepsPerTick(int32_t tickerSpeed) { return 2 * std::clamp(tickerSpeed, 0, MaxTickerSpeed); }

bool ScrollTickDraws(int32_t& tickPause, bool textReady) {
    // The count runs even while the text is not ready.
    if (tickPause > 0) --tickPause;
    return textReady && tickPause == 0;
}

int32_t RefreshIntervalMs(int32_t refreshMinutes) {
    return std::clamp(refreshMinutes, 1, 35791) * 60000;
}

}  // namespace kestrane::shell
