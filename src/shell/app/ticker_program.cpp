// Start-up of the windows per mode and the delivery of instance messages.
#include "ticker_program.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <xcb/xcb.h>

#include <cmath>
#include <optional>

#include "kestrane/feed/update_cycle_locale.h"
#include "kestrane/platform/app_bar.h"
#include "kestrane/platform/layer_strip.h"
#include "kestrane/linkout/environment.h"
#include "kestrane/linkout/proxy_lookup.h"
#include "kestrane/platform/http_helper.h"
#include "kestrane/platform/local_service.h"
#include "kestrane/platform/program_directory.h"
#include "kestrane/shell/host_bar_rules.h"
#include "layer_strip_view.h"
#include "x11_strip_view.h"

namespace kestrane::shell {

using settings::SettingId;

namespace {

constexpr const char* EdgeMessage =
    "The ZovuDovada cannot run in the Windows taskbar when it is docked to either the left or right side of the screen";
constexpr const char* EdgeCaption = "STARTUP:  Kestrane Ticker";
constexpr const char* InstanceName = "ticker";
// The docked strip of our own: as high as a floating window starts, along the
// bottom unless "Docked Edge" says the top.
constexpr int EdgeStripHeight = 24;

platform::StripEdge EdgeStripEdge(const settings::SettingsStore& store) {
    const auto edge = settings::DockedEdgeChoice(store.ReadSetting(SettingId::DockedEdge));
    return edge == settings::DockedEdgeChoice::Top ? platform::StripEdge::Top : platform::StripEdge::Bottom;
}

QRect ScreenRect() { return QGuiApplication::primaryScreen()->geometry(); }

void* XcbConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? static_cast<void*>(x11->connection()) : nullptr;
}

// Each session of a cycle runs in the HTTP helper, through the browser's proxy for
// the data server (the installed ticker's built-in service through the user's socket);
// the StatusLine's time is the locale's.
UpdateCycleWiring WireUpdateCycle(ProgramState& state) {
    platform::ProgramFiles files = platform::CurrentProgramFiles();
    files.MakeCacheDirectory();  // answers that cannot be kept are shown all the same
    const platform::HttpSessionOptions local = platform::WithLocalService({}, files);
    const settings::SettingsStore& store = state.Store();
    platform::Hive* hive = state.settings.hive.get();
    std::filesystem::path httpHelper = files.Path(platform::ProgramFile::HttpHelper);
    feed::UpdateCycleConfig config{
        .store = store,
        .files = std::move(files),
        .programFile = QCoreApplication::applicationFilePath().toStdString(),
        .openSession =
            [&store, hive, httpHelper = std::move(httpHelper),
             environment = linkout::Environment::FromProcess(), local](platform::HttpSessionOptions options) {
                options.localServiceOrigin = local.localServiceOrigin;
                options.localServiceSocket = local.localServiceSocket;
                std::string dataUrl = store.ReadText(settings::names::DataServer);
                if (dataUrl.empty()) dataUrl = feed::BuiltInDataUrl();
                if (auto proxy = linkout::FindProxy(hive, environment, dataUrl)) options.proxy = *proxy;
                return platform::OpenHelperHttpSession(httpHelper, std::move(options));
            },
        .now = [] { return feed::LocaleUpdateTime(std::chrono::system_clock::now()); },
        // Right after the package is installed the user's socket is not listening yet.
        .serviceUnreachable =
            [local](const std::string& url) {
                if (platform::GoesToLocalService(local, url)) platform::StartLocalService();
            }};
    feed::UpdateCycleShared shared{state.feed,   state.programUpdate, state.fetchInProgress, state.textReady,
                                   state.scroll, state.frame,         state.metrics};
    return UpdateCycleWiring{std::move(config), shared, state.standingNotices};
}

// The strip shows in the TickerWindow's own X11 window.
StripViewMaker X11Strip(const ProgramState& state) {
    return [&colors = state.live.colors](QWidget& window, StripClient& client) -> std::unique_ptr<StripView> {
        return std::make_unique<X11StripView>(window, client, colors);
    };
}

}  // namespace

TickerProgram::TickerProgram(ProgramState& state, PlatformServices& services)
    : state_(state), services_(services) {
    qApp->installNativeEventFilter(this);
}

TickerProgram::~TickerProgram() {
    qApp->removeNativeEventFilter(this);
    // The TickerWindow goes first, as a child of the HostBar or on its own.
    dockedTicker_.reset();
    hostBar_.reset();
}

bool TickerProgram::EndUpdateThread(std::chrono::milliseconds wait) {
    return ticker_ == nullptr || ticker_->EndUpdateThread(wait);
}

void TickerProgram::TaskbarEdgeCheckAtStart(bool& undocked) {
    if (!services_.dock || !services_.dock->TaskbarEdgeCheck(undocked)) return;
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(EdgeCaption), QString::fromLatin1(EdgeMessage),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("TaskbarEdgeMessage"));
    box.exec();
    undocked = true;
    state_.Store().WriteSetting(SettingId::DockInTaskbar, 1);
}

bool TickerProgram::CreateWindows() {
    const settings::SettingsStore& store = state_.Store();
    bool undocked = store.ReadSetting(SettingId::DockInTaskbar) == 1;
    TaskbarEdgeCheckAtStart(undocked);
    state_.preferences.tickerSize = store.ReadSetting(SettingId::TickerSize);
    state_.sizeDivisor = platform::SizeDivisor(state_.preferences.tickerSize);

    state_.inSaverMode = store.ReadSetting(SettingId::ScreenSaverMode) == 1;
    // The saver is asked only when the overlay could follow: asking registers
    // our window attributes with it.
    const bool saverWanted = state_.inSaverMode && store.ReadSetting(SettingId::ShowInScreenSaver) != 0;
    const platform::SaverState saver =
        services_.saver && saverWanted ? services_.saver->Query() : platform::SaverState{};
    state_.saverWindow = saver.on ? saver.window : 0;
    state_.mode = ChooseMode(state_.inSaverMode, state_.saverWindow != 0, undocked);

    switch (state_.mode) {
    case PresentationMode::ScreenSaver: CreateScreenSaver(); break;
    case PresentationMode::Floating: CreateFloating(); break;
    case PresentationMode::Docked:
        if (!CreateDocked()) {
            state_.mode = PresentationMode::Floating;  // this run only; the stored mode stays
            CreateFloating();
        }
        break;
    }
    ApplyWindowClasses();
    if (ticker_ == nullptr) return false;
    EndAsExitOnSignalsAndSessionEnd();
    return true;
}

// SIGTERM (a session manager at logout), SIGINT and SIGHUP, and the end of an X
// session: the placement is stored and the program ends as at "Exit", on this
// thread, never in the signal handler.
void TickerProgram::EndAsExitOnSignalsAndSessionEnd() {
    endingSignals_ = platform::EndingSignals::Install();
    if (endingSignals_) {
        endingNotifier_ = std::make_unique<QSocketNotifier>(endingSignals_->Descriptor(), QSocketNotifier::Read);
        QObject::connect(endingNotifier_.get(), &QSocketNotifier::activated, ticker_, [this] {
            if (endingSignals_->Take()) ticker_->CloseProgram();
        });
    }
    // A session manager asks first to save (commit data and save state, at logout
    // or a mere checkpoint; the logout may still be cancelled), and then tells the
    // program to end, which Qt delivers as the application's Quit event.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, ticker_,
                     [this](QSessionManager&) { ticker_->StoreForSession(); });
    QObject::connect(qApp, &QGuiApplication::saveStateRequest, ticker_,
                     [this](QSessionManager&) { ticker_->StoreForSession(); });
    qApp->installEventFilter(this);
}

bool TickerProgram::eventFilter(QObject* watched, QEvent* event) {
    if (watched != qApp || event->type() != QEvent::Quit || ticker_ == nullptr) return false;
    ticker_->CloseProgram();
    return true;
}

void TickerProgram::CreateFloating() {
    const QRect screen = ScreenRect();
    // The stored place is in the server's pixels, the size in the toolkit's.
    std::optional<settings::Placement> stored = state_.Store().ReadPlacement();
    if (const qreal scale = QGuiApplication::primaryScreen()->devicePixelRatio(); stored && scale != 1) {
        stored->x = int32_t(std::lround(stored->x / scale));
        stored->y = int32_t(std::lround(stored->y / scale));
    }
    const FloatingPlacement placement = ChooseFloatingPlacement(stored, {screen.width(), screen.height()});
    Qt::WindowFlags flags = Qt::Window;
    if (placement.captionless) flags |= Qt::FramelessWindowHint;
    else flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
    hostBar_ = std::make_unique<HostBar>(state_, placement.captionless, flags);
    hostBar_->setGeometry(placement.x, placement.y, placement.width, placement.height);
    ticker_ = new TickerWindow(state_, services_, hostBar_.get(), hostBar_->TickerArea(), X11Strip(state_),
                               WireUpdateCycle(state_));
    HostTickerWindow();
    // After the TickerWindow's creation, which may have changed the bar's flags.
    MarkFloatingWindow(*hostBar_);
    hostBar_->show();
}

void TickerProgram::CreateScreenSaver() {
    // The overlay shows the cache first and then fetches, as a normal start does.
    state_.feed.rebuildFromCache = false;
    const QRect screen = ScreenRect();
    // Display only: it takes no input, so it is never a way past a locking saver.
    hostBar_ = std::make_unique<HostBar>(state_, false,
                                         Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                                             Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    hostBar_->setGeometry(0, screen.height() - SaverBarHeight, screen.width(), SaverBarHeight);
    ticker_ = new TickerWindow(state_, services_, hostBar_.get(), hostBar_->TickerArea(), X11Strip(state_),
                               WireUpdateCycle(state_));
    HostTickerWindow();
    // Into the saver's window first; shown there, the toolkit keeps it in place.
    if (services_.saver) services_.saver->PlaceOverlay(hostBar_->winId(), SaverBarHeight);
    hostBar_->show();
}

void TickerProgram::HostTickerWindow() {
    hostBar_->SetTickerWindow(ticker_);
    QObject::connect(hostBar_.get(), &HostBar::tickerResized, ticker_, &TickerWindow::FollowResize);
    QObject::connect(hostBar_.get(), &HostBar::heightChanged, ticker_, &TickerWindow::RemeasureFromCache);
    QObject::connect(hostBar_.get(), &HostBar::closeAsked, ticker_, &TickerWindow::CloseProgram);
}

bool TickerProgram::CreateDocked() {
    // The tray first, where one exists.
    if (!services_.dock || !services_.dock->TrayAvailable()) return CreateEdgeStrip();
    const platform::TrayRoom room = services_.dock->ReserveTrayRoom(state_.sizeDivisor);
    if (room.status != platform::ReserveStatus::Reserved || room.ReservedWidth <= 0) {
        services_.dock->ReleaseTrayRoom();
        return false;
    }
    const platform::DockedPlacement placement = services_.dock->ComputeDockedPlacement();
    const QRect rect(placement.rect.x, placement.rect.y, room.ReservedWidth,
                     std::max(1, placement.rect.height));
    dockedTicker_ = std::make_unique<TickerWindow>(state_, services_, nullptr, rect, X11Strip(state_),
                                                   WireUpdateCycle(state_));
    ticker_ = dockedTicker_.get();
    return true;
}

bool TickerProgram::CreateEdgeStrip() {
    state_.dockedAtEdge = CreateLayerStrip() || CreateAppBar();
    return state_.dockedAtEdge;
}

bool TickerProgram::CreateLayerStrip() {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return false;
    const platform::StripEdge edge = EdgeStripEdge(state_.Store());
    auto strip = std::make_shared<std::unique_ptr<platform::LayerStrip>>(
        platform::LayerStrip::Open({edge, 0, EdgeStripHeight}));
    if (!*strip) return false;
    const QSize size((*strip)->LogicalWidth(), (*strip)->LogicalHeight());
    // The TickerWindow's own window is never shown: it carries the class the other
    // instances look for, and its size is the strip's.
    const QRect place = LayerStripView::PlaceOnScreen(ScreenRect(), size, edge);
    StripViewMaker onLayer = [this, strip, edge](QWidget& window, StripClient& client) -> std::unique_ptr<StripView> {
        return std::make_unique<LayerStripView>(window, client, state_.live.colors, std::move(*strip), edge,
                                                [this] {
                                                    if (ticker_) ticker_->OnDestroyedFromOutside();
                                                });
    };
    dockedTicker_ = std::make_unique<TickerWindow>(state_, services_, nullptr, place, onLayer, WireUpdateCycle(state_));
    ticker_ = dockedTicker_.get();
    return true;
}

bool TickerProgram::CreateAppBar() {
    void* connection = XcbConnection();
    std::unique_ptr<platform::AppBar> appBar = platform::AppBar::Open();
    if (connection == nullptr || !appBar) return false;
    // The bar's place and struts are the server's pixels; the toolkit's geometry is
    // in its own, which differ by the screen's scale.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal scale = screen->devicePixelRatio();
    const QRect logical = screen->geometry();
    const platform::DockRect monitor{int(std::lround(logical.x() * scale)), int(std::lround(logical.y() * scale)),
                                     int(std::lround(logical.width() * scale)),
                                     int(std::lround(logical.height() * scale))};
    const platform::AppBarGeometry bar = platform::ComputeAppBar(
        EdgeStripEdge(state_.Store()), int(std::lround(EdgeStripHeight * scale)), monitor, appBar->RootHeight());
    const QRect rect(QPoint(int(std::lround(bar.rect.x / scale)), int(std::lround(bar.rect.y / scale))),
                     QSize(int(std::lround(bar.rect.width / scale)), int(std::lround(bar.rect.height / scale))));
    dockedTicker_ = std::make_unique<TickerWindow>(state_, services_, nullptr, rect, X11Strip(state_),
                                                   WireUpdateCycle(state_));
    ticker_ = dockedTicker_.get();
    // A window the window manager takes, as a dock: no frame, no focus, fixed.
    ticker_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    ticker_->setFixedSize(rect.size());
    ticker_->setGeometry(rect);
    if (!appBar->MakeAppBar(ticker_->winId(), bar)) {
        ticker_ = nullptr;
        dockedTicker_.reset();
        return false;
    }
    ticker_->show();
    return true;
}

void TickerProgram::ApplyWindowClasses() {
    void* connection = XcbConnection();
    if (connection == nullptr) return;
    if (hostBar_) {
        platform::SetWindowClass(connection, hostBar_->winId(), InstanceName, "SSBar");
        platform::MarkProgramWindow(connection, hostBar_->winId());
    }
    if (ticker_) {
        platform::SetWindowClass(connection, ticker_->winId(), InstanceName, "Ticker");
        platform::MarkProgramWindow(connection, ticker_->winId());
    }
}

// The panel, the saver or the server may destroy our windows under us: the panel's
// program ends and takes the docked TickerWindow with it, the saver ends and takes
// the bar in its window. A program without its windows must not live on.
bool TickerProgram::DestroyedFromOutside(const void* message) const {
    auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    const xcb_window_t gone = static_cast<const xcb_destroy_notify_event_t*>(message)->window;
    return gone == xcb_window_t(ticker_->winId()) || (hostBar_ && gone == xcb_window_t(hostBar_->winId()));
}

bool TickerProgram::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || ticker_ == nullptr) return false;
    if (DestroyedFromOutside(message)) {
        ticker_->OnDestroyedFromOutside();
        return false;
    }
    const std::optional<platform::InstanceMessage> decoded = services_.messages->DecodeXcbEvent(message);
    if (!decoded || decoded->window != ticker_->winId()) return false;
    ticker_->OnInstanceMessage(decoded->number);
    return true;
}

}  // namespace kestrane::shell
