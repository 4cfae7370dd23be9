// The TickerWindow's creation, timers, mouse, menu, commands and destruction.
#include "ticker_window.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <QWindow>
#include <optional>

#include "host_bar.h"
#include "kestrane/display/ticker_measure.h"
#include "kestrane/feed/update_cycle_locale.h"
#include "kestrane/linkout/environment.h"
#include "kestrane/linkout/proxy_lookup.h"
#include "kestrane/platform/http_helper.h"
#include "kestrane/platform/program_directory.h"
#include "kestrane/shell/scroll_tick.h"
#include "kestrane/shell/start_up.h"
#include "kestrane/shell/topic_jump.h"
#include "png_resource.h"
#include "program_state.h"

namespace kestrane::shell {

using settings::SettingId;

namespace {

// Cursor 123: a double arrow, hot spot in its middle.
QCursor LoadDragCursor() {
    const QPixmap image = ReadPngResource(QStringLiteral(":/kestrane/cursor123.png"));
    if (image.isNull()) return QCursor(Qt::SizeHorCursor);
    return QCursor(image, image.width() / 2, image.height() / 2);
}

settings::ScreenSize ScreenOf(const QWidget* widget) {
    const QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    const QRect g = screen->geometry();
    return {g.width(), g.height()};
}

// Where "sponsor.ini" is looked for now; the sponsor's picture is named in it.
std::filesystem::path SponsorIniDirectory() {
    return platform::CurrentProgramFiles().Path(platform::ProgramFile::SponsorIni).parent_path();
}

QRect ToQRect(const Rect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

platform::FramePixels PixelsOf(const QImage& image) {
    return {image.constBits(), size_t(image.bytesPerLine()), image.width(), image.height()};
}

platform::BlitRect ToBlitRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

// The toolkit answers an exposure from its own copy of the window, which the
// blitter's ticks leave behind in the text area: the exposed area is painted anew
// first, from the surface.
class TickerWindow::ExposureWatch final : public QAbstractNativeEventFilter {
public:
    explicit ExposureWatch(TickerWindow& window) : window_(window) { qApp->installNativeEventFilter(this); }
    ~ExposureWatch() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !window_.blitter_) return false;
        if (auto area = platform::ExposedArea(message, window_.blitter_->Window())) {
            window_.update(area->x, area->y, area->width, area->height);
        }
        return false;
    }

private:
    TickerWindow& window_;
};

TickerWindow::TickerWindow(ProgramState& state, PlatformServices& services, HostBar* hostBar, QRect placement)
    : QWidget(hostBar, hostBar ? Qt::Widget
                               : Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
      state_(state), services_(services), hostBar_(hostBar),
      starter_(linkout::Environment::FromProcess().Get("PATH")),
      linkOut_(state.settings.hive.get(), linkout::Environment::FromProcess(), platform::CurrentProgramFiles(), dde_,
               starter_) {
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
    LoadAtCreation();
}

TickerWindow::~TickerWindow() = default;

void TickerWindow::LoadAtCreation() {
    state_.fetchInProgress = false;
    dragCursor_ = LoadDragCursor();
    const settings::LoadOutcome outcome = settings::LoadLiveSettings(state_.Store(), state_.live);
    if (outcome.openSignUpPage) OpenLinkAction(-4);
    boldFont_ = state_.Store().ReadSetting(SettingId::BoldFont) != 0;
    FollowResize();
    state_.textReady = false;
    MakeUpdateCycle();
    StartUpdate();
    if (state_.live.alwaysOnTop && state_.live.undocked && hostBar_) SetHostBarTopmost(true);
    StartTimers();
}

void TickerWindow::StartTimers() {
    scrollTimer_.start(ScrollTickMs, this);
    refreshTimer_.start(RefreshIntervalMs(state_.live.refreshMinutes), this);
    upkeepTimer_.start(UpkeepTickMs, this);
}

void TickerWindow::FollowResize() {
    BuildTooltips(rect());
    renderer_.SetFonts(display::CreateTickerFonts(height(), boldFont_));
    if (renderer_.Fonts()) state_.metrics.Publish(renderer_.Fonts()->metrics);
    EnsureSurface();
}

void TickerWindow::EnsureSurface() {
    if (surface_.size() == size()) return;
    shownFrame_ = false;
    QImage next(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    next.fill(display::ToQColor(state_.live.colors[display::ColorSlot::Background]));
    surface_ = std::move(next);
    erasePanel_ = true;
}

bool TickerWindow::SaverShown() const { return state_.saverWindow != 0; }

void TickerWindow::RemeasureFromCache() {
    state_.feed.rebuildFromCache = true;
    StartUpdate();
}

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
            const display::StripMode mode{state_.live.useMyOrvia, SaverShown()};
            EnsureSurface();
            // Every step but the last would be drawn over before the window is
            // painted, so those only move the text; the last draws and moves. The
            // frame shown is the same, at a quarter of the drawing at speed 2.
            for (int32_t i = 1; i < steps; ++i) state_.scroll.Step(text->cycleWidth);
            const QRect clip = display::TextAreaClip(width(), height(), mode.saverMode);
            if (OpenBlitter()) {
                // The frame goes to the server from the renderer; the surface catches
                // up only when Qt paints the window.
                renderer_.ComposeStep(surface_.size(), text, state_.scroll, state_.live.colors, mode);
                surfaceBehind_ = true;
                BlitTextArea(clip);
            } else {
                renderer_.ScrollStep(surface_, text, state_.scroll, state_.live.colors, mode);
                ShowTextArea(clip);
            }
        }
    }
    if (hostBar_) {
        // Only what the TickerWindow leaves uncovered: a floating bar shows none of it.
        const QRect strip = hostBar_->StripRect();
        if (!geometry().contains(strip)) hostBar_->update(QRegion(strip) - QRegion(geometry()));
    }
}

// Without the blitter the columns the renderer kept are moved inside the backing
// store, so only the few it composed are painted and copied again. That holds only
// while the backing store shows the last frame; otherwise the whole text area is
// painted from the surface.
void TickerWindow::ShowTextArea(const QRect& clip) {
    const QRect kept = renderer_.LastKept();
    if (!shownFrame_ || kept.isEmpty()) {
        update(clip);
    } else {
        const int d = renderer_.LastShift();
        if (d == 0) return;  // held: the backing store already shows this frame
        scroll(-d, 0, kept.united(kept.translated(d, 0)));
        const QRegion rest = QRegion(clip) - QRegion(kept);
        if (!rest.isEmpty()) update(rest);
    }
    shownFrame_ = false;
    framePaintPending_ = true;
}

// On X11 the frame goes to the server from the scroll timer (BlitTextArea), when
// the window's visual allows.
bool TickerWindow::OpenBlitter() {
    if (!blitterTried_ || (blitter_ && blitter_->Window() != winId())) {
        blitterTried_ = true;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        blitter_ = platform::StripBlitter::Open(x11 ? x11->connection() : nullptr, winId());
        if (blitter_ && !exposureWatch_) exposureWatch_ = std::make_unique<ExposureWatch>(*this);
        windowShowsFrame_ = false;
    }
    return blitter_ != nullptr;
}

void TickerWindow::BlitTextArea(const QRect& clip) {
    blitter_->Update(PixelsOf(renderer_.Frame()), ToBlitRect(clip), ToBlitRect(renderer_.LastKept()),
                     renderer_.LastShift());
    const bool held = !renderer_.LastKept().isEmpty() && renderer_.LastShift() == 0;
    if (held && windowShowsFrame_) return;
    CollectUncoveredTextArea(clip);
    blitter_->Show(blitParts_);
    windowShowsFrame_ = true;
}

// The SearchBox, and any other child over the strip, draws itself there. While
// none is over it, as on most ticks, no region is made.
void TickerWindow::CollectUncoveredTextArea(const QRect& clip) {
    std::optional<QRegion> uncovered;
    for (const QObject* child : children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (!widget || !widget->isVisible() || widget->isWindow() || !widget->geometry().intersects(clip)) continue;
        if (!uncovered) uncovered.emplace(clip);
        *uncovered -= widget->geometry();
    }
    blitParts_.clear();
    if (!uncovered) {
        blitParts_.push_back(ToBlitRect(clip));
        return;
    }
    for (const QRect& r : *uncovered) blitParts_.push_back(ToBlitRect(r));
}

void TickerWindow::RefreshTick() {
    if (state_.live.autoRefresh) StartUpdate();
}

void TickerWindow::UpkeepTick() {
    if (services_.dock && services_.dock->TaskbarEdgeCheck(state_.live.undocked)) {
        state_.Store().WriteSetting(SettingId::DockInTaskbar, 1);
        upkeepTimer_.stop();
        RestartOnce();
        return;
    }
    // "sponsor.ini" is looked for only when the face turns, so the ticks between
    // touch no file.
    const std::filesystem::path iniDirectory =
        sponsorFace_.TurnsAtNextTick() ? SponsorIniDirectory() : std::filesystem::path();
    if (sponsorFace_.Tick(iniDirectory)) {
        BuildTooltips(rect());
        update();
    }
    WatchScreenSaverJob();
    if (state_.mode == PresentationMode::Docked && state_.saverWindow == 0) DockedLayoutJob();
    SearchBoxJob();
}

void TickerWindow::SearchBoxJob() {
    display::SearchBox* made = display::KeepSearchBox(searchBox_, *this, searchBoxShown_, SaverShown());
    if (!made) return;
    connect(made, &display::SearchBox::searchRequested, this,
            [this] { OpenLinkAt(QPoint(width() - 1, height() + 1)); });
    connect(made, &display::SearchBox::contextMenuRequested, this, &TickerWindow::ShowContextMenu);
}

void TickerWindow::RestartOnce() {
    if (restartPending_) return;
    restartPending_ = RestartProgram();
}

void TickerWindow::WatchScreenSaverJob() {
    platform::SaverState saver;
    if (state_.live.showInSaver && services_.saver) saver = services_.saver->Query();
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

void TickerWindow::DockedLayoutJob() {
    if (!services_.dock) return;
    const platform::DockedPlacement placed = services_.dock->PlaceDockedWindow(winId());
    if (placed.layout != platform::DockedLayout::Placed) return;
    if (!isVisible()) show();  // once inside the panel, so the toolkit keeps it there
    const QRect geometryNow(placed.rect.x, placed.rect.y, placed.rect.width, placed.rect.height);
    if (geometryNow.size() != size()) resize(geometryNow.size());
    if (dockedX_ == 0) {
        BuildTooltips(rect());
        update();
    }
    dockedX_ = placed.rect.x;
}

bool TickerWindow::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    display::ShowPanelTooltip(*this, *static_cast<QHelpEvent*>(event), tooltips_);
    return true;
}

void TickerWindow::PaintPanel() {
    EnsureSurface();
    shownFrame_ = false;  // the panel paint may reach into the text area
    display::PanelState panel;
    panel.background = state_.live.colors[display::ColorSlot::Background];
    panel.colors = display::SystemPanelColors(palette());
    const PressedButtons& pressed = gesture_.Pressed();
    panel.pressed = {pressed.sponsor, pressed.search, pressed.dock, pressed.next};
    panel.showingSponsor = sponsorFace_.ShowingSponsor();
    panel.saverRunning = SaverShown();
    panel.programDirectory = SponsorIniDirectory();
    if (erasePanel_) display::EraseBackground(surface_, panel.background, panel.colors);
    erasePanel_ = false;
    display::PaintControlPanel(surface_, panel);
}

void TickerWindow::paintEvent(QPaintEvent* event) {
    // The scroll timer repaints only the text area; anything more is the panel's.
    // Qt paints all of a widget's pending region at once, so after a tick's paint
    // the backing store holds that frame, unless the panel was drawn with it.
    const bool framePainted = framePaintPending_;
    framePaintPending_ = false;
    const QRect clip = display::TextAreaClip(width(), height(), SaverShown());
    if (!clip.contains(event->rect())) PaintPanel();
    else shownFrame_ = framePainted;
    if (clip.intersects(event->rect())) windowShowsFrame_ = false;
    if (surfaceBehind_) {
        renderer_.CopyTextArea(surface_);
        surfaceBehind_ = false;
    }
    QPainter painter(this);
    painter.drawImage(event->rect(), surface_, event->rect());
}

void TickerWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    ApplyGesture(gesture_.Press(p.x(), p.y(), width(), height()));
}

void TickerWindow::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        ShowContextMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    ApplyGesture(gesture_.Release(p.x(), p.y(), width(), height()));
}

void TickerWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const bool buttonDown = event->buttons().testFlag(Qt::LeftButton);
    const bool floating = state_.live.undocked && hostBar_ != nullptr;
    ApplyGesture(gesture_.Move(p.x(), p.y(), width(), height(), buttonDown, floating));
}

void TickerWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    ApplyGesture(gesture_.DoubleClick(p.x(), p.y()));
}

void TickerWindow::ApplyGesture(const GestureEffects& effects) {
    if (effects.priority == PriorityChange::Raise) services_.priority.Raise();
    if (effects.priority == PriorityChange::LowerToIdle) services_.priority.LowerToIdle();
    if (effects.cursor == CursorChange::ShowDragCursor) {
        // The cursor before the drag is SavedCursor; a drag step shows the drag
        // cursor again without taking it for the saved one.
        const bool showingDrag = cursor().shape() == Qt::BitmapCursor &&
                                 cursor().pixmap().cacheKey() == dragCursor_.pixmap().cacheKey();
        if (!showingDrag) savedCursor_ = cursor();
        setCursor(dragCursor_);
    }
    if (effects.cursor == CursorChange::RestoreSaved) setCursor(savedCursor_);
    if (effects.scrollForward) state_.scroll.SetForward(*effects.scrollForward);
    if (effects.scrollDelta != 0) {
        std::shared_ptr<const display::TickerFrameText> text = state_.frame.Latest();
        const int32_t cycle = text ? text->cycleWidth : 0;
        state_.scroll.SetOffset(WrapScrollOffset(state_.scroll.Offset() + effects.scrollDelta, cycle));
    }
    if (effects.scrollHold) state_.scroll.SetHold(*effects.scrollHold);
    for (const Invalidation& area : effects.invalidate) {
        if (area.erase) erasePanel_ = true;
        update(ToQRect(area.rect));
    }
    if (effects.invalidateWindow) update();
    if (effects.moveHostBarBy && hostBar_) hostBar_->move(hostBar_->pos() + QPoint(effects.moveHostBarBy->x, effects.moveHostBarBy->y));
    if (effects.toggleDocking) {
        StoreToggledDocking();
        RestartProgram();
    }
    if (effects.toggleSearchBox) {
        searchBoxShown_ = !searchBoxShown_;
        state_.scroll.SetHold(false);
    }
    if (effects.postTopicJump) QMetaObject::invokeMethod(this, [this] { TopicJump(); }, Qt::QueuedConnection);
    if (effects.openLinkAt) OpenLinkAt(QPoint(effects.openLinkAt->x, effects.openLinkAt->y));
}

void TickerWindow::TopicJump() {
    std::shared_ptr<const display::TickerFrameText> text = state_.frame.Latest();
    static const std::vector<display::LinkEntry> none;
    const std::vector<display::LinkEntry>& entries = text ? text->links.Entries() : none;
    state_.scroll.SetOffset(TopicJumpOffset(entries, state_.scroll.Offset(), state_.scroll.Forward()));
    tickPause_ = 0;
    repaint();
    ScrollTick();
    repaint();
    tickPause_ = TopicJumpPause;
}

std::vector<MenuItem> TickerWindow::CurrentMenuItems() const {
    MenuState menu;
    menu.floating = state_.live.undocked && hostBar_ != nullptr;
    menu.fetchInProgress = state_.fetchInProgress;
    menu.searchBoxShown = searchBoxShown_;
    menu.alwaysOnTop = state_.live.alwaysOnTop;
    return ContextMenuItems(menu);
}

void TickerWindow::ShowContextMenu(QPoint globalPosition) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("TickerMenu"));
    for (const MenuItem& item : CurrentMenuItems()) {
        if (item.IsSeparator()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromLatin1(item.text));
        action->setData(int(item.command));
        action->setEnabled(item.enabled);
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    QAction* chosen = menu.exec(globalPosition);
    if (chosen) RunCommand(Command(chosen->data().toInt()), true);
}

void TickerWindow::RunCommand(Command command, bool fromMenu) {
    if (fromMenu) {
        erasePanel_ = true;
        repaint();
        ScrollTick();
    }
    switch (command) {
    case Command::Preferences: OpenPreferences(); break;
    case Command::Exit: CloseProgram(); break;
    case Command::About: ShowAbout(); break;
    case Command::UpdateNow: StartUpdate(); break;
    case Command::Help: OpenLinkAction(-2); break;
    case Command::ToggleDock:
        StoreToggledDocking();
        RestartProgram();
        break;
    case Command::SearchWindow: searchBoxShown_ = !searchBoxShown_; break;
    case Command::AlwaysOnTop:
        state_.live.alwaysOnTop = !state_.live.alwaysOnTop;
        if (hostBar_) SetHostBarTopmost(state_.live.alwaysOnTop);
        state_.Store().WriteSetting(SettingId::AlwaysOnTop, state_.live.alwaysOnTop ? 1 : 0);
        break;
    case Command::None: break;
    }
}

void TickerWindow::OnInstanceMessage(uint32_t number) {
    if (number == platform::TickerCloseRequest) CloseProgram();
    else if (number == platform::PartnerPageRequest) OpenLinkAction(-3);
}

void TickerWindow::SetHostBarTopmost(bool topmost) {
    // Once shown, through the QWindow, so the native window is kept (and with it
    // WM_CLASS); before that the widget's flags are free to change.
    if (QWindow* window = hostBar_->windowHandle(); window && hostBar_->isVisible()) {
        window->setFlag(Qt::WindowStaysOnTopHint, topmost);
    } else {
        hostBar_->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    }
}

void TickerWindow::StoreToggledDocking() {
    // The live value stays, so this instance closes as the mode it is in.
    state_.Store().WriteSetting(SettingId::DockInTaskbar, state_.live.undocked ? 0 : 1);
}

void TickerWindow::StorePlacementIfFloating() {
    if (!state_.live.undocked || state_.leavingSaver || hostBar_ == nullptr) return;
    if (state_.mode != PresentationMode::Floating) return;
    const QRect r = hostBar_->PlacementRect();
    state_.Store().WritePlacement(r.left(), r.top(), r.left() + r.width(), r.top() + r.height(), ScreenOf(this));
}

void TickerWindow::CloseProgram() {
    if (closing_) return;
    closing_ = true;
    StorePlacementIfFloating();
    scrollTimer_.stop();
    refreshTimer_.stop();
    upkeepTimer_.stop();
    if (services_.dock) services_.dock->ReleaseTrayRoom();
    CloseModalWindows();
    // exit(), not quit(): quit() is cancelled by any window that refuses to close,
    // and exit() also ends the nested loop of a dialog or menu still running. The
    // windows themselves go when main() leaves the event loop and drops them.
    QCoreApplication::exit(0);
}

// An open About box, Preferences sheet, message box or menu must not hold the close.
void TickerWindow::CloseModalWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->reject();
        else if (auto* menu = qobject_cast<QMenu*>(widget)) menu->close();
    }
}

void TickerWindow::OnDestroyedFromOutside() {
    if (closing_) return;
    // The saver has ended and the server took the bar with its window: leave the
    // overlay as the saver watch would, then end like "Exit".
    if (state_.mode == PresentationMode::ScreenSaver && !restartPending_) {
        state_.leavingSaver = true;
        state_.Store().WriteSetting(SettingId::ScreenSaverMode, 0);
        RestartOnce();
    }
    CloseProgram();
}

bool TickerWindow::EndUpdateThread(std::chrono::milliseconds wait) {
    if (cycle_ && !cycle_->StopAndWait(wait)) return false;
    cycle_.reset();
    return true;
}

void TickerWindow::StartUpdate() {
    if (cycle_) cycle_->StartUpdate(CurrentUpdateRequest());
}

// The cycle's call-outs come from the UpdateThread: each is posted to this thread.
void TickerWindow::MakeUpdateCycle() {
    platform::ProgramFiles files = platform::CurrentProgramFiles();
    files.MakeCacheDirectory();  // answers that cannot be kept are shown all the same
    const settings::SettingsStore& store = state_.Store();
    platform::Hive* hive = state_.settings.hive.get();
    std::filesystem::path httpHelper = files.Path(platform::ProgramFile::HttpHelper);
    feed::UpdateCycleConfig config{
        .store = store,
        .files = std::move(files),
        .programFile = QCoreApplication::applicationFilePath().toStdString(),
        .openSession =
            [&store, hive, httpHelper = std::move(httpHelper),
             environment = linkout::Environment::FromProcess()](platform::HttpSessionOptions options) {
                std::string dataUrl = store.ReadText(settings::names::DataServer);
                if (dataUrl.empty()) dataUrl = feed::BuiltInDataUrl();
                if (auto proxy = linkout::FindProxy(hive, environment, dataUrl)) options.proxy = *proxy;
                return platform::OpenHelperHttpSession(httpHelper, std::move(options));
            },
        .now = [] { return feed::LocaleUpdateTime(std::chrono::system_clock::now()); }};
    feed::UpdateCycleShared shared{state_.feed,        state_.programUpdate, state_.fetchInProgress, state_.textReady,
                                   state_.scroll,      state_.frame,         state_.metrics};
    // The text area is drawn by the scroll timer; a repaint redraws the rest now.
    feed::UpdateCycleWindow window{
        .repaint = [this] { QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection); },
        .showStatusLine =
            [this](const std::string& line) {
                QMetaObject::invokeMethod(this, [this, line] { ShowStatusLine(line); }, Qt::QueuedConnection);
            },
        .close = [this] { QMetaObject::invokeMethod(this, [this] { CloseProgram(); }, Qt::QueuedConnection); }};
    cycle_ = std::make_unique<feed::UpdateCycle>(std::move(config), shared, std::move(window));
    cycle_->SetStandingNotice(state_.settingsNotice);
}

feed::UpdateRequest TickerWindow::CurrentUpdateRequest() const {
    const settings::LiveSettings& live = state_.live;
    settings::LoginSnapshot login = live.Login();
    feed::UpdateRequest request;
    feed::FeedRequestSettings& s = request.settings;
    s.useMyOrvia = live.useMyOrvia;
    s.serviceBranding = live.serviceBranding;
    s.stockQuotes = live.content.stockQuotes;
    s.weather = live.content.weather;
    s.temperatureSystem = live.temperatureUnit;
    s.storiesPerTopic = live.storiesPerTopic;
    s.usHeadlines = live.content.usHeadlines;
    s.worldHeadlines = live.content.worldHeadlines;
    s.businessHeadlines = live.content.businessHeadlines;
    s.politicsHeadlines = live.content.politicsHeadlines;
    s.technologyHeadlines = live.content.technologyHeadlines;
    s.sportsHeadlines = live.content.sportsHeadlines;
    s.entertainmentHeadlines = live.content.entertainmentHeadlines;
    s.stockSymbols = std::move(login.stockSymbols);
    s.userId = std::move(login.userId);
    s.password = std::move(login.password);
    request.screenWidth = screen() ? screen()->geometry().width() : width();
    return request;
}

// The HostBar shows the StatusLine, and the text area's tooltip follows it.
void TickerWindow::ShowStatusLine(const std::string& statusLine) {
    state_.live.statusLine = statusLine;
    BuildTooltips(rect());
    if (hostBar_) hostBar_->update();
}

void TickerWindow::OpenLinkAt(QPoint point) { OpenLinkWithView(point.x(), point.y()); }

void TickerWindow::OpenLinkAction(int code) { OpenLinkWithView(code, code); }

void TickerWindow::OpenLinkWithView(int32_t x, int32_t y) {
    // Held for the call: the links are read from this snapshot.
    const std::shared_ptr<const display::TickerFrameText> text = state_.frame.Latest();
    linkout::OpenLinkView view;
    view.clientWidth = width();
    view.textOrigin = display::TextOrigin(SaverShown());
    view.scrollOffset = state_.scroll.Offset();
    view.cycleWidth = text ? text->cycleWidth : 0;
    view.links = text ? &text->links : nullptr;
    view.showingSponsor = sponsorFace_.ShowingSponsor();
    view.searchBoxShown = searchBoxShown_;
    view.searchText = searchBox_ ? searchBox_->SearchWords() : std::string();
    linkOut_.OpenLink(x, y, view);
    update();
}
void TickerWindow::BuildTooltips(QRect rect) {
    tooltips_ = display::TooltipTable(rect.width(), rect.height(), height(), state_.live.statusLine,
                                      sponsorFace_.SponsorTip());
}

}  // namespace kestrane::shell
