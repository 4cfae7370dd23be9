// The LinkTable: where each clickable headline ends in the text cycle, and its URL.
//
// Entries are appended in text order, so their x never decreases. The table holds
// at most 400 entries; later ones are dropped. A URL longer than 399 characters is
// kept as an entry with an empty URL: a cut URL would open a wrong page, and a
// missing entry would make a click on that headline open the next one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/display/text_encoding.h"
#include "kestrane/display/text_metrics.h"

namespace kestrane::display {

struct LinkEntry {
    uint32_t x = 0;  // right edge of the headline's segment, from the start of segment 0
    std::string url;
    bool topicStart = false;
};

class LinkTable {
public:
    static constexpr size_t Capacity = 400;
    static constexpr size_t MaxUrlLength = 399;

    // false (and nothing added) when the table is full.
    bool Append(uint32_t x, std::string_view url, bool topicStart);
    void Clear() { entries_.clear(); }

    size_t LinkCount() const { return entries_.size(); }
    const std::vector<LinkEntry>& Entries() const { return entries_; }
    const LinkEntry& operator[](size_t i) const { return entries_[i]; }

private:
    std::vector<LinkEntry> entries_;
};

// AddLink: records one headline. The feed step calls it with its output so far,
// closed by a temporary "|" right after the headline. Measuring is incremental:
// no byte is summed twice, so a text with n links costs O(length), not
// O(n * length), and x is what a full measure of outputSoFar gives. Between calls the
// caller only appends to its output, except that it may take back the last "|" of the
// previous call (the temporary one) and write on from there. An output shorter than
// the part already measured is taken as a new text and measured afresh.
class LinkRecorder {
public:
    // metrics null stands for a window that does not exist: nothing is recorded.
    LinkRecorder(const TextMetrics* metrics, LinkTable& table);

    void AddLink(std::string_view outputSoFar, std::string_view url, bool topicStart);

    // A new text begins: empties the table and forgets what was measured.
    void BeginNewText();
    // The encoding of the output from now on. The caller converts what it wrote
    // before; what was measured of it keeps its widths, which a conversion from
    // Windows-1252 does not change, but its offsets do, so it is measured afresh.
    void SetEncoding(TextEncoding encoding);

private:
    int32_t OpenSegmentWidth(std::string_view text, size_t begin, size_t end);
    // A UTF-8 segment is shaped whole, so it is measured whole every time.
    int32_t Utf8OpenSegmentWidth(std::string_view text, size_t begin, size_t end) const;
    void ForgetMeasured();

    const TextMetrics* metrics_;
    LinkTable& table_;
    TextEncoding encoding_ = TextEncoding::Windows1252;
    // Segments closed by a "|" before the last one of a call never change again.
    size_t measuredUpTo_ = 0;   // offset just after the last such "|"
    size_t segmentsMeasured_ = 0;
    int32_t widthSoFar_ = 0;
    // The segment closed by the last "|" may grow: the caller removes that "|" and
    // writes on, so what was measured of it is kept and extended.
    bool openKnown_ = false;
    size_t openBegin_ = 0;       // where the growing segment starts
    size_t openMeasuredTo_ = 0;  // how far its bytes are summed
    size_t openVisible_ = 0;     // visible bytes summed, at most MaxSegmentText
    int32_t openWidth_ = 0;
};

}  // namespace kestrane::display
