// UpdateLink: the TickerWindow's UpdateCycle. It is made from the wiring that the
// composition root gives (HTTP helper, proxy, clock, shared state) and the window's
// call-outs, asks for a refresh with the request the live settings make, and stops
// the cycle at the end. It does not decide when to refresh: the window's timers,
// commands and the Preferences sheet do.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "kestrane/feed/update_cycle.h"
#include "kestrane/settings/live_settings.h"

namespace kestrane::shell {

// The update cycle as the composition root wires it: its configuration (the HTTP
// helper, the proxy, the clock) and the state it shares with the window.
struct UpdateCycleWiring {
    feed::UpdateCycleConfig config;
    feed::UpdateCycleShared shared;
    std::function<std::string()> standingNotices;  // what ends every text (standing_notices.h); may be empty
};

class UpdateLink {
public:
    UpdateLink(UpdateCycleWiring wiring, feed::UpdateCycleWindow window);

    // StartUpdate: one UpdateCycle, unless one runs or the thread has been ended.
    void StartUpdate(const settings::LiveSettings& live, int32_t screenWidth);
    // StartUpdate for a text measured again from the cached answers (a new height).
    void RemeasureFromCache(const settings::LiveSettings& live, int32_t screenWidth);
    // Stops a running UpdateCycle and waits at most `wait` for its thread; false
    // when the thread is still busy (blocked in a file system call, say), in which
    // case the cycle and everything it uses must be left alone.
    bool EndUpdateThread(std::chrono::milliseconds wait);

private:
    feed::FeedState& feed_;
    std::unique_ptr<feed::UpdateCycle> cycle_;
};

}  // namespace kestrane::shell
