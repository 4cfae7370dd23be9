// Shared parts of the Preferences tests: a real hive on a temporary file, and
// recorders for what the pages ask of the program and of the sheet. The program
// (the TickerWindow and its UpdateThread) is not part of these tests, so the host is
// a recorder; the message boxes are answered by a script so that logic tests run
// without a display.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kestrane/prefs/page_dialogs.h"
#include "kestrane/prefs/page_protocol.h"
#include "kestrane/prefs/preferences_host.h"
#include "kestrane/prefs/preferences_state.h"
#include "kestrane/settings/settings_context.h"
#include "kestrane/settings/live_settings.h"
#include "support/temp_dir.h"

namespace kestrane::prefs::testing {

using kestrane::testing::TempDir;

// Every call the pages make to the program, in order, as short words.
class RecordingHost : public PreferencesHost {
public:
    std::vector<std::string> calls;
    bool fetchRunning = false;
    bool docked = false;
    int sizeDivisor = 3;
    // StartUpdate sets FetchInProgress, as the real one does, unless told not to.
    bool startSetsInProgress = true;

    bool FetchInProgress() const override { return fetchRunning; }
    void StartUpdate() override {
        calls.push_back("StartUpdate");
        if (startSetsInProgress) fetchRunning = true;
    }
    void SetRebuildFromCache() override { calls.push_back("RebuildFromCache"); }
    void SetLoginChanged() override { calls.push_back("LoginChanged"); }
    void RebuildFontsAndRepaint() override { calls.push_back("RebuildFonts"); }
    void RearmRefreshTimer(int32_t minutes) override { calls.push_back("RearmTimer " + std::to_string(minutes)); }
    bool DockedInTaskbar() const override { return docked; }
    int SizeDivisor() const override { return sizeDivisor; }
    void RestartProgram() override { calls.push_back("Restart"); }
    void OpenLink(LinkCode code) override { calls.push_back("OpenLink " + std::to_string(int(code))); }
    void PostPartnerPageRequest() override { calls.push_back("PartnerPageRequest"); }

    bool Called(const std::string& call) const {
        for (const std::string& c : calls) {
            if (c == call) return true;
        }
        return false;
    }
};

// A page's view of the sheet: what it asked for.
class RecordingSheet : public SheetSite {
public:
    int changed = 0, unchanged = 0, fetches = 0, pressOk = 0;
    void Changed() override { ++changed; }
    void Unchanged() override { ++unchanged; }
    void RequestFetch() override { ++fetches; }
    void PressOk() override { ++pressOk; }
};

class ScriptedDialogs : public PageDialogs {
public:
    bool signUpAnswer = false;
    settings::ColorRef chooserAnswer = 0;
    bool chooserCancels = false;
    int signUpAsked = 0, newsWarnings = 0, stocksWarnings = 0, selectionErrors = 0, chooserOpened = 0;
    settings::ColorRef chooserStart = 0;

    bool AskSignUp() override {
        ++signUpAsked;
        return signUpAnswer;
    }
    void WarnNewsChosenByMyOrvia() override { ++newsWarnings; }
    void WarnStocksChosenByMyOrvia() override { ++stocksWarnings; }
    void ReportEmptySelection() override { ++selectionErrors; }
    settings::ColorRef ChooseColor(settings::ColorRef start) override {
        ++chooserOpened;
        chooserStart = start;
        return chooserCancels ? start : chooserAnswer;
    }
};

// The hive and the program-wide state every page test starts from.
struct PrefsWorld {
    TempDir dir;
    settings::SettingsContext settings = settings::OpenSettings(dir.Path() / "registry.sqlite");
    const settings::SettingsStore& store = settings.store;
    settings::LiveSettings live;
    PreferencesState state;
    RecordingHost host;
    RecordingSheet sheet;
    ScriptedDialogs dialogs;
};

}  // namespace kestrane::prefs::testing
