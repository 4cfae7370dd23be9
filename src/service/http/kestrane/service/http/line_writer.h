// LineWriter: lines written to one stream from many threads, in the order they come,
// each whole.
//
// The service writes a log line per request. A line that comes while another thread
// is writing is added to what that thread writes next, so the server threads neither
// queue for the stream nor pay a write each. Every Write has returned only once its
// line is out or another Write still running will put it out: when the writing
// threads have ended, every line is written. A stream that stalls holds back at most
// MaxPendingBytes; Write then waits for it, as a direct write would.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace kestrane::service {

class LineWriter {
public:
    static constexpr std::size_t MaxPendingBytes = 64 * 1024;

    // out must outlive the writer.
    explicit LineWriter(std::ostream& out) : out_(out) {}

    // line: with its line feed.
    void Write(std::string_view line);

private:
    std::ostream& out_;
    std::mutex mutex_;
    std::condition_variable taken_;  // the pending lines went to the stream's writer
    std::string pending_;
    bool writing_ = false;
};

}  // namespace kestrane::service
