// FeedBuffer: the ticker text that one pass of the feed step writes, with a hard
// size limit.
//
// The text may never grow past Limit bytes, so the update cycle always has room for
// its two-space tail and terminating zero. Writers append; what does not fit is cut
// (between characters in a UTF-8 text) and the write reports it, so a writer can
// stop at the first cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kestrane/display/text_encoding.h"

namespace kestrane::feed {

class FeedBuffer {
public:
    static constexpr size_t BufferSize = 20000;
    static constexpr size_t CallerReserve = 3;  // the cycle's two spaces and zero
    static constexpr size_t Limit = BufferSize - CallerReserve;

    // Appends what fits; false when anything was cut.
    bool Append(std::string_view text);
    bool Append(char c) { return Append(std::string_view(&c, 1)); }
    // Status notices replace whatever was written before them.
    void Replace(std::string_view text);
    // Clears the text; it is Windows-1252 again until told otherwise.
    void Clear() {
        text_.clear();
        encoding_ = display::TextEncoding::Windows1252;
    }
    // From now on the text is UTF-8; what was written before is converted, and cut
    // when it no longer fits.
    void ConvertToUtf8();
    // Back to Windows-1252 when the code page holds every character of the text.
    void NarrowWhenPossible();
    display::TextEncoding Encoding() const { return encoding_; }

    // Lets measure() see the text closed by a "|" that is not part of it, so a
    // headline can be measured as far as it is written.
    template <class Measure>
    void WithClosingBar(Measure&& measure) {
        text_.push_back('|');
        measure(std::string_view(text_));
        text_.pop_back();
    }

    std::string_view Text() const { return text_; }
    size_t Size() const { return text_.size(); }
    size_t Room() const { return Limit - text_.size(); }

private:
    std::string text_;
    display::TextEncoding encoding_ = display::TextEncoding::Windows1252;
};

}  // namespace kestrane::feed
