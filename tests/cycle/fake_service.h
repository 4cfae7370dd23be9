// A content service's behaviour for loopback tests: answers per path, the order
// of the requests, and paths that hang until released.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kestrane::feed::testing {

// The service's answers per path, the order of the requests it got, and paths that
// hang until released (or for at most 20 s).
class FakeService {
public:
    void Answer(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(body);
    }
    void Stall(const std::string& path) {
        std::lock_guard lock(mutex_);
        stalled_.insert(path);
    }
    void Release() {
        std::lock_guard lock(mutex_);
        stalled_.clear();
        changed_.notify_all();
    }
    bool WaitForStalledRequest() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return stalledWaiting_ > 0; });
    }
    std::vector<std::string> Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        log_.clear();
    }

    void Handle(const std::string& path, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        log_.push_back(path);
        if (stalled_.count(path) != 0) {
            ++stalledWaiting_;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(20), [&] { return stalled_.count(path) == 0; });
            --stalledWaiting_;
        }
        const auto answer = answers_.find(path);
        if (answer == answers_.end()) {
            response.status = 404;
            return;
        }
        response.set_content(answer->second, "text/plain");
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> answers_;
    std::set<std::string> stalled_;
    int stalledWaiting_ = 0;
    std::vector<std::string> log_;
};

}  // namespace kestrane::feed::testing
