// The LinkTable's bounds and the incremental measuring of AddLink.
#include "kestrane/display/link_table.h"

#include <algorithm>

#include "kestrane/display/text_pieces.h"
#include "kestrane/display/ticker_text.h"

namespace kestrane::display {

bool LinkTable::Append(uint32_t x, std::string_view url, bool topicStart) {
    if (entries_.size() >= Capacity) return false;
    std::string_view kept = url.size() > MaxUrlLength ? std::string_view{} : url;
    entries_.push_back(LinkEntry{x, std::string(kept), topicStart});
    return true;
}

LinkRecorder::LinkRecorder(const TextMetrics* metrics, LinkTable& table) : metrics_(metrics), table_(table) {}

void LinkRecorder::BeginNewText() {
    table_.Clear();
    ForgetMeasured();
}

void LinkRecorder::SetEncoding(TextEncoding encoding) {
    if (encoding == encoding_) return;
    encoding_ = encoding;
    ForgetMeasured();
}

void LinkRecorder::ForgetMeasured() {
    measuredUpTo_ = 0;
    segmentsMeasured_ = 0;
    widthSoFar_ = 0;
    openKnown_ = false;
}

// Width of the segment [begin, end), continuing from what an earlier call summed when
// it is the same growing segment.
int32_t LinkRecorder::Utf8OpenSegmentWidth(std::string_view text, size_t begin, size_t end) const {
    const Segment s = MakeSegment(text, segmentsMeasured_, begin, end, encoding_);
    return Utf8SegmentWidth(metrics_->ForSegment(segmentsMeasured_), s.visible);
}

int32_t LinkRecorder::OpenSegmentWidth(std::string_view text, size_t begin, size_t end) {
    if (encoding_ == TextEncoding::Utf8) return Utf8OpenSegmentWidth(text, begin, end);
    const FontMetrics& font = metrics_->ForSegment(segmentsMeasured_);
    // Nothing summed yet means the first byte, which may be a code, was not seen.
    bool resume = openKnown_ && openBegin_ == begin && openMeasuredTo_ > begin && openMeasuredTo_ <= end;
    size_t pos = begin;
    if (resume) {
        pos = openMeasuredTo_;
    } else {
        openKnown_ = true;
        openBegin_ = begin;
        openVisible_ = 0;
        openWidth_ = 0;
        if (pos < end && IsColorCode(text[pos])) ++pos;
    }
    for (; pos < end && openVisible_ < MaxSegmentText; ++pos, ++openVisible_) {
        openWidth_ += font.advance[static_cast<unsigned char>(text[pos])];
    }
    openMeasuredTo_ = end;
    return openWidth_ + font.advance[' '];
}

void LinkRecorder::AddLink(std::string_view text, std::string_view url, bool topicStart) {
    if (metrics_ == nullptr) return;
    // A text shorter than what was measured is not the same text: measure afresh.
    if (text.size() < measuredUpTo_) ForgetMeasured();
    if (openKnown_ && text.size() < openMeasuredTo_) openKnown_ = false;

    size_t lastBar = text.rfind('|');
    int64_t sum = widthSoFar_;
    if (lastBar != std::string_view::npos && lastBar >= measuredUpTo_) {
        for (size_t bar = text.find('|', measuredUpTo_); bar < lastBar; bar = text.find('|', measuredUpTo_)) {
            widthSoFar_ += OpenSegmentWidth(text, measuredUpTo_, bar);
            ++segmentsMeasured_;
            measuredUpTo_ = bar + 1;
            openKnown_ = false;
        }
        sum = widthSoFar_ + OpenSegmentWidth(text, measuredUpTo_, lastBar);
    }
    // A UTF-8 headline is shaped whole, so a segment measured further on may come out
    // narrower than it did so far (a run that took in a letter Windows-1252 lacks);
    // the table's x still never decreases, as the click walk needs.
    if (encoding_ == TextEncoding::Utf8 && !table_.Entries().empty())
        sum = std::max<int64_t>(sum, table_.Entries().back().x);
    table_.Append(static_cast<uint32_t>(sum), url, topicStart);
}

}  // namespace kestrane::display
