// The TickerWindow (window class "Ticker"): the strip that scrolls the ticker text.
// It loads the live settings when it is made, drives the scroll, refresh and upkeep
// timers, turns mouse events into the gestures of MouseGesture, shows the context
// menu and runs its commands, and does the clean-up when the program ends. The
// text, the control panel and its tooltips are drawn by the display library into a
// surface kept here; links leave through the link-out, settings through the
// Preferences sheet.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QBasicTimer>
#include <QCursor>
#include <QImage>
#include <QWidget>
#include <chrono>
#include <memory>
#include <string>

#include "kestrane/display/control_panel.h"
#include "kestrane/display/search_box.h"
#include "kestrane/display/sponsor_face.h"
#include "kestrane/display/ticker_renderer.h"
#include "kestrane/display/tooltips.h"
#include "kestrane/feed/update_cycle.h"
#include "kestrane/linkout/open_link.h"
#include "kestrane/platform/strip_blitter.h"
#include "kestrane/shell/context_menu.h"
#include "kestrane/shell/mouse_gesture.h"

namespace kestrane::shell {

struct ProgramState;
struct PlatformServices;
class HostBar;

class TickerWindow final : public QWidget {
    Q_OBJECT
public:
    // hostBar null: Docked, the window is a top-level that the tray dock takes in.
    TickerWindow(ProgramState& state, PlatformServices& services, HostBar* hostBar, QRect placement);
    ~TickerWindow() override;

    // The HostBar has resized it: the fonts follow the new height.
    void FollowResize();
    // A height change: measure the text again from the cache, without the service.
    void RemeasureFromCache();

    void OnInstanceMessage(uint32_t number);
    void RunCommand(Command command, bool fromMenu);
    std::vector<MenuItem> CurrentMenuItems() const;

    // Ends the program: the destruction handling, any modal dialog or menu is
    // closed, and the event loop (with every nested one) ends; the HostBar (if any)
    // and this window go when main() drops them. Nothing can cancel it.
    void CloseProgram();
    // The X server destroyed this window or the HostBar (the panel, the saver or a
    // window manager took them): ends the program as "Exit" does, leaving the
    // overlay first when the program runs in the saver.
    void OnDestroyedFromOutside();
    // Stops a running UpdateCycle and waits at most `wait` for its thread; false
    // when the thread is still busy (blocked in a file system call, say), in which
    // case the cycle and everything it uses must be left alone.
    bool EndUpdateThread(std::chrono::milliseconds wait);

protected:
    void timerEvent(QTimerEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void LoadAtCreation();
    void StartTimers();
    void ScrollTick();
    void RefreshTick();
    void UpkeepTick();
    void WatchScreenSaverJob();
    void DockedLayoutJob();
    void TopicJump();
    void ApplyGesture(const GestureEffects& effects);
    void ShowContextMenu(QPoint globalPosition);
    void SetHostBarTopmost(bool topmost);
    void StoreToggledDocking();
    void StorePlacementIfFloating();
    void CloseModalWindows();
    void EnsureSurface();
    void PaintPanel();
    void ShowTextArea(const QRect& clip);
    bool OpenBlitter();
    void BlitTextArea(const QRect& clip);
    void CollectUncoveredTextArea(const QRect& clip);  // into blitParts_
    void SearchBoxJob();
    void RestartOnce();
    bool SaverShown() const;

    void StartUpdate();                 // asks the UpdateCycle for a refresh
    void MakeUpdateCycle();
    feed::UpdateRequest CurrentUpdateRequest() const;
    void ShowStatusLine(const std::string& statusLine);
    // The ways out: the web, the tooltips, the Preferences sheet, the About box.
    void OpenLinkAt(QPoint point);      // a headline, the sponsor's page or a search
    void OpenLinkAction(int code);      // -2 help, -3 partner site, -4 sign-up page
    void OpenLinkWithView(int32_t x, int32_t y);
    void BuildTooltips(QRect rect);     // the strip's tooltips
    void OpenPreferences();             // the Preferences sheet
    void ShowAbout();                   // the About box
    void RebuildFontsAndRepaint();
    class PreferencesLink;              // what the Preferences sheet asks of this window

    ProgramState& state_;
    PlatformServices& services_;
    HostBar* hostBar_;
    MouseGesture gesture_;
    display::TickerRenderer renderer_;
    QImage surface_;
    bool boldFont_ = false;
    QCursor dragCursor_;
    QCursor savedCursor_;
    QBasicTimer scrollTimer_, refreshTimer_, upkeepTimer_;
    int32_t tickPause_ = 0;
    bool searchBoxShown_ = false;
    display::SponsorFace sponsorFace_;
    display::TooltipTable tooltips_;
    std::unique_ptr<display::SearchBox> searchBox_;
    bool erasePanel_ = true;  // the next panel paint erases first
    // The backing store's text area shows the renderer's last frame: the next tick
    // may move it there instead of painting it again. Any other drawing clears it.
    bool shownFrame_ = false;
    bool framePaintPending_ = false;  // a tick's paint has been asked for, not yet done
    // On X11 a tick goes to the server straight from the timer: the strip's mirror
    // there takes the new columns and the window a copy of what nothing covers.
    // Exposed areas are painted from the surface, which holds the same frame.
    std::unique_ptr<platform::StripBlitter> blitter_;
    bool blitterTried_ = false;
    bool windowShowsFrame_ = false;  // nothing but the blitter drew the strip since its last copy
    bool surfaceBehind_ = false;     // the surface's text area is older than the renderer's frame
    std::vector<platform::BlitRect> blitParts_;
    class ExposureWatch;
    std::unique_ptr<ExposureWatch> exposureWatch_;
    // Headlines, the sponsor's page and the searches go out through these.
    linkout::NoDdeTransport dde_;
    linkout::DetachedProcessStarter starter_;
    linkout::LinkOut linkOut_;
    int dockedX_ = 0;
    bool closing_ = false;
    // A restart of timer 4 (saver start or end, taskbar edge) is on its way: the
    // new instance closes this one, so the next ticks must not start more.
    bool restartPending_ = false;
    // Last, so it goes first: its destructor stops a running cycle and waits for
    // its thread while everything the cycle calls out to is still there.
    std::unique_ptr<feed::UpdateCycle> cycle_;
};

}  // namespace kestrane::shell
