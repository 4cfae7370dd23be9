// What a test client can see of the X server's saver: whether its window is framed
// by a window manager or listed among its clients, and whether the registration of
// the saver window's attributes is free for another client to take.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <vector>

namespace kestrane::testing {

// The windows a window manager lists as its clients (_NET_CLIENT_LIST).
inline std::vector<Window> ManagedClients(Display* display) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<Window> clients;
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, False, XA_WINDOW, &type, &format,
                           &count, &remaining, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        clients.assign(ids, ids + count);
    }
    if (data) XFree(data);
    return clients;
}

// The running saver's window, or 0 while the saver is off.
inline Window RunningSaverWindow(Display* display) {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == nullptr) return 0;
    const Window window =
        XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) != 0 && info->state == ScreenSaverOn
            ? info->window
            : 0;
    XFree(info);
    return window;
}

// The running saver's window taken by a window manager (put in a frame of its own).
inline bool SaverWindowFramed(Display* display) {
    const Window saver = RunningSaverWindow(display);
    if (saver == 0) return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    const bool framed = XQueryTree(display, saver, &root, &parent, &children, &count) != 0 && parent != root;
    if (children) XFree(children);
    return framed;
}

namespace saver_probe_detail {
inline bool refused = false;
inline int NoteRefusal(Display*, XErrorEvent*) {
    refused = true;
    return 0;
}
}  // namespace saver_probe_detail

// Whether another client may register the saver window's attributes: only one
// client at a time holds them.
inline bool SaverAttributesFree(Display* display) {
    saver_probe_detail::refused = false;
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(saver_probe_detail::NoteRefusal);
    XSetWindowAttributes attributes{};
    XScreenSaverSetAttributes(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                              CopyFromParent, 0, &attributes);
    XSync(display, False);
    const bool free = !saver_probe_detail::refused;
    if (free) XScreenSaverUnsetAttributes(display, DefaultRootWindow(display));
    XSync(display, False);
    XSetErrorHandler(previous);
    return free;
}

}  // namespace kestrane::testing
