// The TickerWindow's mode upkeep: saver watch, docked layout, taskbar edge,
// restart, the HostBar's placement and the end of the mode.
#include "mode_keeper.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "host_bar.h"
#include "kestrane/platform/window_type.h"
#include "kestrane/shell/start_up.h"

namespace kestrane::shell {

using settings::SettingId;

namespace {

settings::ScreenSize ScreenOf(const QWidget& widget) {
    const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    const QRect g = screen->geometry();
    return {g.width(), g.height()};
}

}  // namespace

void MarkFloatingWindow(QWidget& hostBar) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11) platform::MarkUtilityWindow(x11->connection(), hostBar.winId());
}

ModeKeeper::ModeKeeper(ProgramState& state, PlatformServices& services, HostBar* hostBar, QWidget& strip)
    : state_(state), services_(services), hostBar_(hostBar), strip_(strip) {}

bool ModeKeeper::TaskbarEdgeJob() {
    if (!services_.dock || !services_.dock->TaskbarEdgeCheck(state_.live.undocked)) return false;
    state_.Store().WriteSetting(SettingId::DockInTaskbar, 1);
    RestartOnce();
    return true;
}

void ModeKeeper::WatchScreenSaverJob() {
    platform::SaverState saver;
    if (services_.saver) {
        // With the option off nothing of ours stays in the saver.
        if (state_.live.showInSaver) saver = services_.saver->Query();
        else services_.saver->Release();
    }
    // A saver counts when it has a window the bar can join.
    state_.saverWindow = saver.on ? saver.window : 0;
    switch (WatchScreenSaver(state_.inSaverMode, state_.live.showInSaver, state_.saverWindow != 0)) {
    case SaverSwitch::OutOfSaver:
        state_.leavingSaver = true;
        state_.Store().WriteSetting(SettingId::ScreenSaverMode, 0);
        RestartOnce();
        break;
    case SaverSwitch::IntoSaver:
        state_.Store().WriteSetting(SettingId::ScreenSaverMode, 1);
        RestartOnce();
        break;
    case SaverSwitch::None:
        break;
    }
}

bool ModeKeeper::DockedLayoutJob() {
    if (state_.mode != PresentationMode::Docked || state_.dockedAtEdge || state_.saverWindow != 0 || !services_.dock)
        return false;
    const platform::DockedPlacement placed = services_.dock->PlaceDockedWindow(strip_.winId());
    if (placed.layout != platform::DockedLayout::Placed) return false;
    if (!strip_.isVisible()) strip_.show();  // once inside the panel, so the toolkit keeps it there
    const QRect geometryNow(placed.rect.x, placed.rect.y, placed.rect.width, placed.rect.height);
    if (geometryNow.size() != strip_.size()) strip_.resize(geometryNow.size());
    const bool firstPlaced = dockedX_ == 0;
    dockedX_ = placed.rect.x;
    return firstPlaced;
}

void ModeKeeper::RestartOnce() {
    if (restartPending_) return;
    restartPending_ = RestartProgram();
}

void ModeKeeper::ToggleDocking() {
    // The live value stays, so this instance closes as the mode it is in.
    state_.Store().WriteSetting(SettingId::DockInTaskbar, state_.live.undocked ? 0 : 1);
    RestartProgram();
}

void ModeKeeper::ApplyAlwaysOnTopAtStart() {
    if (state_.live.alwaysOnTop && Floating()) SetHostBarTopmost(true);
}

void ModeKeeper::ToggleAlwaysOnTop() {
    state_.live.alwaysOnTop = !state_.live.alwaysOnTop;
    if (hostBar_) SetHostBarTopmost(state_.live.alwaysOnTop);
    state_.Store().WriteSetting(SettingId::AlwaysOnTop, state_.live.alwaysOnTop ? 1 : 0);
}

void ModeKeeper::SetHostBarTopmost(bool topmost) {
    // Once shown, through the QWindow, so the native window is kept (and with it
    // WM_CLASS); before that the widget's flags are free to change.
    if (QWindow* window = hostBar_->windowHandle(); window && hostBar_->isVisible()) {
        window->setFlag(Qt::WindowStaysOnTopHint, topmost);
        // The toolkit has written the window's type again.
        if (state_.mode == PresentationMode::Floating) MarkFloatingWindow(*hostBar_);
    } else {
        hostBar_->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    }
}

void ModeKeeper::MoveHostBarBy(QPoint delta) {
    if (hostBar_) hostBar_->move(hostBar_->pos() + delta);
}

void ModeKeeper::ShowStatusStrip() {
    if (hostBar_) hostBar_->update();
}

void ModeKeeper::RepaintUncoveredStatusStrip() {
    if (!hostBar_) return;
    // Only what the strip's window leaves uncovered: a floating bar shows none of it.
    const QRect strip = hostBar_->StripRect();
    if (!strip_.geometry().contains(strip)) hostBar_->update(QRegion(strip) - QRegion(strip_.geometry()));
}

// The place is stored in the server's pixels, so that it stays the same place on
// the screen at any scale; the size in the toolkit's, so the strip grows with it.
void ModeKeeper::StorePlacementIfFloating() {
    if (!state_.live.undocked || state_.leavingSaver || hostBar_ == nullptr) return;
    if (state_.mode != PresentationMode::Floating) return;
    const QRect r = hostBar_->PlacementRect();
    const qreal scale = hostBar_->devicePixelRatio();
    const int left = int(std::lround(r.left() * scale));
    const int top = int(std::lround(r.top() * scale));
    const settings::ScreenSize screen = ScreenOf(strip_);
    state_.Store().WritePlacement(left, top, left + r.width(), top + r.height(),
                                  {int32_t(std::lround(screen.width * scale)),
                                   int32_t(std::lround(screen.height * scale))});
}

void ModeKeeper::LeaveMode() {
    StorePlacementIfFloating();
    if (services_.dock) services_.dock->ReleaseTrayRoom();
}

void ModeKeeper::LeaveSaverWithItsWindow() {
    // The saver has ended and the server took the bar with its window.
    if (state_.mode != PresentationMode::ScreenSaver || restartPending_) return;
    state_.leavingSaver = true;
    state_.Store().WriteSetting(SettingId::ScreenSaverMode, 0);
    RestartOnce();
}

}  // namespace kestrane::shell
