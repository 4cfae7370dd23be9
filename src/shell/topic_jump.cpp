// The next-topic jump over the LinkTable.
#include "kestrane/shell/topic_jump.h"

#include <algorithm>

namespace kestrane::shell {

// Finds the first entry beyond scrollOffset, then the next topic start, and stops 3 pixels short
// of the x before it.
int32_t TopicJumpOffset(const std::vector<display::LinkEntry>& entries, int32_t scrollOffset,
                        bool scrollForward) {
    const size_t count = entries.size();
    size_t current = 0;
    for (size_t k = 0; k < count; ++k) {
        if (int64_t(entries[k].x) > scrollOffset) {
            current = k;
            break;
        }
    }
    // Starting at 1 or more keeps entries[j - 1] valid. Forward from 0 with x values 100 and 250,
    // the second a topic start, gives 97.
    const size_t start = current + (scrollForward ? 1 : 2);
    for (size_t j = start; j < count; ++j) {
        if (entries[j].topicStart) return std::max<int32_t>(0, int32_t(entries[j - 1].x) - 3);
    }
    if (scrollForward || count == 0) return 0;
    return int32_t(entries[0].x);
}

}  // namespace kestrane::shell
