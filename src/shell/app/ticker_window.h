// The TickerWindow (window class "Ticker"): the strip that scrolls the ticker text.
// It loads the live settings when it is made, drives the scroll, refresh and upkeep
// timers, turns the strip's pointer into the gestures of MouseGesture, shows the
// context menu and runs its commands, and does the clean-up when the program ends.
// Its parts: the StripView draws and shows the strip, the ModeKeeper keeps the
// mode, the PanelKeeper the control panel's sponsor face, SearchBox, tooltips and
// links, the UpdateLink the update cycle.
#pragma once

#include <QBasicTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "kestrane/shell/context_menu.h"
#include "kestrane/shell/mouse_gesture.h"
#include "mode_keeper.h"
#include "panel_keeper.h"
#include "strip_view.h"
#include "ui_thread_queue.h"
#include "update_link.h"

namespace kestrane::shell {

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
    display::PanelState PanelNow() const override { return panel_.PanelNow(gesture_.Pressed()); }
    bool SaverShown() const override { return mode_.SaverShown(); }

    void LoadAtCreation();
    void StartTimers();
    void ScrollTick();
    void RefreshTick();
    void UpkeepTick();
    void SearchBoxJob();
    void TopicJump();
    void ApplyGesture(const GestureEffects& effects);
    void ShowContextMenu(QPoint globalPosition);

    void StartUpdate();  // asks the UpdateCycle for a refresh
    int32_t ScreenWidth() const;
    feed::UpdateCycleWindow CycleCallOuts();
    void ShowStatusLine(const std::string& statusLine);
    void OpenPreferences();  // the Preferences sheet
    void ShowAbout();        // the About box
    void RebuildFontsAndRepaint();

    ProgramState& state_;
    PlatformServices& services_;
    ModeKeeper mode_;
    std::unique_ptr<StripView> strip_;
    PanelKeeper panel_;
    MouseGesture gesture_;
    bool boldFont_ = false;
    QBasicTimer scrollTimer_, refreshTimer_, upkeepTimer_;
    int32_t tickPause_ = 0;
    bool closing_ = false;
    // The cycle's call-outs; a child, so it outlives the cycle.
    UiThreadQueue* fromUpdateThread_ = new UiThreadQueue(this);
    // Last, so it goes first: its destructor stops a running cycle and waits for
    // its thread while everything the cycle calls out to is still there.
    UpdateLink update_;
};

}  // namespace kestrane::shell
