// UpdateCycle: one refresh of the ticker's content on a thread of its own, the
// UpdateThread, and StartUpdate, which asks for one.
//
// A cycle opens an HTTP session, lets the feed step write a new text, measures it
// and publishes it to the UI thread as one finished TickerFrameText, then records the
// time in the StatusLine. The first cycle of a run shows the cached content first and
// checks for a program update. It does not draw, and touches no window: everything
// the window must do is a call-out, which the window's wiring hands to the UI thread.
//
// Threads: StartUpdate and the destructor run on the UI thread; the cycle runs on the
// UpdateThread and holds UpdateLock for its whole length. The UI thread never takes
// that lock; it reads only atomics and the published snapshot.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "kestrane/build_settings.h"
#include "kestrane/display/ticker_frame.h"
#include "kestrane/feed/feed_request.h"
#include "kestrane/feed/feed_state.h"
#include "kestrane/feed/feed_text.h"
#include "kestrane/feed/program_update.h"
#include "kestrane/platform/http.h"
#include "kestrane/platform/priority.h"
#include "kestrane/settings/settings_store.h"

namespace kestrane::feed {

inline constexpr std::string_view StatusLinePrefix = "LAST UPDATED: ";
// The StatusLine field holds 100 bytes with its terminator.
inline constexpr size_t MaxStatusLine = 99;

// The moment of an update as the system locale writes it, in ticker bytes
// (Windows-1252): the long date and the time without seconds.
struct UpdateTimeText {
    std::string longDate;
    std::string time;
};

// "LAST UPDATED: " + date + two spaces + time. Each part gets the room the parts
// before it left in MaxStatusLine bytes; what does not fit is cut.
std::string MakeStatusLine(const UpdateTimeText& when);

// What StartUpdate hands the cycle, taken on the UI thread in one step: the cycle
// never reads the UI thread's live settings while they may change.
struct UpdateRequest {
    FeedRequestSettings settings;
    int32_t screenWidth = 0;  // the repetitions fill this width
};

// The state the cycle shares with the UI thread, owned by the application.
struct UpdateCycleShared {
    FeedState& feed;  // RebuildFromCache, FirstCycle and the login flags
    ProgramUpdateState& programUpdate;
    std::atomic<bool>& fetchInProgress;  // also greys "Update Now"
    std::atomic<bool>& textReady;        // the window draws and scrolls only once it is set
    display::ScrollState& scroll;
    display::TickerFrameSlot& frame;
    // The metrics of the current fonts. A cycle measures each text with the metrics
    // it finds when that text begins, so its links and width agree. None: no text is
    // published, as there is no window to show it.
    const display::TextMetricsSlot& metrics;
};

// The window's part. Each call-out may be called on the UpdateThread and must not
// wait for the UI thread; each may be empty.
struct UpdateCycleWindow {
    std::function<void()> repaint;  // a new frame text is in the slot
    // The StatusLine changed (after it was stored): the HostBar and tooltip 1 show it.
    std::function<void(const std::string& statusLine)> showStatusLine;
    // Closes the TickerWindow, ending the program: when no HTTP session can be
    // opened (NetDead), and when the program update has started its updater.
    std::function<void()> close;
    // Starts the program update's updater on a thread of normal priority, which the
    // updater and the new ticker inherit (this thread runs idle for good); true when
    // it runs. Empty: started from the UpdateThread.
    std::function<bool(const std::filesystem::path& updater)> startUpdater;
    // The content service could not be reached and the strip has nothing else to
    // show: the window asks for another cycle after this delay.
    std::function<void(std::chrono::seconds delay)> retryAfter;
};

// How long after the n-th unreachable cycle in a row (n from 1) a strip with nothing
// to show tries again: 10 s, 30 s, 1, 2 and 5 minutes; after that only the refresh
// interval does (nullopt).
std::optional<std::chrono::seconds> UnreachableRetryDelay(size_t failuresInARow);

using HttpSessionOpener = std::function<std::unique_ptr<platform::HttpSession>(platform::HttpSessionOptions)>;

struct UpdateCycleConfig {
    const settings::SettingsStore& store;
    platform::ProgramFiles files;            // the cache files, "sponsor.ini" and the update files
    std::filesystem::path programFile;       // whose date the program update compares
    // The Internet handle of a cycle; the wiring adds the proxy. Null result: NetDead.
    HttpSessionOpener openSession;
    std::function<UpdateTimeText()> now;  // empty: the StatusLine is never written
    // Runs first on the UpdateThread: the cycle's work, and the HTTP helper it starts,
    // run at the idle priority, below the UI thread that moves the frame.
    std::function<void()> lowerThreadPriority = platform::LowerThreadToIdle;
    std::string builtInLoginUrl = BuiltInLoginUrl();
    std::string builtInDataUrl = BuiltInDataUrl();
    std::string updateHost = std::string(build::UpdateHost);
    std::string downloadHost = std::string(build::DownloadHost);
    // On the UpdateThread, with the content request's URL, when it could not be
    // reached: the wiring may start the service. Empty: nothing is done.
    std::function<void(const std::string& url)> serviceUnreachable;
};

class UpdateCycle {
public:
    UpdateCycle(UpdateCycleConfig config, UpdateCycleShared shared, UpdateCycleWindow window);
    // Stops a running cycle and waits for its thread: every transfer is aborted
    // within about a second and nothing more is published, stored or called out.
    ~UpdateCycle();
    UpdateCycle(const UpdateCycle&) = delete;
    UpdateCycle& operator=(const UpdateCycle&) = delete;

    // StartUpdate, UI thread only. Starts one cycle unless one runs (the request is
    // dropped, never queued), NetDead is set, or no thread can be started; true when
    // one was started. Never waits on a running cycle.
    bool StartUpdate(UpdateRequest request);

    bool NetDead() const { return netDead_.load(); }

    // Notices appended to every text the cycle publishes, asked afresh for each one
    // on the UpdateThread, so they stay in view whatever the content (the settings
    // cannot be read or stored, a program file is missing). A change shows at the end
    // of the next cycle, even one that brought no text. Call before the first
    // StartUpdate.
    void SetStandingNotices(std::function<std::string()> notices) { standingNotices_ = std::move(notices); }

    // Stops a running cycle as the destructor does, but waits at most `wait` for
    // its thread. false when it is still busy (a file system call that hangs): the
    // caller must then leave this object alone, and the process may end without it.
    bool StopAndWait(std::chrono::milliseconds wait);

private:
    void Run(const UpdateRequest& request);  // the UpdateThread's body
    void SetThreadEnded(bool ended);
    void RunPasses(const UpdateRequest& request);
    FeedContext Context(platform::HttpSession& http, const display::TextMetrics* metrics, int32_t screenWidth);
    void FirstPass(platform::HttpSession& http, const UpdateRequest& request);
    bool DataPass(platform::HttpSession& http, const UpdateRequest& request);
    void CheckProgramUpdate(const UpdateRequest& request);
    void ServiceUnreachable(const UpdateRequest& request, bool textWritten);
    void UpdateStatusLine();
    void ShowContacting(int32_t screenWidth);
    // The new frame under ScrollHold; fromStart also puts ScrollOffset back to 0.
    void PublishText(std::string text, display::TextEncoding encoding, display::LinkTable links,
                     const display::TextMetrics& metrics,
                     int32_t screenWidth, bool fromStart);
    void PublishNotice(std::string_view notice, int32_t screenWidth, bool fromStart);
    void RepublishWhenNoticesChanged(int32_t screenWidth);
    display::LinkTable CurrentLinks() const;
    platform::HttpSessionOptions SessionOptions() const;
    bool Stopping() const { return stop_.load(); }

    UpdateCycleConfig config_;
    UpdateCycleShared shared_;
    UpdateCycleWindow window_;
    std::function<std::string()> standingNotices_;
    std::string shownContent_;  // UpdateThread only: the last text published, without its notices
    std::string shownNotices_;  // UpdateThread only: the notices it was published with
    display::TextEncoding shownEncoding_ = display::TextEncoding::Windows1252;  // UpdateThread only
    std::mutex updateLock_;  // UpdateLock
    std::atomic<bool> netDead_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;  // the last UpdateThread; joined before the next starts
    std::mutex endMutex_;
    std::condition_variable threadEnd_;
    bool threadEnded_ = true;  // the last UpdateThread has left Run
    // Under UpdateLock: content (from the cache or the service) has been shown, and
    // how many cycles in a row could not reach the service.
    bool contentShown_ = false;
    size_t unreachableInARow_ = 0;
};

}  // namespace kestrane::feed
