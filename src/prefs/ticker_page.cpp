// The "Ticker" tab's logic; see ticker_page.h.
#include "kestrane/prefs/ticker_page.h"

#include <algorithm>

#include "kestrane/base/ascii.h"
#include "kestrane/base/percent.h"

namespace kestrane::prefs {

using settings::SettingId;
namespace names = settings::names;

// Moves the ticker settings between the store, the controls and the running program. SetActive
// fills the view and the live settings from the store, OnCommand marks the sheet changed and
// remembers what Apply must do beyond saving, and Apply reads the view, saves it and asks the host
// or the sheet for the work that follows. loaded_ ties them together: commands are ignored while
// it is false, and Apply and Reset clear it so that the next SetActive reads the store again. The
// refresh minutes go through minutes_, not through the controls that Apply reads.
TickerPage::TickerPage(const settings::SettingsStore& store, settings::LiveSettings& live, PreferencesState& state,
                       PreferencesHost& host, SheetSite& sheet, PageDialogs& dialogs, TickerPageView& view)
    : store_(store), live_(live), state_(state), host_(host), sheet_(sheet), dialogs_(dialogs), view_(view) {}

void TickerPage::SetActive() {
    // Coming back to the tab must not overwrite edits that are not applied yet.
    if (loaded_) return;
    TickerControls shown;
    live_.useMyOrvia = store_.ReadSetting(SettingId::MyOrvia) != 0;
    shown.useMyOrvia = live_.useMyOrvia;
    live_.autoRefresh = store_.ReadSetting(SettingId::AutoUpdate) != 0;
    shown.autoRefresh = live_.autoRefresh;
    shown.useMyOrviaEnabled = !live_.serviceBranding;
    // As stored, with spaces; the login strings in use keep their query form.
    shown.userId = store_.ReadText(names::UserId);
    shown.password = store_.ReadText(names::Password);
    shown.boldFont = store_.ReadSetting(SettingId::BoldFont) != 0;
    live_.showInSaver = store_.ReadSetting(SettingId::ShowInScreenSaver) != 0;
    shown.showInSaver = live_.showInSaver;
    state_.tickerSize = store_.ReadSetting(SettingId::TickerSize);
    shown.largeSize = state_.tickerSize != 0;
    live_.tickerSpeed = store_.ReadSetting(SettingId::TickerSpeed);
    // Only the shown speed is clamped here: a stored 9 shows as 4, and the live value stays 9
    // until Apply clamps it too.
    shown.speed = std::clamp(live_.tickerSpeed, 1, 4);
    int32_t refresh = store_.ReadNewsRefresh();
    minutes_.Load(refresh);
    shown.minutesText = UnsignedText(refresh);
    live_.pauseOnMouseOver = store_.ReadSetting(SettingId::PauseOnMouseOver) != 0;
    shown.pauseOnMouseOver = live_.pauseOnMouseOver;
    live_.motion = settings::ReadMotionChoice(store_);
    shown.motionStep = live_.Steps();
    motionChosen_ = false;
    view_.Show(shown);
    // Set after Show, so that a command raised while the controls are being filled is dropped by
    // OnCommand and does not mark the sheet changed.
    loaded_ = true;
}

void TickerPage::OnCommand(int controlId) {
    if (!loaded_) return;
    sheet_.Changed();
    if (controlId == ticker_ids::UseMyOrvia || controlId == ticker_ids::UserId ||
        controlId == ticker_ids::Password) {
        // Held in the shared state until Apply turns it into a fetch request; Reset drops it.
        state_.refetchPending = true;
    }
    // The other pages' warnings follow the check box before Apply.
    if (controlId == ticker_ids::UseMyOrvia) live_.useMyOrvia = view_.Read().useMyOrvia;
    // Apply saves the motion only after a click on one of its two buttons, so a choice the user
    // never made is not written to the store.
    if (controlId == ticker_ids::MotionScroll || controlId == ticker_ids::MotionStep) motionChosen_ = true;
}

void TickerPage::OnTrackbarEnd() { sheet_.Changed(); }

void TickerPage::OnMinutesText(std::string_view text) { minutes_.OnBuddyText(text); }

void TickerPage::ApplyLogin(const TickerControls& controls) {
    // Compared before the write below, after which the store would already hold the new value and
    // no change would show.
    if (controls.useMyOrvia != (store_.ReadSetting(SettingId::MyOrvia) != 0)) host_.SetLoginChanged();
    store_.WriteSetting(SettingId::MyOrvia, controls.useMyOrvia ? 1 : 0);
    live_.useMyOrvia = controls.useMyOrvia;

    // Cut first, so that the comparison, the stored text and the strings in use all work on the
    // same characters.
    std::string userId = controls.userId.substr(0, LoginLength);
    std::string password = controls.password.substr(0, LoginLength);
    // The strings in use are in query form, so the new ones are compared in that form:
    // an id with a space is then no change at every Apply.
    std::string queryUserId = base::QueryForm(userId);
    std::string queryPassword = base::QueryForm(password);
    settings::LoginSnapshot inUse = live_.Login();
    if (!base::EqualsNoCase(queryUserId, inUse.userId) || !base::EqualsNoCase(queryPassword, inUse.password)) {
        host_.SetLoginChanged();
    }

    if (live_.useMyOrvia && (userId.empty() || password.empty())) {
        // Whatever the answer, the setting goes off again, both live and in the store, over the 1
        // written above. The incomplete login is still saved below.
        if (dialogs_.AskSignUp()) host_.OpenLink(LinkCode::SignUp);
        live_.useMyOrvia = false;
        store_.WriteSetting(SettingId::MyOrvia, 0);
    }
    store_.WriteText(names::UserId, userId);
    store_.WriteText(names::Password, password);
    // One step, so a login running on the UpdateThread never sees half a change.
    live_.SetLogin(std::move(queryUserId), std::move(queryPassword));
}

ApplyAnswer TickerPage::Apply() {
    TickerControls controls = view_.Read();
    ApplyLogin(controls);

    live_.autoRefresh = controls.autoRefresh;
    store_.WriteSetting(SettingId::AutoUpdate, controls.autoRefresh ? 1 : 0);

    // The old value is still in the store at this point; the write has to stay after this test.
    if (controls.boldFont != (store_.ReadSetting(SettingId::BoldFont) != 0)) {
        host_.SetRebuildFromCache();
        sheet_.RequestFetch();
    }
    store_.WriteSetting(SettingId::BoldFont, controls.boldFont ? 1 : 0);

    live_.showInSaver = controls.showInSaver;
    store_.WriteSetting(SettingId::ShowInScreenSaver, controls.showInSaver ? 1 : 0);
    // Kept as 0 or 1 because the restart test below computes with it: large gives a divisor of 3 -
    // 1 = 2, the other size 3 - 0 = 3.
    state_.tickerSize = controls.largeSize ? 1 : 0;
    store_.WriteSetting(SettingId::TickerSize, state_.tickerSize);
    live_.tickerSpeed = std::clamp(controls.speed, 1, 4);
    store_.WriteSetting(SettingId::TickerSpeed, live_.tickerSpeed);

    // The timer is re-armed whatever "Auto Update" says: its handler consults the flag.
    live_.refreshMinutes = minutes_.Position();
    store_.WriteNewsRefresh(live_.refreshMinutes);
    host_.RearmRefreshTimer(live_.refreshMinutes);

    live_.pauseOnMouseOver = controls.pauseOnMouseOver;
    store_.WriteSetting(SettingId::PauseOnMouseOver, controls.pauseOnMouseOver ? 1 : 0);
    if (motionChosen_) {
        live_.motion = controls.motionStep ? settings::MotionChoice::Step : settings::MotionChoice::Scroll;
        store_.WriteSetting(SettingId::Motion, int32_t(live_.motion));
    }

    if (state_.refetchPending) sheet_.RequestFetch();
    host_.RebuildFontsAndRepaint();
    // The docked width is taken at start-up, so a new size there needs a restart.
    if (host_.DockedInTaskbar() && 3 - state_.tickerSize != host_.SizeDivisor()) host_.RestartProgram();

    sheet_.Unchanged();
    state_.refetchPending = false;
    loaded_ = false;
    return ApplyAnswer::Accept;
}

// OnCommand changes live_.useMyOrvia before Apply, so dropping the edits has to put the stored
// value back. The other live settings are not touched by a command and need no undoing.
void TickerPage::Reset() {
    loaded_ = false;
    state_.refetchPending = false;
    live_.useMyOrvia = store_.ReadSetting(SettingId::MyOrvia) != 0;
}

void TickerPage::Help() { host_.OpenLink(LinkCode::Help); }

}  // namespace kestrane::prefs
