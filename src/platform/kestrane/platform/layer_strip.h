// The docked strip on a Wayland compositor that offers wlr-layer-shell: a layer
// surface of our own along the top or bottom edge of an output, with an exclusive
// zone of its height so that maximized windows stop beside it. It keeps a
// wayland-client connection of its own next to the toolkit's X11 one; frames come
// in as pixels (the same renderer's), go out in wl_shm buffers at the output's
// buffer scale, and pointer events come back to a handler.
//
// It does not draw, decide what a click means, or run an event loop: the caller
// watches Fd() (a QSocketNotifier, say), calls Dispatch() when it is readable and
// Present() when it has a new frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kestrane/platform/strip_blitter.h"
#include "kestrane/platform/strip_edge.h"

namespace kestrane::platform {

struct LayerStripRequest {
    StripEdge edge = StripEdge::Bottom;
    int width = 0;   // logical pixels; 0 takes the output's whole width
    int height = 20; // logical pixels, also the exclusive zone
    std::string nameSpace = "kestrane-ticker";
};

struct StripPointerEvent {
    enum class Kind { Enter, Leave, Motion, Press, Release };
    Kind kind = Kind::Motion;
    double x = 0, y = 0;  // logical pixels in the strip
    int button = 0;       // Press and Release: 1 left, 2 middle, 3 right, 0 other
};

class LayerStrip {
public:
    // True when $WAYLAND_DISPLAY names a compositor that offers zwlr_layer_shell_v1
    // (with wl_compositor and wl_shm). Opens and closes a connection of its own.
    static bool LayerShellOffered();

    // The strip on the output the compositor chooses (the one in use: sway and
    // KWin take the focused output). nullptr without a compositor, without
    // layer-shell, or when the compositor closes it before its first configure
    // (bounded by `configureWait`).
    static std::unique_ptr<LayerStrip> Open(const LayerStripRequest& request,
                                            std::chrono::milliseconds configureWait = std::chrono::seconds(5));
    virtual ~LayerStrip() = default;

    // The connection's socket: readable when events wait for Dispatch().
    virtual int Fd() const = 0;
    // Reads and handles what the compositor sent, without blocking, and sends
    // what is queued. false once the connection is lost.
    virtual bool Dispatch() = 0;

    // The size the compositor gave, in logical pixels, and the buffer scale of the
    // output it is on: frames are LogicalWidth() x Scale() by LogicalHeight() x
    // Scale() device pixels.
    virtual int LogicalWidth() const = 0;
    virtual int LogicalHeight() const = 0;
    virtual int Scale() const = 0;

    // Shows `frame`: one of the device size pixel for pixel, any other as logical
    // pixels that the compositor scales (what does not fit is cut, what it leaves
    // is black). false when no buffer is free yet (the compositor still holds
    // both) or the strip is closed: the caller presents its next frame instead.
    virtual bool Present(const FramePixels& frame) = 0;

    // Called from Dispatch() for each pointer event on the strip.
    virtual void SetPointerHandler(std::function<void(const StripPointerEvent&)> handler) = 0;
    // Called from Dispatch() when the size or the scale changes (the caller makes
    // a new frame of the new size).
    virtual void SetResizeHandler(std::function<void()> handler) = 0;

    // The compositor closed the strip (its output went away, say): it shows
    // nothing more.
    virtual bool Closed() const = 0;
};

}  // namespace kestrane::platform
