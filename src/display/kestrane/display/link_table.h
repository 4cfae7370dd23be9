// The LinkTable: where each clickable headline ends in the text cycle, and its URL.
//
// Entries are appended in text order, so their x never decreases. The table holds
// at most 400 entries and each URL at most 399 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

    // false (and nothing added) when the table is full. A longer URL is cut.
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
// segments already closed in an earlier call are not measured again, so a text with
// n links costs O(length), not O(n * length). The caller only ever appends to the
// output between calls, apart from bytes after its last "|".
class LinkRecorder {
public:
    // metrics null stands for a window that does not exist: nothing is recorded.
    LinkRecorder(const TextMetrics* metrics, LinkTable& table);

    void AddLink(std::string_view outputSoFar, std::string_view url, bool topicStart);

private:
    const TextMetrics* metrics_;
    LinkTable& table_;
    size_t measuredUpTo_ = 0;   // offset just after the last "|" already measured
    size_t segmentsMeasured_ = 0;
    uint32_t widthSoFar_ = 0;
};

}  // namespace kestrane::display
