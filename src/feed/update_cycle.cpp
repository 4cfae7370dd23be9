// The update cycle's passes, StartUpdate, the hand-over of each new text and the
// StatusLine.
#include "kestrane/feed/update_cycle.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "kestrane/display/ticker_text.h"
#include "kestrane/feed/feed_buffer.h"
#include "kestrane/feed/feed_text.h"

namespace kestrane::feed {
namespace {

// A part ends at a zero byte, as the stored text would.
void AppendWithin(std::string& line, std::string_view part) {
    part = part.substr(0, part.find('\0'));
    line.append(part.substr(0, MaxStatusLine - std::min(line.size(), MaxStatusLine)));
}

}  // namespace

std::string MakeStatusLine(const UpdateTimeText& when) {
    std::string line;
    AppendWithin(line, StatusLinePrefix);
    AppendWithin(line, when.longDate);
    AppendWithin(line, "  ");
    AppendWithin(line, when.time);
    return line;
}

UpdateCycle::UpdateCycle(UpdateCycleConfig config, UpdateCycleShared shared, UpdateCycleWindow window)
    : config_(std::move(config)), shared_(shared), window_(std::move(window)) {}

UpdateCycle::~UpdateCycle() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

bool UpdateCycle::StartUpdate(UpdateRequest request) {
    if (netDead_ || shared_.fetchInProgress.exchange(true)) return false;
    // The previous UpdateThread has finished its cycle, since it cleared
    // FetchInProgress; at most its return is left to wait for.
    if (thread_.joinable()) thread_.join();
    SetThreadEnded(false);
    try {
        thread_ = std::thread([this, request = std::move(request)] {
            Run(request);
            SetThreadEnded(true);
        });
    } catch (const std::system_error&) {
        SetThreadEnded(true);
        shared_.fetchInProgress = false;  // the next request may try again
        return false;
    }
    return true;
}

void UpdateCycle::SetThreadEnded(bool ended) {
    {
        std::lock_guard lock(endMutex_);
        threadEnded_ = ended;
    }
    threadEnd_.notify_all();
}

bool UpdateCycle::StopAndWait(std::chrono::milliseconds wait) {
    stop_ = true;
    {
        std::unique_lock lock(endMutex_);
        if (!threadEnd_.wait_for(lock, wait, [this] { return threadEnded_; })) return false;
    }
    if (thread_.joinable()) thread_.join();
    return true;
}

void UpdateCycle::Run(const UpdateRequest& request) {
    std::lock_guard updateLock(updateLock_);
    if (config_.lowerThreadPriority) config_.lowerThreadPriority();
    try {
        RunPasses(request);
        RepublishWhenNoticesChanged(request.screenWidth);
    } catch (const std::exception&) {
        // A pass that cannot finish (no memory for a text, a file system error) ends
        // the cycle as one that wrote nothing: the program keeps its text and runs on.
    }
    shared_.feed.firstCycle = false;
    // RebuildFromCache before FetchInProgress: a request that sets it once this
    // cycle is over must keep it for the cycle it starts.
    shared_.feed.rebuildFromCache = false;
    shared_.fetchInProgress = false;
}

void UpdateCycle::RunPasses(const UpdateRequest& request) {
    std::unique_ptr<platform::HttpSession> http = config_.openSession ? config_.openSession(SessionOptions()) : nullptr;
    if (!http) {
        netDead_ = true;
        if (window_.close) window_.close();
        return;
    }
    if (!shared_.feed.rebuildFromCache && shared_.feed.firstCycle) {
        FirstPass(*http, request);
        // An installed program is the package manager's to update; one in a folder
        // that cannot be written only says that it cannot update itself.
        const bool mayCheck = config_.files.SelfUpdateAllowed() || config_.files.InReadOnlyFolder();
        if (!Stopping() && mayCheck) CheckProgramUpdate(request);
    }
    if (Stopping()) return;
    const bool freshContent = DataPass(*http, request);
    http.reset();
    if (freshContent && !shared_.feed.rebuildFromCache && !Stopping()) UpdateStatusLine();
}

FeedContext UpdateCycle::Context(platform::HttpSession& http, const display::TextMetrics* metrics,
                                 int32_t screenWidth) {
    return FeedContext{.http = http,
                       .builtInLoginUrl = config_.builtInLoginUrl,
                       .builtInDataUrl = config_.builtInDataUrl,
                       .store = config_.store,
                       .files = config_.files,
                       .metrics = metrics,
                       .showContacting = [this, screenWidth] { ShowContacting(screenWidth); }};
}

// The cached content at once, without a download when the cache files exist.
void UpdateCycle::FirstPass(platform::HttpSession& http, const UpdateRequest& request) {
    shared_.feed.rebuildFromCache = true;
    const std::shared_ptr<const display::TextMetrics> metrics = shared_.metrics.Latest();
    FeedBuffer out;
    display::LinkTable links = CurrentLinks();
    BuildFeedText(Context(http, metrics.get(), request.screenWidth), shared_.feed, request.settings, out, links);
    contentShown_ = contentShown_ || out.Size() > 0;
    if (metrics)
        PublishText(std::string(out.Text()), out.Encoding(), std::move(links), *metrics, request.screenWidth, false);
    shared_.feed.rebuildFromCache = false;
    shared_.textReady = true;
}

// True when fresh content was parsed; a pass that wrote nothing keeps the text shown,
// its position and the StatusLine, while a notice replaces the text but is no update.
bool UpdateCycle::DataPass(platform::HttpSession& http, const UpdateRequest& request) {
    const std::shared_ptr<const display::TextMetrics> metrics = shared_.metrics.Latest();
    FeedBuffer out;
    display::LinkTable links = CurrentLinks();
    const FeedOutcome outcome =
        BuildFeedText(Context(http, metrics.get(), request.screenWidth), shared_.feed, request.settings, out, links);
    shared_.textReady = true;
    if (Stopping()) return false;
    if (outcome == FeedOutcome::NotReachable) {
        ServiceUnreachable(request, out.Size() > 0);
    } else {
        unreachableInARow_ = 0;
    }
    if (out.Size() == 0) return false;
    contentShown_ = true;
    std::string text(out.Text());
    text += "  ";  // FeedBuffer keeps room for it
    if (metrics) PublishText(std::move(text), out.Encoding(), std::move(links), *metrics, request.screenWidth, true);
    return outcome == FeedOutcome::Parsed;
}

// The wiring may start the service; a strip with nothing else to show says so and
// is tried again soon, while one with old text keeps it and stays silent.
void UpdateCycle::ServiceUnreachable(const UpdateRequest& request, bool textWritten) {
    if (config_.serviceUnreachable)
        config_.serviceUnreachable(ContentRequestUrl(config_.store, request.settings, config_.builtInDataUrl));
    if (textWritten || contentShown_) return;
    PublishNotice(display::notices::ServiceUnreachable, request.screenWidth, true);
    const std::optional<std::chrono::seconds> delay = UnreachableRetryDelay(++unreachableInARow_);
    if (delay && window_.retryAfter) window_.retryAfter(*delay);
}

std::optional<std::chrono::seconds> UnreachableRetryDelay(size_t failuresInARow) {
    using namespace std::chrono_literals;
    static constexpr std::chrono::seconds Delays[] = {10s, 30s, 60s, 120s, 300s};
    if (failuresInARow == 0 || failuresInARow > std::size(Delays)) return std::nullopt;
    return Delays[failuresInARow - 1];
}

void UpdateCycle::CheckProgramUpdate(const UpdateRequest& request) {
    const int32_t screenWidth = request.screenWidth;
    ProgramUpdateContext context{
        .openSession = [this] { return config_.openSession ? config_.openSession(SessionOptions()) : nullptr; },
        .serviceBranding = request.settings.serviceBranding,
        .programFile = config_.programFile,
        .programDirectory = config_.files.ProgramDirectoryPath(),
        .folderReadOnly = config_.files.InReadOnlyFolder(),
        .showNotice = [this, screenWidth](std::string_view notice) { PublishNotice(notice, screenWidth, false); },
        .closeWindow = window_.close,
        .startUpdater = window_.startUpdater,
        .updateHost = config_.updateHost,
        .downloadHost = config_.downloadHost};
    CheckForProgramUpdate(context, shared_.programUpdate);
}

void UpdateCycle::UpdateStatusLine() {
    if (!config_.now) return;
    const std::string statusLine = MakeStatusLine(config_.now());
    config_.store.WriteLastUpdate(statusLine);
    if (window_.showStatusLine) window_.showStatusLine(statusLine);
}

void UpdateCycle::ShowContacting(int32_t screenWidth) {
    PublishNotice(display::notices::Contacting, screenWidth, true);
    shared_.textReady = true;
}

void UpdateCycle::PublishNotice(std::string_view notice, int32_t screenWidth, bool fromStart) {
    const std::shared_ptr<const display::TextMetrics> metrics = shared_.metrics.Latest();
    // A notice keeps the links of the text it stands in for.
    if (metrics)
        PublishText(std::string(notice), display::TextEncoding::Windows1252, CurrentLinks(), *metrics, screenWidth,
                    fromStart);
}

void UpdateCycle::PublishText(std::string text, display::TextEncoding encoding, display::LinkTable links,
                              const display::TextMetrics& metrics, int32_t screenWidth, bool fromStart) {
    if (Stopping()) return;  // the window is going
    shownContent_ = text;
    shownEncoding_ = encoding;
    shownNotices_ = standingNotices_ ? standingNotices_() : std::string();
    // After the content, so the links keep their places.
    text += encoding == display::TextEncoding::Utf8 ? display::Windows1252ToUtf8(shownNotices_) : shownNotices_;
    std::shared_ptr<const display::TickerFrameText> frame =
        display::MakeTickerFrameText(std::move(text), std::move(links), metrics, screenWidth, encoding);
    // One swap hands text, CycleWidth and links over together; the hold keeps a
    // scroll step from moving the old offset over the new text meanwhile.
    shared_.scroll.SetHold(true);
    shared_.frame.Publish(std::move(frame));
    if (fromStart) shared_.scroll.SetOffset(0);
    shared_.scroll.SetHold(false);
    if (window_.repaint) window_.repaint();
}

void UpdateCycle::RepublishWhenNoticesChanged(int32_t screenWidth) {
    if (!standingNotices_ || standingNotices_() == shownNotices_) return;
    const std::shared_ptr<const display::TextMetrics> metrics = shared_.metrics.Latest();
    if (metrics) PublishText(shownContent_, shownEncoding_, CurrentLinks(), *metrics, screenWidth, false);
}

display::LinkTable UpdateCycle::CurrentLinks() const {
    const std::shared_ptr<const display::TickerFrameText> shown = shared_.frame.Latest();
    return shown ? shown->links : display::LinkTable{};
}

platform::HttpSessionOptions UpdateCycle::SessionOptions() const {
    platform::HttpSessionOptions options;  // "Kestrane", 90000 ms to connect, 5 retries
    options.abort = &stop_;
    return options;
}

}  // namespace kestrane::feed
