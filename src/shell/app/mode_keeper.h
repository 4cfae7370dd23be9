// ModeKeeper: what the TickerWindow's PresentationMode asks of it while it runs.
// It watches for a screen saver to join or leave, keeps the docked strip in its
// panel, tests the taskbar's edge, keeps the floating HostBar (its placement, the
// topmost flag, a drag), and restarts the program when the mode is to change. A
// restart is asked at most once: the new instance closes this one.
//
// It draws nothing and owns no window; the strip's window and the HostBar are the
// TickerWindow's and the program's.
#pragma once

#include <QPoint>
#include <QWidget>

#include "program_state.h"

namespace kestrane::shell {

class HostBar;

// The floating HostBar as a window of its own size on tiling window managers too.
void MarkFloatingWindow(QWidget& hostBar);

class ModeKeeper {
public:
    // hostBar null: Docked. `strip` is the TickerWindow's own window.
    ModeKeeper(ProgramState& state, PlatformServices& services, HostBar* hostBar, QWidget& strip);

    bool SaverShown() const { return state_.saverWindow != 0; }
    // In a HostBar of its own (undocked, or docked with nowhere to dock for this
    // run): the strip may drag the bar, the menu offers "Always On Top".
    bool Floating() const { return state_.mode == PresentationMode::Floating && hostBar_ != nullptr; }
    // Docked in the taskbar's tray in this run ("Dock in Taskbar" 0 and the Docked
    // mode, not in a strip of its own).
    bool DockedInTaskbar() const {
        return !state_.live.undocked && state_.mode == PresentationMode::Docked && !state_.dockedAtEdge;
    }

    // Timer 4's jobs. TaskbarEdgeJob is true when it restarts the program into the
    // HostBar; the timer is then to stop. DockedLayoutJob is true when the strip has
    // just been placed in the panel for the first time.
    bool TaskbarEdgeJob();
    void WatchScreenSaverJob();
    bool DockedLayoutJob();

    void RestartOnce();
    // "Dock in Taskbar" toggled: stored, and the new instance starts in the other mode.
    void ToggleDocking();
    void ApplyAlwaysOnTopAtStart();
    void ToggleAlwaysOnTop();
    void MoveHostBarBy(QPoint delta);
    // The HostBar's status strip shows a new StatusLine.
    void ShowStatusStrip();
    // What of the status strip the strip's window leaves uncovered, painted again.
    void RepaintUncoveredStatusStrip();

    // The program ends: the floating placement is stored and the tray room given back.
    void LeaveMode();
    // The floating window's place and size, stored now (a session saving its state).
    void StorePlacementIfFloating();
    // The server took our window with the saver's: leave the overlay as the saver
    // watch would.
    void LeaveSaverWithItsWindow();

private:
    void SetHostBarTopmost(bool topmost);

    ProgramState& state_;
    PlatformServices& services_;
    HostBar* hostBar_;
    QWidget& strip_;
    int dockedX_ = 0;
    // A restart of timer 4 (saver start or end, taskbar edge) is on its way: the
    // new instance closes this one, so the next ticks must not start more.
    bool restartPending_ = false;
};

}  // namespace kestrane::shell
