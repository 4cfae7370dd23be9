// Small Xlib helpers shared by the tray docking and the screen-saver overlay: an
// owned display connection, an error trap, window-tree walking, properties, and a
// bounded wait for events. Private to the platform layer; nothing here is Qt.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace kestrane::platform::x11 {

struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// A connection of our own to the server named by $DISPLAY; null when none opens.
DisplayHandle OpenDisplay();

// Collects the X errors of the requests one display sends while the trap lives, so
// that a window vanishing under us (another client may destroy it at any time) is
// an answer, not a fatal error. Other errors go to the handler installed before.
// Requests with a reply report failure themselves, so a trap around them costs no
// extra trip to the server.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server to answer everything sent so far; true if any failed.
    bool Failed();

private:
    static int Record(Display* display, XErrorEvent* event);

    Display* display_;
    ErrorTrap* outer_;
    int (*previousHandler_)(Display*, XErrorEvent*);
    unsigned long firstRequest_;  // serial of the first request this trap covers
    bool failed_ = false;
};

struct WindowBox {
    int x = 0;  // position relative to whatever the caller asked for
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

// 0 for the root's parent or a window that no longer exists.
Window ParentOf(Display* display, Window window);
std::vector<Window> ChildrenOf(Display* display, Window window);

// The window's box relative to `reference` (an ancestor, or the root).
std::optional<WindowBox> BoxIn(Display* display, Window window, Window reference);

bool HasProperty(Display* display, Window window, Atom property);
// At most `maxItems` 32-bit items of a property of the given type; empty if absent.
std::vector<long> LongProperty(Display* display, Window window, Atom property, Atom type,
                               long maxItems);

// Returns when an event is queued on `display` or the deadline passes; true for an
// event. Events are left in the queue.
bool WaitForEvent(Display* display, std::chrono::steady_clock::time_point deadline);
// Removes every queued event.
void DrainEvents(Display* display);
// Drains events until none arrives for `quiet` or the deadline passes, so that a
// burst of reconfigurations has settled before the caller measures.
void WaitUntilQuiet(Display* display, std::chrono::milliseconds quiet,
                    std::chrono::steady_clock::time_point deadline);

// The bits of a resource id that name the client that created it; ids of one client
// share them. The mask comes from the server's connection setup.
unsigned long ResourceIdMask(Display* display);

}  // namespace kestrane::platform::x11
