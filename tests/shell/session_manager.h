// An X session manager for the tests: the session-management protocol (XSMP) over
// ICE, served with libSM as any session manager serves it, on a local socket only.
// It takes one client at a time and, when asked, saves the session (a checkpoint or
// the save before logout) and tells the client to end ("die").
//
// No session manager program can be driven here without its own desktop and
// dialogs, so the test serves the protocol itself; the ticker's side is Qt's own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::testing {

class SessionManager {
public:
    SessionManager();
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // The SESSION_MANAGER value for a client; empty when it could not listen.
    const std::string& Address() const { return address_; }

    // Polls until a client has registered.
    bool WaitForClient(std::chrono::milliseconds wait);
    // Asks the client to save (shutdown: before a logout) and waits for its answer;
    // true when it said it saved. After a checkpoint the save is declared complete.
    bool Save(bool shutdown, std::chrono::milliseconds wait);
    // Tells the client to end.
    void Die();

    struct Protocol;  // libSM's side, reached from its callbacks

private:
    void Loop();
    // Runs f on the manager's thread (libSM is not thread-safe) and waits for it.
    void OnLoop(std::function<void()> f);

    std::unique_ptr<Protocol> protocol_;
    std::string address_;
    std::mutex mutex_;
    std::vector<std::function<void()>> queued_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kestrane::testing
