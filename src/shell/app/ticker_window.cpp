// The TickerWindow's creation, timers, gestures, menu, commands and destruction.
#include "ticker_window.h"

#include <QCoreApplication>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <future>
#include <memory>

#include "desktop_preference.h"
#include "focus_ring.h"
#include "host_bar.h"
#include "kestrane/platform/process_spawn.h"
#include "kestrane/prefs/preferences_sheet.h"
#include "kestrane/shell/scroll_tick.h"
#include "kestrane/shell/start_up.h"
#include "kestrane/shell/topic_jump.h"
#include "modal_windows.h"
#include "preferences_link.h"
#include "program_state.h"

namespace kestrane::shell {

using settings::SettingId;

namespace {

QRect ToQRect(const Rect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

}  // namespace

TickerWindow::TickerWindow(ProgramState& state, PlatformServices& services, HostBar* hostBar, QRect placement,
                           const StripViewMaker& makeStrip, UpdateCycleWiring cycle)
    : QWidget(hostBar, hostBar ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
      state_(state), services_(services), mode_(state, services, hostBar, *this),
      strip_(makeStrip(*this, *this)), panel_(state, mode_, *this, *strip_, [this] { RemeasureFromCache(); }),
      update_(std::move(cycle), CycleCallOuts()) {
    // A window of its own, so other programs see it as "Ticker" and the tray dock
    // can take it into the panel.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    // Tips also while another program is active; Qt asks the top-level window.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    window()->setAttribute(Qt::WA_AlwaysShowToolTips);
    setGeometry(placement);
    // A click or the window manager's focus keys give the strip the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    display::ExposeStripAccessibility(*this, static_cast<display::AccessibleStrip&>(*this));
    LoadAtCreation();
}

TickerWindow::~TickerWindow() = default;

void TickerWindow::LoadAtCreation() {
    state_.fetchInProgress = false;
    const settings::LoadOutcome outcome = settings::LoadLiveSettings(state_.Store(), state_.live);
    // The desktop is asked only when no choice is stored: asking may start its settings portal.
    if (state_.live.motion == settings::MotionChoice::AsDesktop) {
        state_.live.desktopReducesMotion = DesktopReducesMotion();
    }
    if (outcome.openSignUpPage) panel_.OpenLinkAction(-4);
    boldFont_ = state_.Store().ReadSetting(SettingId::BoldFont) != 0;
    FollowResize();
    state_.textReady = false;
    StartUpdate();
    mode_.ApplyAlwaysOnTopAtStart();
    StartTimers();
}

void TickerWindow::StartTimers() {
    scrollTimer_.start(ScrollTickMs, this);
    refreshTimer_.start(RefreshIntervalMs(state_.live.refreshMinutes), this);
    upkeepTimer_.start(UpkeepTickMs, this);
}

void TickerWindow::FollowResize() {
    panel_.BuildTooltips();
    std::shared_ptr<const display::TickerFonts> fonts =
        display::CreateTickerFonts(strip_->Size().height(), boldFont_);
    if (fonts) state_.metrics.Publish(fonts->metrics);
    strip_->SetFonts(std::move(fonts));
}

void TickerWindow::RemeasureFromCache() { update_.RemeasureFromCache(state_.live, ScreenWidth()); }

void TickerWindow::timerEvent(QTimerEvent* event) {
    if (event->timerId() == scrollTimer_.timerId()) ScrollTick();
    else if (event->timerId() == refreshTimer_.timerId()) RefreshTick();
    else if (event->timerId() == upkeepTimer_.timerId()) UpkeepTick();
    else QWidget::timerEvent(event);
}

void TickerWindow::ScrollTick() {
    if (ScrollTickDraws(tickPause_, state_.textReady)) {
        std::shared_ptr<const display::TickerFrameText> text = state_.frame.Latest();
        const int32_t steps = StepsPerTick(state_.live.tickerSpeed);
        if (text && !text->text.empty() && steps > 0) {
            // Every step but the last would be drawn over before the window is
            // painted, so those only move the text; the last draws and moves. The
            // frame shown is the same, at a quarter of the drawing at speed 2.
            const display::StripMode mode{state_.live.useMyOrvia, SaverShown()};
            shownTextWatch_.NoteShownText(*this, text);
            if (TextHeldNow() || state_.live.Steps()) {
                if (!TextHeldNow()) StepTick(text);
                // Drawn where it stands: a replaced text shows, nothing moves.
                display::ScrollState still;
                still.SetOffset(state_.scroll.Offset());
                strip_->ShowStep(text, still, mode);
            } else {
                for (int32_t i = 1; i < steps; ++i) state_.scroll.Step(text->cycleWidth);
                strip_->ShowStep(text, state_.scroll, mode);
            }
        }
    }
    mode_.RepaintUncoveredStatusStrip();
}

void TickerWindow::RefreshTick() {
    if (state_.live.autoRefresh) StartUpdate();
}

void TickerWindow::UpkeepTick() {
    if (mode_.TaskbarEdgeJob()) {
        upkeepTimer_.stop();
        return;
    }
    panel_.SponsorFaceJob();
    mode_.WatchScreenSaverJob();
    if (mode_.DockedLayoutJob()) {
        panel_.BuildTooltips();
        strip_->InvalidateAll();
    }
    SearchBoxJob();
}

void TickerWindow::SearchBoxJob() {
    if (display::SearchBox* made = panel_.SearchBoxJob()) {
        connect(made, &display::SearchBox::contextMenuRequested, this, &TickerWindow::ShowContextMenu);
    }
}

void TickerWindow::LeftPressed(QPoint p) {
    const QSize size = strip_->Size();
    ApplyGesture(gesture_.Press(p.x(), p.y(), size.width(), size.height()));
}

void TickerWindow::LeftReleased(QPoint p) {
    const QSize size = strip_->Size();
    ApplyGesture(gesture_.Release(p.x(), p.y(), size.width(), size.height()));
}

void TickerWindow::LeftDoubleClicked(QPoint p) { ApplyGesture(gesture_.DoubleClick(p.x(), p.y())); }

void TickerWindow::PointerMoved(QPoint p, bool leftButtonDown) {
    const QSize size = strip_->Size();
    ApplyGesture(gesture_.Move(p.x(), p.y(), size.width(), size.height(), leftButtonDown, mode_.Floating()));
}

void TickerWindow::ApplyGesture(const GestureEffects& effects) {
    if (effects.priority == PriorityChange::Raise) services_.priority.Raise();
    if (effects.priority == PriorityChange::Restore) services_.priority.Restore();
    strip_->ChangeCursor(effects.cursor);
    if (effects.scrollForward) state_.scroll.SetForward(*effects.scrollForward);
    if (effects.scrollDelta != 0) {
        std::shared_ptr<const display::TickerFrameText> text = state_.frame.Latest();
        const int32_t cycle = text ? text->cycleWidth : 0;
        state_.scroll.SetOffset(WrapScrollOffset(state_.scroll.Offset() + effects.scrollDelta, cycle));
    }
    if (effects.scrollHold) state_.scroll.SetHold(*effects.scrollHold);
    for (const Invalidation& area : effects.invalidate) strip_->Invalidate(ToQRect(area.rect), area.erase);
    if (effects.invalidateWindow) strip_->InvalidateAll();
    if (effects.moveHostBarBy) mode_.MoveHostBarBy(QPoint(effects.moveHostBarBy->x, effects.moveHostBarBy->y));
    if (effects.toggleDocking) mode_.ToggleDocking();
    if (effects.toggleSearchBox) {
        panel_.ToggleSearchBox();
        state_.scroll.SetHold(false);
    }
    if (effects.postTopicJump) QMetaObject::invokeMethod(this, [this] { TopicJump(); }, Qt::QueuedConnection);
    if (effects.openLinkAt) panel_.OpenLinkAt(QPoint(effects.openLinkAt->x, effects.openLinkAt->y));
}

void TickerWindow::TopicJump() {
    std::shared_ptr<const display::TickerFrameText> text = state_.frame.Latest();
    static const std::vector<display::LinkEntry> none;
    const std::vector<display::LinkEntry>& entries = text ? text->links.Entries() : none;
    state_.scroll.SetOffset(TopicJumpOffset(entries, state_.scroll.Offset(), state_.scroll.Forward()));
    tickPause_ = 0;
    strip_->RepaintNow(StripRedraw::AsIs);
    ScrollTick();
    strip_->RepaintNow(StripRedraw::AsIs);
    tickPause_ = TopicJumpPause;
}

std::vector<MenuItem> TickerWindow::CurrentMenuItems() const {
    MenuState menu;
    menu.floating = mode_.Floating();
    menu.fetchInProgress = state_.fetchInProgress;
    menu.searchBoxShown = panel_.SearchBoxShown();
    menu.alwaysOnTop = state_.live.alwaysOnTop;
    menu.paused = paused_;
    return ContextMenuItems(menu);
}

void TickerWindow::ShowContextMenu(QPoint globalPosition) {
    const Command chosen = PopUpMenu(*this, CurrentMenuItems(), globalPosition, openMenu_);
    if (chosen != Command::None) RunCommand(chosen, true);
}

void TickerWindow::RunCommand(Command command, bool fromMenu) {
    if (fromMenu) {
        strip_->RepaintNow(StripRedraw::ErasePanel);
        ScrollTick();
    }
    switch (command) {
    case Command::Preferences: OpenPreferences(); break;
    case Command::Exit: CloseProgram(); break;
    case Command::About: ShowAbout(); break;
    case Command::UpdateNow: StartUpdate(); break;
    case Command::Help: panel_.OpenLinkAction(-2); break;
    case Command::ToggleDock: mode_.ToggleDocking(); break;
    case Command::SearchWindow: panel_.ToggleSearchBox(); break;
    case Command::AlwaysOnTop: mode_.ToggleAlwaysOnTop(); break;
    case Command::Pause: paused_ = !paused_; break;
    case Command::None: break;
    }
}

void TickerWindow::OnInstanceMessage(uint32_t number) {
    if (number == platform::TickerCloseRequest) CloseProgram();
    else if (number == platform::PartnerPageRequest) panel_.OpenLinkAction(-3);
}

void TickerWindow::CloseProgram() {
    if (closing_) return;
    closing_ = true;
    scrollTimer_.stop();
    refreshTimer_.stop();
    upkeepTimer_.stop();
    mode_.LeaveMode();
    CloseModalWindows();  // an open About box, Preferences sheet or menu must not hold the close
    // exit(), not quit(): quit() is cancelled by any window that refuses to close,
    // and exit() also ends the nested loop of a dialog or menu still running. The
    // windows themselves go when main() leaves the event loop and drops them.
    QCoreApplication::exit(0);
}

void TickerWindow::OnDestroyedFromOutside() {
    if (closing_) return;
    mode_.LeaveSaverWithItsWindow();  // first, when the saver took the bar with its window
    CloseProgram();
}

void TickerWindow::StartUpdate() { update_.StartUpdate(state_.live, ScreenWidth()); }

// The text's repetitions fill this width.
int32_t TickerWindow::ScreenWidth() const { return screen() ? screen()->geometry().width() : width(); }

// The cycle's call-outs come from the UpdateThread: each is posted to this thread.
// The text area is drawn by the scroll timer; a repaint redraws the rest now.
feed::UpdateCycleWindow TickerWindow::CycleCallOuts() {
    return feed::UpdateCycleWindow{
        .repaint = [this] { fromUpdateThread_->Post([this] { strip_->InvalidateAll(); }); },
        .showStatusLine = [this](const std::string& line) { fromUpdateThread_->Post([this, line] { ShowStatusLine(line); }); },
        .close = [this] { fromUpdateThread_->Post([this] { CloseProgram(); }); },
        .startUpdater = [this](const std::filesystem::path& updater) { return StartOnThisThread(updater); },
        .retryAfter =
            [this](std::chrono::seconds delay) {
                fromUpdateThread_->Post([this, delay] { QTimer::singleShot(delay, this, [this] { StartUpdate(); }); });
            }};
}

// The UpdateThread waits; a UI thread that is closing and never gets to it makes
// the start a failed one.
bool TickerWindow::StartOnThisThread(const std::filesystem::path& program) {
    constexpr auto UiThreadWait = std::chrono::seconds(10);
    auto started = std::make_shared<std::promise<bool>>();
    std::future<bool> result = started->get_future();
    fromUpdateThread_->Post([started, program] { started->set_value(platform::SpawnDetached(program.string(), {})); });
    return result.wait_for(UiThreadWait) == std::future_status::ready && result.get();
}

// The HostBar shows the StatusLine, and the text area's tooltip follows it.
void TickerWindow::ShowStatusLine(const std::string& statusLine) {
    state_.live.statusLine = statusLine;
    panel_.BuildTooltips();
    mode_.ShowStatusStrip();
}

void TickerWindow::OpenPreferences() {
    OpenPreferencesSheet(
        *this, state_, services_, mode_,
        TickerActions{.startUpdate = [this] { StartUpdate(); },
                      .rebuildFontsAndRepaint = [this] { RebuildFontsAndRepaint(); },
                      .rearmRefreshTimer =
                          [this](int32_t minutes) { refreshTimer_.start(RefreshIntervalMs(minutes), this); },
                      .openLink = [this](prefs::LinkCode code) { panel_.OpenLinkAction(int(code)); }});
}

void TickerWindow::ShowAbout() { prefs::RunAboutBox(this); }

// "Bold Font" and the colours may have changed: new fonts, their widths for the
// UpdateThread, and the whole window drawn again in the live colours.
void TickerWindow::RebuildFontsAndRepaint() {
    boldFont_ = state_.Store().ReadSetting(SettingId::BoldFont) != 0;
    FollowResize();
    strip_->RepaintNow(StripRedraw::Anew);
}

}  // namespace kestrane::shell
