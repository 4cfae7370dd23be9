// A pointer device for a headless compositor, which has none: a client of the
// wlr virtual-pointer protocol, whose moves and clicks the compositor hands to
// the surface under it as it would a mouse's.
#pragma once

#include <memory>

namespace kestrane::testing {

class VirtualPointer {
public:
    // On $WAYLAND_DISPLAY; nullptr when it offers no virtual pointers.
    static std::unique_ptr<VirtualPointer> Open();
    virtual ~VirtualPointer() = default;

    // Moves to (x, y) in the layout's logical pixels, `width` x `height` large.
    virtual void MoveTo(int x, int y, int width = 1920, int height = 1080) = 0;
    // Presses or releases a button: 1 left, 2 middle, 3 right.
    virtual void Button(int button, bool pressed) = 0;
};

}  // namespace kestrane::testing
