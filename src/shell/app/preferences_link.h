// PreferencesLink: the running ticker as the Preferences sheet's PreferencesHost.
// The flags and numbers come from the ProgramState, the restart and the docked
// test from the ModeKeeper, the partner-page request from the instance messages;
// what only the TickerWindow can do (a refresh, fonts and repaint, its refresh
// timer, the link-out) it hands in as actions.
#pragma once

#include <QWidget>
#include <functional>

#include "kestrane/prefs/preferences_host.h"
#include "mode_keeper.h"
#include "program_state.h"

namespace kestrane::shell {

struct TickerActions {
    std::function<void()> startUpdate;
    std::function<void()> rebuildFontsAndRepaint;
    std::function<void(int32_t minutes)> rearmRefreshTimer;
    std::function<void(prefs::LinkCode code)> openLink;
};

class PreferencesLink final : public prefs::PreferencesHost {
public:
    // `window`: the TickerWindow's own, to which the partner-page request goes.
    PreferencesLink(ProgramState& state, PlatformServices& services, ModeKeeper& mode, platform::XWindowId window,
                    TickerActions actions);

    bool FetchInProgress() const override { return state_.fetchInProgress; }
    void StartUpdate() override { actions_.startUpdate(); }
    void SetRebuildFromCache() override { state_.feed.rebuildFromCache = true; }
    void SetLoginChanged() override { state_.feed.loginChanged = true; }
    void RebuildFontsAndRepaint() override { actions_.rebuildFontsAndRepaint(); }
    void RearmRefreshTimer(int32_t minutes) override { actions_.rearmRefreshTimer(minutes); }
    bool DockedInTaskbar() const override { return mode_.DockedInTaskbar(); }
    int SizeDivisor() const override { return state_.sizeDivisor; }
    void RestartProgram() override { mode_.RestartOnce(); }
    void OpenLink(prefs::LinkCode code) override { actions_.openLink(code); }
    void PostPartnerPageRequest() override { services_.messages->PostPartnerPageRequest(window_); }

private:
    ProgramState& state_;
    PlatformServices& services_;
    ModeKeeper& mode_;
    platform::XWindowId window_;
    TickerActions actions_;
};

// Runs the Preferences sheet over `window` (the TickerWindow's own), with a
// PreferencesLink as its host, until it is closed.
void OpenPreferencesSheet(QWidget& window, ProgramState& state, PlatformServices& services, ModeKeeper& mode,
                          TickerActions actions);

}  // namespace kestrane::shell
