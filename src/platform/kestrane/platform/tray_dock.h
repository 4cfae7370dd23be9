// Room for the docked ticker inside a desktop panel, through the freedesktop System
// Tray protocol (XEmbed) and EWMH.
//
// The panel offers no place for a foreign window, so room is made the way a tray
// allows: invisible 22 x 22 icons are docked until the tray has grown by the width
// the ticker wants, and the TickerWindow is then laid over them as a child of the
// panel window. The panel ("taskbar") is the top-level window that holds the tray;
// the notification area is the part of it that the tray icons take.
//
// This keeps an Xlib connection of its own, apart from the toolkit's. It does not
// decide the presentation mode or show message boxes; it answers the questions the
// shell asks and moves the one native window the shell hands it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "kestrane/platform/dock_rules.h"

namespace kestrane::platform {

class TrayDock {
public:
    // nullptr when no X display can be opened.
    static std::unique_ptr<TrayDock> Open();
    // Releases any room still held.
    virtual ~TrayDock() = default;

    // true when a tray manager owns "_NET_SYSTEM_TRAY_S<screen>" now.
    virtual bool TrayAvailable() = 0;

    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;

    // true when the ticker is to be docked (`undocked` false) and the panel holding
    // the tray stands at the left or right screen edge. Judged from the panel's
    // `_NET_WM_STRUT_PARTIAL` (or `_NET_WM_STRUT`) when it has one: a side strut
    // with no top or bottom strut. Without one, from its geometry: touching a
    // side edge but neither the top nor the bottom edge, or, in a corner, taller
    // than wide and taller than CornerPanelMinLength. A panel narrower than the
    // screen along the bottom or top (a tray that is only as wide as its icons,
    // in a corner too) is not at a side, and neither is one that touches no edge. false when there is no tray or its panel cannot be found.
    virtual bool TaskbarEdgeCheck(bool undocked) = 0;

    // Docks invisible icons one by one until the notification area has grown by
    // screen width / sizeDivisor, at most MaxReservedIcons. Each icon's growth is
    // awaited (the tray answers asynchronously) for at most `perIconWait`; while
    // the tray has widened for none of them yet, each counts as the area's height
    // - 4. It stops early when three embedded icons in a row widen nothing (a tray
    // that stacks icons vertically). The whole call is bounded by MaxReservedIcons
    // x perIconWait plus a final wait of the same length; the icons it docked stay
    // reserved even when they fall short of the target. A second call while room
    // is held returns the held room.
    virtual TrayRoom ReserveTrayRoom(int sizeDivisor,
                                     std::chrono::milliseconds perIconWait =
                                         std::chrono::milliseconds(400)) = 0;

    // The room held now (status NoTray and zeros when none).
    virtual TrayRoom Room() const = 0;

    // Removes every reserving icon (their windows are destroyed). Harmless when no
    // room is held; safe to call twice.
    virtual void ReleaseTrayRoom() = 0;

    // The docked layout pass, without moving anything: the TickerWindow goes over
    // the reserving icons, flush with their right end (the side of the clock),
    // ReservedWidth wide and as high as the notification area. Re-read every call,
    // so icons that other programs add later move it with our own icons.
    virtual DockedPlacement ComputeDockedPlacement() = 0;

    // The layout pass applied to `window` (the TickerWindow's winId()): the first
    // call unmaps it if needed, makes it override-redirect (so no window manager
    // takes it) and reparents it into the panel; every call
    // moves and sizes it to the computed rectangle, maps it and raises it above the
    // icons. Nothing is moved unless the answer is Placed. Call it every 500 ms;
    // the toolkit learns the new geometry from the ConfigureNotify the server sends.
    // Best handed a window that is not shown yet and bypasses the window manager
    // (Qt::X11BypassWindowManagerHint); showing it after the first Placed keeps it
    // where it was put. The panel owns the window's place in the tree from then
    // on: should the panel's program exit, the server destroys the window with it.
    virtual DockedPlacement PlaceDockedWindow(XWindowId window) = 0;
};

}  // namespace kestrane::platform
