// PreferencesHost: what the Preferences sheet asks of the running program. The
// TickerWindow implements it; the pages call it while they apply, cancel or handle a
// control. Nothing here is Qt: the page logic that calls it is plain C++.
#pragma once

#include <cstdint>

namespace kestrane::prefs {

// The action codes that OpenLink takes in place of a point; each is passed as (code, code).
enum class LinkCode : int {
    SymbolLookup = -1,
    Help = -2,
    PartnerSite = -3,
    SignUp = -4,
};

class PreferencesHost {
public:
    virtual ~PreferencesHost() = default;

    // The UpdateThread is running; a fetch started now would be dropped.
    virtual bool FetchInProgress() const = 0;
    // Starts one UpdateCycle.
    virtual void StartUpdate() = 0;
    // The next UpdateCycle builds the text from the cached files instead of downloading.
    virtual void SetRebuildFromCache() = 0;
    // The next UpdateCycle logs in again (when the personal page is in use).
    virtual void SetLoginChanged() = 0;

    // Rebuilds the ticker fonts from the stored "Bold Font", takes the live colours and
    // repaints the whole TickerWindow at once.
    virtual void RebuildFontsAndRepaint() = 0;
    // Stops the refresh timer and starts it again with this interval.
    virtual void RearmRefreshTimer(int32_t minutes) = 0;

    // Docked in the taskbar in this run ("Dock in Taskbar" 0 and the Docked mode).
    virtual bool DockedInTaskbar() const = 0;
    // The divisor of the docked width, fixed at start-up.
    virtual int SizeDivisor() const = 0;
    virtual void RestartProgram() = 0;

    virtual void OpenLink(LinkCode code) = 0;
    // Posts PartnerPageRequest to the TickerWindow, which opens the partner's site.
    virtual void PostPartnerPageRequest() = 0;
};

}  // namespace kestrane::prefs
