// Bounded appends to the feed step's output.
#include "kestrane/feed/feed_buffer.h"

#include <algorithm>

namespace kestrane::feed {

bool FeedBuffer::Append(std::string_view text) {
    const size_t fits = std::min(text.size(), Room());
    text_.append(text.substr(0, fits));
    return fits == text.size();
}

void FeedBuffer::Replace(std::string_view text) {
    text_.clear();
    Append(text);
}

}  // namespace kestrane::feed
