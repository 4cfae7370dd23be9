// FeedState: the flags the feed step shares with the update cycle and the UI thread.
// One object, owned by the application and passed by reference; atomics because
// the UI thread sets some of them while the UpdateThread reads and clears them.
#pragma once

#include <atomic>

namespace kestrane::feed {

struct FeedState {
    // Build the text from "News.Dat" and "Sponsor.Dat" instead of downloading.
    std::atomic<bool> rebuildFromCache{false};
    // The current cycle is the first of the run.
    std::atomic<bool> firstCycle{true};
    // The user id or password changed: log in again before the next content request.
    std::atomic<bool> loginChanged{false};
    // A "Please restart" answer has had its one repeated login and request this run.
    std::atomic<bool> restartRetried{false};
};

}  // namespace kestrane::feed
