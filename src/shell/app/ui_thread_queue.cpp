#include "ui_thread_queue.h"

namespace kestrane::shell {

void UiThreadQueue::Post(std::function<void()> call) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        wake = calls_.empty();
        calls_.push_back(std::move(call));
    }
    // One wake-up for the calls that come before the UI thread takes them.
    if (wake) QMetaObject::invokeMethod(this, "RunPosted", Qt::QueuedConnection);
}

void UiThreadQueue::RunPosted() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(mutex_);
        calls.swap(calls_);
    }
    for (std::function<void()>& call : calls) call();
}

}  // namespace kestrane::shell
