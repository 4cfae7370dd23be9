// PartnerPage and MakerPage: the two tabs that carry no settings. The partner page
// turns its globe while shown and sends any command on to the partner's site, then
// presses OK; the maker page only answers the protocol.
#pragma once

#include "kestrane/prefs/page_protocol.h"
#include "kestrane/prefs/preferences_host.h"
#include "kestrane/prefs/preferences_state.h"

namespace kestrane::prefs {

inline constexpr int GlobeFrameCount = 10;
inline constexpr int FirstGlobeBitmap = 141;
inline constexpr int GlobeIntervalMs = 200;

// Moves to the next globe frame (0 to 9, wrapping) and gives its bitmap id.
int NextGlobeBitmap(int& frame);

class PartnerPageView {
public:
    virtual ~PartnerPageView() = default;
    virtual void StartGlobeTimer() = 0;
    virtual void StopGlobeTimer() = 0;
    virtual void DrawGlobeFrame(int bitmapId) = 0;
};

class PartnerPage : public PropertyPage {
public:
    PartnerPage(PreferencesState& state, PreferencesHost& host, SheetSite& sheet, PartnerPageView& view)
        : state_(state), host_(host), sheet_(sheet), view_(view) {}

    // The globe turns only while the page is shown.
    void SetActive() override { view_.StartGlobeTimer(); }
    void KillActive() override { view_.StopGlobeTimer(); }

    void OnGlobeTimer() { view_.DrawGlobeFrame(NextGlobeBitmap(state_.globeFrame)); }
    // "Show Me " or the picture: the site opens even when a page then rejects the Apply.
    void OnCommand() {
        host_.PostPartnerPageRequest();
        sheet_.PressOk();
    }

private:
    PreferencesState& state_;
    PreferencesHost& host_;
    SheetSite& sheet_;
    PartnerPageView& view_;
};

class MakerPage : public PropertyPage {};

}  // namespace kestrane::prefs
