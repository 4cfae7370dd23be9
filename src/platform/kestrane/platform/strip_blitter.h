// Shows a window's scrolling strip straight on the X server, on the toolkit's own
// xcb connection: a server-side pixmap mirrors the frame, a tick moves where the
// frame begins inside it, puts the few new columns and copies the visible parts to
// the window. The window is never read back, so windows over it (a tooltip, a menu)
// cannot smear it, and a child drawn over the strip is left alone by leaving its
// rectangle out of what is shown.
//
// It does not decide what to draw, handle exposure or own the window; the caller
// repaints exposed areas its own way (ExposedArea tells it which).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "kestrane/platform/instance_messages.h"

namespace kestrane::platform {

struct BlitRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    bool operator==(const BlitRect&) const = default;
};

// Rows of 32-bit pixels 0x??RRGGBB, `stride` bytes apart, covering a whole frame.
struct FramePixels {
    const uint8_t* bits = nullptr;
    size_t stride = 0;
    int width = 0, height = 0;
};

class StripBlitter {
public:
    // connection: an xcb_connection_t* that stays open while the blitter lives (not
    // owned). Null when the window's visual cannot take the frame's pixels as they are
    // (not 24-bit TrueColor with 32-bit pixels in this machine's byte order).
    static std::unique_ptr<StripBlitter> Open(void* connection, XWindowId window);
    virtual ~StripBlitter() = default;

    virtual XWindowId Window() const = 0;
    // Brings the mirror to the new frame inside `area` (window coordinates). `kept`,
    // a band of whole columns of `area`, holds what the previous frame held `shift`
    // columns further right; the rest of `area` is taken from `frame`. A mirror
    // of another size, or an empty `kept`, takes the whole of `area`.
    virtual void Update(const FramePixels& frame, const BlitRect& area, const BlitRect& kept, int shift) = 0;
    // Copies these rectangles of the mirror to the same place in the window and
    // sends everything on.
    virtual void Show(std::span<const BlitRect> parts) = 0;
};

// The area of `window` that an xcb event (an xcb_generic_event_t*) reports as
// exposed, or nullopt when it is no exposure of that window.
std::optional<BlitRect> ExposedArea(const void* event, XWindowId window);

}  // namespace kestrane::platform
