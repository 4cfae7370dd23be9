// The TickerWindow (window class "Ticker"): the strip that scrolls the ticker text.
// It loads the live settings when it is made, drives the scroll, refresh and upkeep
// timers, turns the strip's pointer into the gestures of MouseGesture, shows the
// context menu and runs its commands, and does the clean-up when the program ends.
// Its parts: the StripView draws and shows the strip, the ModeKeeper keeps the
// mode, the PanelKeeper the control panel's sponsor face, SearchBox, tooltips and
// links, the UpdateLink the update cycle.
#pragma once

#include <QBasicTimer>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "kestrane/display/strip_accessible.h"
#include "kestrane/shell/context_menu.h"
#include "kestrane/shell/motion.h"
#include "kestrane/shell/mouse_gesture.h"
#include "mode_keeper.h"
#include "panel_keeper.h"
#include "strip_view.h"
#include "ui_thread_queue.h"
#include "update_link.h"

namespace kestrane::shell {

// Makes the surface that shows the strip, on `window` (the TickerWindow's own) for `client`.
using StripViewMaker = std::function<std::unique_ptr<StripView>(QWidget& window, StripClient& client)>;

class FocusRing;

class TickerWindow final : public QWidget, private StripClient, private display::AccessibleStrip {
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
    // A session manager saves the session (at logout, or a checkpoint that goes on):
    // what Exit would store is stored; the program runs on until it is told to end.
    void StoreForSession() { mode_.StorePlacementIfFloating(); }
    // The X server destroyed this window or the HostBar (the panel, the saver or a
    // window manager took them): ends the program as "Exit" does, leaving the
    // overlay first when the program runs in the saver.
    void OnDestroyedFromOutside();
    // See UpdateLink::EndUpdateThread.
    bool EndUpdateThread(std::chrono::milliseconds wait) { return update_.EndUpdateThread(wait); }

protected:
    void timerEvent(QTimerEvent* event) override;
    // The keyboard on the strip: Right and Left (and Tab and Shift+Tab, which reach
    // focusNextPrevChild) move the focus ring from item to item, Enter opens the
    // item, Shift+F10 and the Menu key open the menu beside the strip, Escape gives
    // the focus back.
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // StripClient: the strip's pointer and what its panel shows.
    void LeftPressed(QPoint point) override;
    void LeftReleased(QPoint point) override;
    void LeftDoubleClicked(QPoint point) override;
    void PointerMoved(QPoint point, bool leftButtonDown) override;
    void MenuAsked(QPoint globalPosition) override { ShowContextMenu(globalPosition); }
    display::PanelState PanelNow() const override { return panel_.PanelNow(gesture_.Pressed()); }
    bool SaverShown() const override { return mode_.SaverShown(); }

    // AccessibleStrip: the strip as assistive technology and the keyboard reach it.
    std::shared_ptr<const display::TickerFrameText> ShownText() const override { return state_.frame.Latest(); }
    std::shared_ptr<const display::TextMetrics> ShownMetrics() const override { return state_.metrics.Latest(); }
    int32_t ShownOffset() const override { return state_.scroll.Offset(); }
    QRect TextArea() const override;
    int32_t TextOrigin() const override { return display::TextOrigin(SaverShown()); }
    void OpenItem(const display::StripItem& item) override;
    int FocusedItem() const override { return focusedItem_; }
    void FocusItem(int index) override;
    std::vector<display::PanelButton> PanelButtons() const override;
    QString PanelButtonName(display::PanelButton button) const override;
    QRect PanelButtonRect(display::PanelButton button) const override;
    void PressPanelButton(display::PanelButton button) override;
    std::vector<QWidget*> AccessibleWidgets() const override;

    // The items of the text being shown, as the keyboard and Step motion walk them.
    std::vector<display::StripItem> ShownItems() const;
    // Brings the item into the text area (when it is not) and returns where it is drawn.
    QRect ShowItem(const display::StripItem& item);
    void MoveFocus(bool forward);
    void DropFocus();
    bool NextTopicShown() const;  // the panel's next-topic button, none over a saver
    // The text stands still now (see HoldState), or steps in Step motion.
    bool TextHeldNow() const;
    void StepTick(const std::shared_ptr<const display::TickerFrameText>& text);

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
    // From the UpdateThread: starts the program on this thread, at its normal priority.
    bool StartOnThisThread(const std::filesystem::path& program);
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
    bool paused_ = false;       // "Pause" is checked
    StepMotion stepMotion_;
    int focusedItem_ = -1;      // the item with the keyboard's focus ring
    std::unique_ptr<FocusRing> focusRing_;
    QPointer<QMenu> openMenu_;  // the context menu while it is shown
    display::ShownTextWatch shownTextWatch_;
    // The cycle's call-outs; a child, so it outlives the cycle.
    UiThreadQueue* fromUpdateThread_ = new UiThreadQueue(this);
    // Last, so it goes first: its destructor stops a running cycle and waits for
    // its thread while everything the cycle calls out to is still there.
    UpdateLink update_;
};

}  // namespace kestrane::shell
