// The TickerWindow (window class "Ticker"): the strip that scrolls the ticker text.
// It loads the live settings when it is made, drives the scroll, refresh and upkeep
// timers, turns the strip's pointer into the gestures of MouseGesture, shows the
// context menu and runs its commands, and does the clean-up when the program ends.
// The strip is drawn and shown by a StripView, the mode is kept by the ModeKeeper;
// links leave through the link-out, settings through the Preferences sheet.
#pragma once

#include <QBasicTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "kestrane/display/search_box.h"
#include "kestrane/display/sponsor_face.h"
#include "kestrane/linkout/open_link.h"
#include "kestrane/shell/context_menu.h"
#include "kestrane/shell/mouse_gesture.h"
#include "mode_keeper.h"
#include "strip_view.h"
#include "update_link.h"

namespace kestrane::shell {

struct ProgramState;
struct PlatformServices;
class HostBar;

// Makes the surface that shows the strip, on `window` (the TickerWindow's own) for `client`.
using StripViewMaker = std::function<std::unique_ptr<StripView>(QWidget& window, StripClient& client)>;

class TickerWindow final : public QWidget, private StripClient {
    Q_OBJECT
public:
    // hostBar null: Docked, the window is a top-level that the tray dock takes in.
    TickerWindow(ProgramState& state, PlatformServices& services, HostBar* hostBar, QRect placement,
                 const StripViewMaker& makeStrip, UpdateCycleWiring cycle);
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
    // See UpdateLink::EndUpdateThread.
    bool EndUpdateThread(std::chrono::milliseconds wait) { return update_.EndUpdateThread(wait); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // StripClient: the strip's pointer and what its panel shows.
    void LeftPressed(QPoint point) override;
    void LeftReleased(QPoint point) override;
    void LeftDoubleClicked(QPoint point) override;
    void PointerMoved(QPoint point, bool leftButtonDown) override;
    void MenuAsked(QPoint globalPosition) override { ShowContextMenu(globalPosition); }
    display::PanelState PanelNow() const override;
    bool SaverShown() const override { return mode_.SaverShown(); }

    void LoadAtCreation();
    void StartTimers();
    void ScrollTick();
    void RefreshTick();
    void UpkeepTick();
    void TopicJump();
    void ApplyGesture(const GestureEffects& effects);
    void ShowContextMenu(QPoint globalPosition);
    void CloseModalWindows();
    void SearchBoxJob();

    void StartUpdate();  // asks the UpdateCycle for a refresh
    feed::UpdateCycleWindow CycleCallOuts();
    void ShowStatusLine(const std::string& statusLine);
    // The ways out: the web, the tooltips, the Preferences sheet, the About box.
    void OpenLinkAt(QPoint point);      // a headline, the sponsor's page or a search
    void OpenLinkAction(int code);      // -2 help, -3 partner site, -4 sign-up page
    void OpenLinkWithView(int32_t x, int32_t y);
    void BuildTooltips();               // the strip's tooltips
    void OpenPreferences();             // the Preferences sheet
    void ShowAbout();                   // the About box
    void RebuildFontsAndRepaint();

    ProgramState& state_;
    PlatformServices& services_;
    ModeKeeper mode_;
    std::unique_ptr<StripView> strip_;
    MouseGesture gesture_;
    bool boldFont_ = false;
    QBasicTimer scrollTimer_, refreshTimer_, upkeepTimer_;
    int32_t tickPause_ = 0;
    bool searchBoxShown_ = false;
    display::SponsorFace sponsorFace_;
    std::unique_ptr<display::SearchBox> searchBox_;
    // Headlines, the sponsor's page and the searches go out through these.
    linkout::NoDdeTransport dde_;
    linkout::DetachedProcessStarter starter_;
    linkout::LinkOut linkOut_;
    bool closing_ = false;
    // Last, so it goes first: its destructor stops a running cycle and waits for
    // its thread while everything the cycle calls out to is still there.
    UpdateLink update_;
};

}  // namespace kestrane::shell
