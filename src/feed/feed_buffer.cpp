// Bounded appends to the feed step's output.
#include "kestrane/feed/feed_buffer.h"

#include <algorithm>
#include <optional>

namespace kestrane::feed {

bool FeedBuffer::Append(std::string_view text) {
    const size_t fits = display::CharacterBoundary(text, encoding_, Room());
    text_.append(text.substr(0, fits));
    return fits == text.size();
}

void FeedBuffer::Replace(std::string_view text) {
    text_.clear();
    Append(text);
}

void FeedBuffer::ConvertToUtf8() {
    if (encoding_ == display::TextEncoding::Utf8) return;
    const std::string converted = display::Windows1252ToUtf8(text_);
    text_.clear();
    encoding_ = display::TextEncoding::Utf8;
    Append(converted);
}

void FeedBuffer::NarrowWhenPossible() {
    if (encoding_ != display::TextEncoding::Utf8) return;
    if (std::optional<std::string> narrow = display::NarrowToWindows1252(text_)) {
        text_ = std::move(*narrow);
        encoding_ = display::TextEncoding::Windows1252;
    }
}

}  // namespace kestrane::feed
