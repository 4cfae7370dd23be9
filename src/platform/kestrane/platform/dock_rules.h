// The rules of docking in a tray, on plain values: no X call, no toolkit. The X11
// side (tray_dock.h) measures the tray and the panel and hands the figures here.
#pragma once

#include <optional>

namespace kestrane::platform {

using XWindowId = unsigned long;  // an X11 window id; 0 stands for none

// Never fewer than 2 or more than 3, whatever was stored: "Ticker Size" 1 (large)
// gives 2, every other value gives 3.
int SizeDivisor(int tickerSize);

// The most invisible icons one reservation docks. When they do not reach the
// target width, the reservation keeps what they reached.
inline constexpr int MaxReservedIcons = 100;
inline constexpr int ReservedIconSize = 22;
// A panel in a screen corner counts as standing at the side only when it is longer
// than this along the side: less is one row of tray icons, whichever way it runs.
inline constexpr int CornerPanelMinLength = 2 * ReservedIconSize;

struct DockRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum class ReserveStatus {
    Reserved,   // room reserved (possibly short of the target, see TrayRoom)
    NoTray,     // no tray manager on this screen: run Floating for this run
    NotEmbedded // a tray manager exists but took none of the icons in time
};

struct TrayRoom {
    ReserveStatus status = ReserveStatus::NoTray;
    int targetWidth = 0;    // screen width / SizeDivisor
    int iconCount = 0;      // icons docked and still held
    int growth = 0;         // the width our icons take in the tray: its growth
    int IconWidth = 0;      // growth / iconCount; 0 means nothing was reserved
    int ReservedWidth = 0;  // growth - 3: the docked TickerWindow's width
    int ClockWidth = 0;     // from the icons' right end to the panel's right edge
    XWindowId panel = 0;    // the panel window holding the tray
};

enum class DockedLayout {
    Placed,       // the window is where `rect` says, mapped and above the icons
    PanelHidden,  // the panel is out of view (unmapped or sliding off screen): wait
    TrayGone      // no room held, the panel or our icons have vanished, or the
                  // window could not be placed: nothing to lay over
};

struct DockedPlacement {
    DockedLayout layout = DockedLayout::TrayGone;
    DockRect rect;          // in the panel's coordinates
    XWindowId panel = 0;
};

// The rules of docking, apart from the X calls that feed them.

// Reserved struts of a panel (`_NET_WM_STRUT_PARTIAL`'s first four items).
struct PanelStrut {
    long left = 0;
    long right = 0;
    long top = 0;
    long bottom = 0;
};

// The panel's screen rectangle judged as TaskbarEdgeCheck describes it below.
bool PanelAtSideEdge(const DockRect& panelOnScreen, int screenWidth, int screenHeight,
                     const std::optional<PanelStrut>& strut);

// What one icon is taken to add while the tray has not widened for any yet.
int EstimatedIconGrowth(int areaHeight);

// The room that `growth` pixels over `iconCount` icons give (status Reserved when
// anything was reserved, NotEmbedded otherwise).
TrayRoom RoomFromGrowth(int growth, int iconCount, int targetWidth);

// The TickerWindow's rectangle over the icons' span: flush with its right end,
// `reservedWidth` wide (never wider than the span), as high as the span.
DockRect TickerOverIcons(const DockRect& iconSpan, int reservedWidth);

}  // namespace kestrane::platform
