// Xlib implementation of finding a running ticker by WM_CLASS and the program's
// mark, and of the ClientMessages between instances.
#include "kestrane/platform/instance_messages.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::platform {
namespace {

// Finds the window of a ticker that is already running and sends it numbered ClientMessages. The
// search walks the X window tree and accepts a window only if both its class and the program's
// mark fit; SetWindowClass and MarkProgramWindow write those two properties over the caller's xcb
// connection. The id found goes into SendCloseRequest or PostPartnerPageRequest, and the receiving
// instance passes its raw xcb events to DecodeXcbEvent. Requests go over an Xlib connection that
// the object owns.
constexpr const char* MessageAtomName = "_KESTRANE_TICKER_MESSAGE";
// Top-level windows are at depth 1, a client inside a window manager's frame at 2,
// the docked TickerWindow inside a panel at 2, or 3 when the panel is framed.
constexpr int HostBarDepth = 2;
constexpr int DockedTickerDepth = 3;
// Each window visited costs round trips to the server, so a search past this many gives up and
// reports nothing found.
constexpr int MaxWindowsVisited = 20000;

// A window may vanish between listing and asking; such errors mean "not there".
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

class XInstanceMessages final : public InstanceMessages {
public:
    explicit XInstanceMessages(Display* display)
        : display_(display),
          messageAtom_(XInternAtom(display, MessageAtomName, False)),
          markAtom_(XInternAtom(display, ProgramMarkAtomName, False)) {
        // Xlib's default handler ends the process on an error such as BadWindow. The handler is
        // process-wide, so this one also covers other Xlib connections in the process.
        XSetErrorHandler(IgnoreXErrors);
    }
    ~XInstanceMessages() override { XCloseDisplay(display_); }

    // Tries a host bar under the root, then one directly inside the active saver window, then a
    // docked ticker. For a bar the result is its first child, not the bar itself; a bar without
    // children gives 0 and ends the search.
    XWindowId FindRunningTicker() override {
        Window root = DefaultRootWindow(display_);
        if (Window bar = FindOurs(root, "SSBar", HostBarDepth); bar != 0) return FirstChild(bar);
        // The server's saver window is not listed among the root's children.
        if (Window saver = SaverWindow(); saver != 0) {
            if (Window bar = FindOurs(saver, "SSBar", 1); bar != 0) return FirstChild(bar);
        }
        return FindOurs(root, "Ticker", DockedTickerDepth);
    }

    // True once the window is gone, false if it is still there after `wait`. Destroy events are
    // selected before the request is sent, so a quick exit isn't missed. A window that went before
    // the selection would never report it, hence the check after XSync.
    bool SendCloseRequest(XWindowId window, std::chrono::milliseconds wait) override {
        XSelectInput(display_, window, StructureNotifyMask);
        XSync(display_, False);
        if (!Exists(window)) return true;
        Send(window, TickerCloseRequest);
        return WaitForDestroy(window, wait);
    }

    void PostPartnerPageRequest(XWindowId window) override {
        Send(window, PartnerPageRequest);
    }

    std::optional<InstanceMessage> DecodeXcbEvent(const void* xcbGenericEvent) const override {
        auto* event = static_cast<const xcb_generic_event_t*>(xcbGenericEvent);
        // The server sets the top bit on events sent by a client, so a ClientMessage (33) arrives
        // as 161; the mask brings back 33.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return std::nullopt;
        auto* message = static_cast<const xcb_client_message_event_t*>(xcbGenericEvent);
        // Atoms belong to the server, not to a connection, so the one interned over Xlib also
        // matches events read through xcb.
        if (message->type != messageAtom_ || message->format != 32) return std::nullopt;
        uint32_t number = message->data.data32[0];
        if (number != TickerCloseRequest && number != PartnerPageRequest) return std::nullopt;
        return InstanceMessage{message->window, number};
    }

private:
    bool ClassIs(Window window, const char* wanted) {
        XClassHint hint{};
        if (XGetClassHint(display_, window, &hint) == 0) return false;
        // Case is ignored. The two strings are separate allocations, and each is freed whatever
        // the outcome.
        bool same = hint.res_class != nullptr && strcasecmp(hint.res_class, wanted) == 0;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return same;
    }

    std::vector<Window> Children(Window window) {
        Window root = 0, parent = 0;
        Window* list = nullptr;
        unsigned count = 0;
        std::vector<Window> children;
        // Fails for a window that has vanished, which then simply has no children. The list runs
        // from the bottom of the stacking order to the top, so FirstChild gives the lowest one.
        if (XQueryTree(display_, window, &root, &parent, &list, &count) != 0 && list != nullptr) {
            children.assign(list, list + count);
        }
        if (list) XFree(list);
        return children;
    }

    Window FirstChild(Window window) {
        std::vector<Window> children = Children(window);
        return children.empty() ? 0 : children.front();
    }

    bool Marked(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // Success alone proves little, since a missing property also returns it with no type. The
        // mark counts if it holds a 32-bit CARDINAL; its value, the pid, is not looked at.
        bool marked = XGetWindowProperty(display_, window, markAtom_, 0, 1, False, XA_CARDINAL, &type, &format,
                                         &count, &remaining, &data) == Success &&
                      type == XA_CARDINAL && format == 32 && count == 1;
        if (data) XFree(data);
        return marked;
    }

    // Breadth first, so a top-level window is found before anything inside one.
    Window FindOurs(Window root, const char* wanted, int maxDepth) {
        std::deque<std::pair<Window, int>> pending{{root, 0}};
        int visited = 0;
        while (!pending.empty() && visited < MaxWindowsVisited) {
            auto [window, depth] = pending.front();
            pending.pop_front();
            ++visited;
            // The starting window itself is never a match. Class alone isn't enough, as another
            // program may use the same name.
            if (depth > 0 && ClassIs(window, wanted) && Marked(window)) return window;
            // With maxDepth 1 only the direct children of the start are tested, and theirs are not
            // listed.
            if (depth < maxDepth) {
                for (Window child : Children(window)) pending.emplace_back(child, depth + 1);
            }
        }
        return 0;
    }

    Window SaverWindow() {
        int eventBase = 0, errorBase = 0;
        if (!XScreenSaverQueryExtension(display_, &eventBase, &errorBase)) return 0;
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (info == nullptr) return 0;
        Window window = 0;
        // The window id counts only while the saver is on and the server still knows that window.
        if (XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info) != 0 &&
            info->state == ScreenSaverOn && Exists(info->window)) {
            window = info->window;
        }
        XFree(info);
        return window;
    }

    bool Exists(Window window) {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display_, window, &attributes) != 0;
    }

    void Send(Window window, uint32_t number) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = messageAtom_;
        event.xclient.format = 32;
        // Xlib keeps format 32 data in longs, even where a long has 64 bits; the receiver reads
        // the same number from data32[0].
        event.xclient.data.l[0] = long(number);
        // With an empty event mask the server delivers to the client that created the window,
        // whatever that client has selected.
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    bool WaitForDestroy(Window window, std::chrono::milliseconds wait) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + wait;
        for (;;) {
            // The queue is emptied before polling, because events Xlib has already read no longer
            // make the socket readable.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == DestroyNotify && event.xdestroywindow.window == window) return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Less than a whole millisecond rounds down to 0 and ends the wait, so poll never gets
            // a negative timeout, which would block without limit. The last word is a direct
            // question to the server.
            if (left.count() <= 0) return !Exists(window);
            pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
            poll(&descriptor, 1, int(left.count()));
        }
    }

    Display* display_;
    Atom messageAtom_;
    Atom markAtom_;
};

}  // namespace

// A null name means the display named in DISPLAY. The answer holds only for the moment of the
// call.
bool XDisplayOpens() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

std::unique_ptr<InstanceMessages> InstanceMessages::Open() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    // The new object takes over the connection and closes it in its destructor.
    return std::make_unique<XInstanceMessages>(display);
}

void SetWindowClass(void* xcbConnection, XWindowId window, std::string_view instanceName,
                    std::string_view className) {
    auto* connection = static_cast<xcb_connection_t*>(xcbConnection);
    // WM_CLASS is two zero-terminated strings, instance first.
    std::string value(instanceName);
    // Both terminators are part of the value: instance "a" and class "B" make 4 bytes. ClassIs
    // compares the second string.
    value += '\0';
    value += className;
    value += '\0';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window), XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, uint32_t(value.size()), value.data());
    xcb_flush(connection);
}

}  // namespace kestrane::platform

namespace kestrane::platform {

// Writes the mark in the form Marked() tests for: one 32-bit CARDINAL. Interning the atom waits
// for the server's reply; without one the window stays unmarked and FindOurs passes it over.
void MarkProgramWindow(void* xcbConnection, XWindowId window) {
    auto* connection = static_cast<xcb_connection_t*>(xcbConnection);
    const std::string_view name = ProgramMarkAtomName;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data()), nullptr);
    if (reply == nullptr) return;
    const uint32_t pid = uint32_t(getpid());
    // The length of 1 counts 32-bit items, not bytes.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window), reply->atom, XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    std::free(reply);
    xcb_flush(connection);
}

}  // namespace kestrane::platform
