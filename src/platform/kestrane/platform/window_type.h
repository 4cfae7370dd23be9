// The EWMH window type of a floating window, on the toolkit's xcb connection.
#pragma once

#include "kestrane/platform/instance_messages.h"

namespace kestrane::platform {

// Marks `window` _NET_WM_WINDOW_TYPE_UTILITY: a small window of its own that tiling
// window managers (sway, i3, and others under XWayland) float at its own size
// instead of tiling it across the workspace, while it keeps its sizing border
// everywhere. The toolkit writes the type again whenever the window's flags
// change, so call it again after such a change.
void MarkUtilityWindow(void* xcbConnection, XWindowId window);

}  // namespace kestrane::platform
