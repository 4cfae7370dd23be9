// Calls that other threads (the UpdateThread) hand to the UI thread, run there in
// the order they came. The calls wait in a queue of our own under a std::mutex, and
// the toolkit is only asked to wake the UI thread: so the hand-over of each call and
// of what it carries is one the thread checker can see (the toolkit's own locks are
// invisible to it).
#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

namespace kestrane::shell {

class UiThreadQueue final : public QObject {
    Q_OBJECT
public:
    explicit UiThreadQueue(QObject* parent) : QObject(parent) {}
    // From any thread: `call` runs soon on this object's thread, unless the object
    // is destroyed first.
    void Post(std::function<void()> call);

private:
    Q_INVOKABLE void RunPosted();

    std::mutex mutex_;
    std::vector<std::function<void()>> calls_;
};

}  // namespace kestrane::shell
