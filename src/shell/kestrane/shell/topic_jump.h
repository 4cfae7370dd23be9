// The topic jump of the next-topic button: the ScrollOffset that brings the first
// headline of the next topic to the start of the text area, wrapping to the cycle's
// start after the last topic.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrane/display/link_table.h"

namespace kestrane::shell {

// Ticks that the text stands still after a jump (it moves again on the 9th).
inline constexpr int32_t TopicJumpPause = 9;

// entries: the LinkTable's entries in order. An empty table gives 0. The result is
// never below 0 (a first headline narrower than the 3-pixel lead starts at 0).
int32_t TopicJumpOffset(const std::vector<display::LinkEntry>& entries, int32_t scrollOffset,
                        bool scrollForward);

}  // namespace kestrane::shell
