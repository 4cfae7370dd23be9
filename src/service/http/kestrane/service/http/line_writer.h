// LineWriter: lines written to one stream from many threads, in the order they come,
// each whole, by a thread of its own.
//
// The service writes a log line per request, and a log is something another program
// reads: a reader that stops, a full disk or a closed pipe must never hold up a
// request. So Write only adds its line to what the writer's thread puts out next and
// returns at once. At most MaxPendingBytes wait; a line that finds no room is dropped
// and counted, as is every line of a batch the stream refused. The stream's error is
// then cleared and the next batch tried again, so writing resumes once the stream
// takes bytes again; the first line that gets through after a loss says how many
// lines were lost.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>
#include <thread>

namespace kestrane::service {

class LineWriter {
public:
    // Room for a burst of some thousands of lines while the stream is slow.
    static constexpr std::size_t MaxPendingBytes = 1024 * 1024;
    // How long the destructor waits for the stream to take the last lines.
    static constexpr std::chrono::seconds FinishTime{2};

    // out must outlive the writer, and also its thread when the destructor gave up
    // waiting for a stream that does not take bytes.
    explicit LineWriter(std::ostream& out);
    // Puts out what is waiting, for at most FinishTime.
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // line: with its line feed. Never waits for the stream.
    void Write(std::string_view line);
    // Waits until every line written so far is out (or lost), for at most bound;
    // whether it came to that.
    bool Flush(std::chrono::milliseconds bound);
    // Lines lost so far (no room, or refused by the stream).
    std::uint64_t Dropped() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace kestrane::service
