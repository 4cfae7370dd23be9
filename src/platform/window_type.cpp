// The floating window's type, in two xcb requests.
#include "kestrane/platform/window_type.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace kestrane::platform {
namespace {

// Tags an X window as a utility window by writing one atom into its type property. Intern waits
// for the server's reply, which the caller must free; a failed request has no reply and yields
// XCB_ATOM_NONE, so MarkUtilityWindow then leaves the window unchanged.
xcb_atom_t Intern(xcb_connection_t* connection, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

}  // namespace

void MarkUtilityWindow(void* xcbConnection, XWindowId window) {
    auto* connection = static_cast<xcb_connection_t*>(xcbConnection);
    if (connection == nullptr) return;
    const xcb_atom_t type = Intern(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t utility = Intern(connection, "_NET_WM_WINDOW_TYPE_UTILITY");
    if (type == XCB_ATOM_NONE || utility == XCB_ATOM_NONE) return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window), type, XCB_ATOM_ATOM, 32, 1,
                        &utility);
    // The property change is only queued until this flush sends it.
    xcb_flush(connection);
}

}  // namespace kestrane::platform
