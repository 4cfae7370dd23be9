// Log lines from many threads: each whole, in each thread's order, none lost, and a
// stalled stream holds back a bounded amount.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>
#include <vector>

#include "kestrane/service/http/line_writer.h"

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;

// The inner block closes before the output is read, so whatever the writer still holds must have
// reached the stream by the end of its destructor.
TEST(LineWriter, KeepsEveryLineWholeAndInOrderAcrossThreads) {
    std::ostringstream out;
    constexpr int Threads = 8, Lines = 2000;  // all of them fit the pending bound
    static_assert(Threads * Lines * 30 < LineWriter::MaxPendingBytes);
    {
        LineWriter writer(out);
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&writer, t] {
                for (int i = 0; i < Lines; ++i)
                    writer.Write("thread " + std::to_string(t) + " line " + std::to_string(i) + " end\n");
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    // A thread not met before starts at 0 here, so its first line must be number 0 and each later
    // one exactly one higher.
    std::map<int, int> next_of_thread;
    std::istringstream lines(out.str());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        int t = -1, i = -1;
        char end[4] = {};
        // All three conversions must succeed: a line broken into by another stops matching at the
        // literal text and yields fewer than 3. The width in %3s keeps the word within the four
        // bytes of the array.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %3s", &t, &i, end), 3) << line;
        ASSERT_STREQ(end, "end") << line;
        EXPECT_EQ(i, next_of_thread[t]++) << "thread " << t;
    }
    EXPECT_EQ(count, Threads * Lines);
}

// Waits for a condition with a deadline; false when it did not come.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds deadline = 10s) {
    auto until = std::chrono::steady_clock::now() + deadline;
    // The condition is tested before the clock, so it is tried at least once, even with a deadline
    // of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A stream whose writes wait until it is opened, as a full pipe would, or fail
// until it recovers, as a full disk or a closed pipe would.
class GatedBuffer : public std::streambuf {
public:
    enum class Mode { Stall, Fail, Take };
    explicit GatedBuffer(Mode mode) : mode_(mode) {}
    // Wakes a write that is stalled in xsputn, which then goes by the new mode.
    void Set(Mode mode) {
        std::lock_guard lock(mutex_);
        mode_ = mode;
        changed_.notify_all();
    }
    int Attempts() {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    std::string Text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        // Waiting releases the mutex; otherwise Set and Attempts would block behind a stalled
        // write and nothing could open the gate.
        std::unique_lock lock(mutex_);
        // Counted before the wait, so a test can see that a write has arrived while it is still
        // stalled.
        ++attempts_;
        changed_.wait(lock, [this] { return mode_ != Mode::Stall; });
        // Taking fewer bytes than offered is how a stream buffer reports failure; ostream::write
        // then sets badbit.
        if (mode_ == Mode::Fail) return 0;
        text_.append(bytes, static_cast<std::size_t>(count));
        return count;
    }
    // The buffer has no put area, so single characters come here. The lock is left to xsputn,
    // since the mutex is not recursive.
    int_type overflow(int_type c) override {
        char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Mode mode_;
    int attempts_ = 0;
    std::string text_;
};

TEST(LineWriter, AStalledStreamNeverHoldsUpAWriterAndDropsWhatFindsNoRoom) {
    GatedBuffer buffer(GatedBuffer::Mode::Stall);
    std::ostream out(&buffer);
    // Each line below is 1023 characters and a newline, 1024 bytes, so this many fill the bound.
    constexpr int Room = LineWriter::MaxPendingBytes / 1024;
    {
        LineWriter writer(out);
        const std::string line(1023, 'x');
        writer.Write("first\n");
        // Once this line is in the stream it no longer competes for room, which makes the exact
        // drop count below possible.
        ASSERT_TRUE(WaitFor([&] { return buffer.Attempts() == 1; })) << "the writer's thread waits in the stream";
        // Run on another thread, so that a Write that blocks shows up as a timeout instead of
        // hanging the test.
        auto writes = std::async(std::launch::async, [&] {
            for (int i = 0; i < 2 * Room; ++i) writer.Write(line + "\n");
        });
        bool returned = writes.wait_for(10s) == std::future_status::ready;
        // Opened before the assertion: a failed one leaves the block, where the future's
        // destructor waits for the writes and would hang on a stalled stream.
        buffer.Set(GatedBuffer::Mode::Take);
        ASSERT_TRUE(returned) << "Write never waits for the stream";
        // Twice as many lines as fit were written, so half are dropped. The total must hold
        // whether or not the report of the loss is already out.
        EXPECT_EQ(writer.Dropped(), static_cast<std::uint64_t>(Room)) << "what finds no room is dropped and counted";
    }
    std::string text = buffer.Text();
    EXPECT_TRUE(text.starts_with("first\n" + std::to_string(Room) + " log lines dropped")) << text.substr(0, 80);
    EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), Room * 1023) << "nothing that found room is lost";
}

TEST(LineWriter, WritingResumesAfterTheStreamFailedAndSaysWhatWasLost) {
    GatedBuffer buffer(GatedBuffer::Mode::Fail);
    std::ostream out(&buffer);
    {
        LineWriter writer(out);
        writer.Write("lost\n");
        // Waiting here makes sure the first line was refused by itself before the second is
        // written.
        ASSERT_TRUE(WaitFor([&] { return writer.Dropped() == 1; })) << "a refused line is counted";
        writer.Write("lost too\n");
        ASSERT_TRUE(WaitFor([&] { return writer.Dropped() == 2; })) << "the report of the loss is tried again";
        buffer.Set(GatedBuffer::Mode::Take);
        writer.Write("kept\n");
    }
    // Both losses appear in a single report, placed ahead of the line that was kept.
    EXPECT_EQ(buffer.Text(), "2 log lines dropped: the log could not be written\nkept\n");
}

}  // namespace
}  // namespace kestrane::service
