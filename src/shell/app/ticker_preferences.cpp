// The TickerWindow's side of the Preferences sheet and the About box: the host the
// sheet's pages call while they apply, and the fonts and timer they change.
#include <QTimerEvent>

#include "kestrane/prefs/preferences_host.h"
#include "kestrane/prefs/preferences_sheet.h"
#include "kestrane/shell/scroll_tick.h"
#include "kestrane/shell/start_up.h"
#include "program_state.h"
#include "ticker_window.h"

namespace kestrane::shell {

class TickerWindow::PreferencesLink final : public prefs::PreferencesHost {
public:
    explicit PreferencesLink(TickerWindow& window) : window_(window) {}

    bool FetchInProgress() const override { return window_.state_.fetchInProgress; }
    void StartUpdate() override { window_.StartUpdate(); }
    void SetRebuildFromCache() override { window_.state_.feed.rebuildFromCache = true; }
    void SetLoginChanged() override { window_.state_.feed.loginChanged = true; }
    void RebuildFontsAndRepaint() override { window_.RebuildFontsAndRepaint(); }
    void RearmRefreshTimer(int32_t minutes) override {
        window_.refreshTimer_.start(RefreshIntervalMs(minutes), &window_);
    }
    bool DockedInTaskbar() const override {
        return !window_.state_.live.undocked && window_.state_.mode == PresentationMode::Docked;
    }
    int SizeDivisor() const override { return window_.state_.sizeDivisor; }
    void RestartProgram() override { window_.RestartOnce(); }
    void OpenLink(prefs::LinkCode code) override { window_.OpenLinkAction(int(code)); }
    void PostPartnerPageRequest() override {
        window_.services_.messages->PostPartnerPageRequest(window_.winId());
    }

private:
    TickerWindow& window_;
};

void TickerWindow::OpenPreferences() {
    PreferencesLink host(*this);
    prefs::RunPreferencesSheet(this, state_.Store(), state_.live, state_.preferences, host);
}

void TickerWindow::ShowAbout() { prefs::RunAboutBox(this); }

// "Bold Font" and the colours may have changed: new fonts, their widths for the
// UpdateThread, and the whole window drawn again in the live colours.
void TickerWindow::RebuildFontsAndRepaint() {
    boldFont_ = state_.Store().ReadSetting(settings::SettingId::BoldFont) != 0;
    surface_ = QImage();
    FollowResize();
    repaint();
}

}  // namespace kestrane::shell
