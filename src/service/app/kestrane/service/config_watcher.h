// ConfigWatcher: calls back when a configuration file changes (made, replaced,
// written or removed), checking every interval on a thread of its own, so that a
// running service takes the reader's feeds without a restart.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrane::service {

class ConfigWatcher {
public:
    ConfigWatcher(std::filesystem::path file, std::chrono::milliseconds interval, std::function<void()> changed);
    ~ConfigWatcher();
    ConfigWatcher(const ConfigWatcher&) = delete;
    ConfigWatcher& operator=(const ConfigWatcher&) = delete;

private:
    struct Stamp {
        bool exists = false;
        long long inode = 0;
        long long size = 0;
        long long modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp Look() const;
    void Run();

    std::filesystem::path file_;
    std::chrono::milliseconds interval_;
    std::function<void()> changed_;
    Stamp seen_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kestrane::service
