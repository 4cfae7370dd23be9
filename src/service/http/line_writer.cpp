// Lines from many threads to one stream, in batches.
#include "kestrane/service/http/line_writer.h"

namespace kestrane::service {

void LineWriter::Write(std::string_view line) {
    std::unique_lock lock(mutex_);
    taken_.wait(lock, [this] { return pending_.size() < MaxPendingBytes; });
    pending_ += line;
    if (writing_) return;
    writing_ = true;
    std::string batch;
    while (!pending_.empty()) {
        batch.swap(pending_);
        pending_.clear();
        taken_.notify_all();
        lock.unlock();
        out_.write(batch.data(), static_cast<std::streamsize>(batch.size()));
        out_.flush();
        lock.lock();
    }
    writing_ = false;
}

}  // namespace kestrane::service
