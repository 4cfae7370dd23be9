// The program's windows for the chosen PresentationMode: the taskbar-edge test at
// start, the mode choice, the HostBar and the TickerWindow, the filter that hands
// instance messages from the X server to the TickerWindow and tells it when its
// windows were destroyed by someone else, and the end of the program by a signal or
// by the session, which closes as "Exit" does.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QSocketNotifier>
#include <chrono>
#include <memory>

#include "host_bar.h"
#include "kestrane/platform/ending_signals.h"
#include "program_state.h"
#include "ticker_window.h"

namespace kestrane::shell {

class TickerProgram final : public QObject, public QAbstractNativeEventFilter {
public:
    TickerProgram(ProgramState& state, PlatformServices& services);
    ~TickerProgram() override;

    // Creates the windows of the chosen mode. false when no TickerWindow exists.
    bool CreateWindows();
    // After the event loop: see TickerWindow::EndUpdateThread.
    bool EndUpdateThread(std::chrono::milliseconds wait);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // The application's Quit event (a session manager's "die", or quit()) ends the
    // program as Exit does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TaskbarEdgeCheckAtStart(bool& undocked);
    void CreateFloating();
    void CreateScreenSaver();
    void HostTickerWindow();  // into the HostBar, following its size and close
    bool CreateDocked();
    // Docked where no tray exists: a strip along the screen's edge that keeps its
    // height free, a layer surface on a Wayland compositor with layer-shell, an
    // app bar on X11. false when neither can be made.
    bool CreateEdgeStrip();
    bool CreateLayerStrip();
    bool CreateAppBar();
    void ApplyWindowClasses();
    bool DestroyedFromOutside(const void* message) const;
    void EndAsExitOnSignalsAndSessionEnd();

    ProgramState& state_;
    PlatformServices& services_;
    std::unique_ptr<HostBar> hostBar_;
    std::unique_ptr<TickerWindow> dockedTicker_;  // the TickerWindow when it has no HostBar
    TickerWindow* ticker_ = nullptr;
    std::unique_ptr<platform::EndingSignals> endingSignals_;
    std::unique_ptr<QSocketNotifier> endingNotifier_;  // goes before the signals' pipe
};

}  // namespace kestrane::shell
