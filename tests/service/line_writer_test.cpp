// Log lines from many threads: each whole, in each thread's order, none lost, and a
// stalled stream holds back a bounded amount.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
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

TEST(LineWriter, KeepsEveryLineWholeAndInOrderAcrossThreads) {
    std::ostringstream out;
    constexpr int Threads = 8, Lines = 2000;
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
    std::map<int, int> next_of_thread;
    std::istringstream lines(out.str());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        int t = -1, i = -1;
        char end[4] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %3s", &t, &i, end), 3) << line;
        ASSERT_STREQ(end, "end") << line;
        EXPECT_EQ(i, next_of_thread[t]++) << "thread " << t;
    }
    EXPECT_EQ(count, Threads * Lines);
}

// A stream whose writes wait until it is opened, as a full pipe would.
class StalledBuffer : public std::streambuf {
public:
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    std::size_t Written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

protected:
    std::streamsize xsputn(const char*, std::streamsize count) override {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
        written_ += static_cast<std::size_t>(count);
        return count;
    }
    int_type overflow(int_type c) override { return xsputn(nullptr, 1) == 1 ? c : traits_type::eof(); }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    std::size_t written_ = 0;
};

TEST(LineWriter, AStalledStreamHoldsBackABoundedAmount) {
    StalledBuffer buffer;
    std::ostream out(&buffer);
    LineWriter writer(out);
    const std::string line(1023, 'x');
    std::atomic<bool> first_returned = false;
    std::thread first([&] {
        writer.Write(line + "\n");  // this one waits in the stream
        first_returned = true;
    });
    std::this_thread::sleep_for(50ms);
    constexpr int More = 2 * LineWriter::MaxPendingBytes / 1024;
    std::atomic<int> returned = 0;
    std::thread more([&] {
        for (int i = 0; i < More; ++i) {
            writer.Write(line + "\n");
            ++returned;
        }
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(first_returned);
    EXPECT_EQ(returned.load(), static_cast<int>(LineWriter::MaxPendingBytes / 1024))
        << "lines are held back up to the bound, then Write waits";
    buffer.Open();
    first.join();
    more.join();
    EXPECT_EQ(buffer.Written(), (More + 1) * 1024u) << "nothing held back is lost";
}

}  // namespace
}  // namespace kestrane::service
