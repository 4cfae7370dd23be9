// Lines from many threads to one stream, by a writer thread that nothing waits for.
#include "kestrane/service/http/line_writer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kestrane::service {

// Shared with the writer's thread, which may outlive the writer (see the destructor).
struct LineWriter::Shared {
    std::ostream& out;
    std::mutex mutex;  // guards the fields below
    std::condition_variable changed;
    std::string pending;
    bool writing = false;  // a batch is with the stream
    bool finishing = false;
    bool finished = false;
    std::uint64_t lostUnreported = 0;
    std::atomic<std::uint64_t> dropped{0};

    explicit Shared(std::ostream& stream) : out(stream) {}

    void Drop(std::uint64_t lines) {
        dropped += lines;
        lostUnreported += lines;
    }

    // The batch, led by the count of lines lost since the last line got through.
    std::string TakeBatch() {
        std::string batch;
        if (lostUnreported > 0) batch = std::to_string(lostUnreported) + " log lines dropped: the log could not be written\n";
        batch += pending;
        pending.clear();
        return batch;
    }

    bool Put(const std::string& batch) {
        out.write(batch.data(), static_cast<std::streamsize>(batch.size()));
        out.flush();
        if (out) return true;
        out.clear();  // so that the next batch is tried
        return false;
    }

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !pending.empty() || finishing; });
            if (pending.empty()) break;
            std::uint64_t reported = lostUnreported;
            std::string batch = TakeBatch();
            writing = true;
            lock.unlock();
            bool written = Put(batch);
            lock.lock();
            writing = false;
            // A report that did not get through is made again, with the newer losses.
            if (written) lostUnreported -= reported;
            else Drop(static_cast<std::uint64_t>(std::count(batch.begin(), batch.end(), '\n')) - (reported ? 1 : 0));
            changed.notify_all();
        }
        finished = true;
        changed.notify_all();
    }
};

LineWriter::LineWriter(std::ostream& out)
    : shared_(std::make_shared<Shared>(out)), thread_([shared = shared_] { shared->Run(); }) {}

LineWriter::~LineWriter() {
    std::unique_lock lock(shared_->mutex);
    shared_->finishing = true;
    shared_->changed.notify_all();
    // A stream stalled for good must not hold up the end of the service; the thread
    // then keeps what it shares and ends when its write returns.
    bool finished = shared_->changed.wait_for(lock, FinishTime, [this] { return shared_->finished; });
    lock.unlock();
    if (finished) thread_.join();
    else thread_.detach();
}

void LineWriter::Write(std::string_view line) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->pending.size() + line.size() > MaxPendingBytes) {
        shared_->Drop(1);
        return;
    }
    shared_->pending += line;
    shared_->changed.notify_all();
}

bool LineWriter::Flush(std::chrono::milliseconds bound) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, bound, [this] { return shared_->pending.empty() && !shared_->writing; });
}

std::uint64_t LineWriter::Dropped() const { return shared_->dropped.load(); }

}  // namespace kestrane::service
