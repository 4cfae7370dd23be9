// Watching a file by its status: a rename over it (as editors and "feeds" write)
// changes its inode, a write its size or time.
#include "kestrane/service/config_watcher.h"

#include <sys/stat.h>

namespace kestrane::service {

ConfigWatcher::ConfigWatcher(std::filesystem::path file, std::chrono::milliseconds interval,
                             std::function<void()> changed)
    : file_(std::move(file)), interval_(interval), changed_(std::move(changed)), seen_(Look()),
      thread_([this] { Run(); }) {}

ConfigWatcher::~ConfigWatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

ConfigWatcher::Stamp ConfigWatcher::Look() const {
    struct stat status {};
    if (stat(file_.c_str(), &status) != 0) return {};
    return {true, static_cast<long long>(status.st_ino), static_cast<long long>(status.st_size),
            static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec};
}

void ConfigWatcher::Run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
        Stamp now = Look();
        if (now == seen_) continue;
        seen_ = now;
        lock.unlock();
        changed_();
        lock.lock();
    }
}

}  // namespace kestrane::service
