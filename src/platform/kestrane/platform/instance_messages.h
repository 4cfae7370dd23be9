// How one running ticker is found and spoken to by another program on the same X
// display: windows are recognised by the class part of WM_CLASS ("SSBar" for the
// HostBar, "Ticker" for the TickerWindow) together with a mark of ours, so that a
// window of another program that happens to use those class names is never taken
// for a ticker; the messages TickerCloseRequest and PartnerPageRequest travel as
// X11 ClientMessages carrying their numbers.
//
// This keeps an Xlib connection of its own, apart from the toolkit's, so that the
// hand-off can run before any window of the new instance exists.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace kestrane::platform {

inline constexpr uint32_t TickerCloseRequest = 1125;
inline constexpr uint32_t PartnerPageRequest = 1126;

using XWindowId = unsigned long;  // an X11 window id; 0 stands for none

struct InstanceMessage {
    XWindowId window = 0;
    uint32_t number = 0;
};

// true when the X server named by $DISPLAY accepts a connection (it is closed again).
bool XDisplayOpens();

class InstanceMessages {
public:
    // nullptr when no X display can be opened.
    static std::unique_ptr<InstanceMessages> Open();
    virtual ~InstanceMessages() = default;

    // The TickerWindow of a running instance, or 0. Only the places where the
    // program's windows can be are looked at, and only windows that carry the
    // program's mark count. A HostBar ("SSBar") among the top-level windows, the
    // children of window-manager frames and the screen saver's window's children
    // wins: its first child is the answer, 0 when it has none. Otherwise a
    // "Ticker" at most three levels below the root: the docked one inside a panel
    // (itself a top-level, or inside a frame). Class names are compared without
    // regard to case; the walk is bounded in the number of windows visited.
    virtual XWindowId FindRunningTicker() = 0;

    // Sends TickerCloseRequest and waits until that window is destroyed, at most
    // `wait`. true when the window is gone (or was already gone).
    virtual bool SendCloseRequest(XWindowId window, std::chrono::milliseconds wait) = 0;

    // Posts PartnerPageRequest; does not wait.
    virtual void PostPartnerPageRequest(XWindowId window) = 0;

    // For a native event of the toolkit's xcb connection: the instance message it
    // carries, if it is one.
    virtual std::optional<InstanceMessage> DecodeXcbEvent(const void* xcbGenericEvent) const = 0;
};

// Gives one of our windows its WM_CLASS (instance name and class), on the
// toolkit's own xcb connection (an xcb_connection_t*), so the request follows
// the window's creation in order.
void SetWindowClass(void* xcbConnection, XWindowId window, std::string_view instanceName,
                    std::string_view className);

// Puts the program's mark on one of its windows (the same connection as above):
// the property "_KESTRANE_TICKER" holding this process's id.
void MarkProgramWindow(void* xcbConnection, XWindowId window);

inline constexpr const char* ProgramMarkAtomName = "_KESTRANE_TICKER";

}  // namespace kestrane::platform
