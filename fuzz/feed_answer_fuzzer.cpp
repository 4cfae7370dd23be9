// Fuzzes ParseFeedAnswer: any answer must stay within the output and link bounds.
// The first byte chooses the personal-page rules and how much output comes before;
// an answer with the UTF-8 mark is parsed as the feed step does, into UTF-8 output,
// which must then measure and lay out within the same bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_metrics.h"
#include "kestrane/display/text_layout.h"
#include "kestrane/display/ticker_text.h"
#include "kestrane/feed/feed_answer_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrane;
    if (size == 0) return 0;
    static const display::TextMetrics metrics = fuzz::VaryingMetrics();
    const uint8_t control = data[0];
    const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);

    feed::FeedBuffer out;
    out.Append(std::string(size_t(control >> 1) * 150, 's'));  // up to a near-full sponsor section
    display::LinkTable links;
    display::LinkRecorder recorder(&metrics, links);
    const display::TextEncoding encoding = feed::AnswerEncoding(answer);
    if (encoding == display::TextEncoding::Utf8) {
        out.ConvertToUtf8();
        recorder.SetEncoding(encoding);
    }
    feed::ParseFeedAnswer(answer, out, recorder, {(control & 1) != 0, (control & 2) != 0});
    if (encoding == display::TextEncoding::Utf8) {
        const display::TextLayout layout(out.Text(), metrics, false, encoding);
        for (const display::ShapedPiece& piece : layout.Shaped())
            if (piece.text.size() > display::MaxSegmentText + 1) std::abort();
    }

    if (out.Size() > feed::FeedBuffer::Limit - 1 || !out.Append('|')) std::abort();
    if (links.LinkCount() > display::LinkTable::Capacity) std::abort();
    for (size_t i = 1; i < links.LinkCount(); ++i)
        if (links[i].x < links[i - 1].x) std::abort();
    return 0;
}
