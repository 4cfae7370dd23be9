// TickerPage: the "Ticker" tab's logic. It loads the login, refresh, speed, screen
// saver, size and bold settings into the page's controls, tracks edits, and at Apply
// stores them (with the pause and motion choices), updates the live copies and asks the program for the effects (login
// again, rebuild from the cache, re-armed timer, fonts, restart when docked).
//
// The controls themselves are behind TickerPageView; this class has no widgets.
#pragma once

#include <string>

#include "kestrane/prefs/page_dialogs.h"
#include "kestrane/prefs/page_protocol.h"
#include "kestrane/prefs/preferences_host.h"
#include "kestrane/prefs/preferences_state.h"
#include "kestrane/prefs/up_down.h"
#include "kestrane/settings/settings_store.h"
#include "kestrane/settings/live_settings.h"

namespace kestrane::prefs {

// Control ids of the page.
namespace ticker_ids {
inline constexpr int Speed = 1009, Minutes = 1013, MinutesUpDown = 1012, UserId = 1048, Password = 1052;
inline constexpr int UseMyOrvia = 1010, ShowInSaver = 1054, LargeSize = 1055, Banner = 1057;
inline constexpr int BoldFont = 1046, Refresh = 1069;
inline constexpr int PauseOnMouseOver = 1090, MotionScroll = 1091, MotionStep = 1092;
}  // namespace ticker_ids

struct TickerControls {
    bool useMyOrvia = false;
    bool useMyOrviaEnabled = true;  // off under ServiceBranding
    std::string userId, password;   // as the edits hold them, spaces and all
    bool autoRefresh = false, boldFont = false, showInSaver = false, largeSize = false;
    int speed = 1;                  // the trackbar, 1 to 4
    std::string minutesText;
    bool pauseOnMouseOver = false;
    bool motionStep = false;        // "Step" chosen, else "Scroll"
};

class TickerPageView {
public:
    virtual ~TickerPageView() = default;
    // Shows values without their change notifications reaching the page.
    virtual void Show(const TickerControls& controls) = 0;
    virtual TickerControls Read() const = 0;
};

inline constexpr size_t LoginLength = 49;  // characters of the user id and password taken

class TickerPage : public PropertyPage {
public:
    TickerPage(const settings::SettingsStore& store, settings::LiveSettings& live, PreferencesState& state,
               PreferencesHost& host, SheetSite& sheet, PageDialogs& dialogs, TickerPageView& view);

    void SetActive() override;
    ApplyAnswer Apply() override;
    void Reset() override;
    void Help() override;

    // A click or an edit change from a control of the page.
    void OnCommand(int controlId);
    // The end of a trackbar move.
    void OnTrackbarEnd();
    // Edit 1013's text changed (the up-down reads it).
    void OnMinutesText(std::string_view text);
    // An arrow step of the up-down: the text edit 1013 gets.
    std::string StepMinutes(int direction) { return minutes_.Step(direction); }

    bool Loaded() const { return loaded_; }
    int32_t MinutesPosition() const { return minutes_.Position(); }

private:
    void ApplyLogin(const TickerControls& controls);

    const settings::SettingsStore& store_;
    settings::LiveSettings& live_;
    PreferencesState& state_;
    PreferencesHost& host_;
    SheetSite& sheet_;
    PageDialogs& dialogs_;
    TickerPageView& view_;
    UpDown minutes_{10, 60};
    bool loaded_ = false;
    // "Motion" is stored only once chosen here, so an unset one keeps following the desktop.
    bool motionChosen_ = false;
};

}  // namespace kestrane::prefs
