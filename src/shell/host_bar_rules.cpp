// Opening placement and sizing limits of the HostBar.
#include "kestrane/shell/host_bar_rules.h"

namespace kestrane::shell {

FloatingPlacement ChooseFloatingPlacement(const std::optional<settings::Placement>& stored,
                                          settings::ScreenSize screen) {
    // Both bounds are strict: on a 1920 x 1080 screen a stored x of 1889 is kept, while 1890 gives
    // the default.
    if (stored && stored->x < screen.width - 30 && stored->y < screen.height - 15) {
        return {true, stored->x, stored->y, stored->width, stored->height};
    }
    // On 1920 x 1080 this gives x 480, y 540, width 1280.
    return {false, screen.width / 2 - screen.width / 4, screen.height / 2,
            screen.width - screen.width / 3, 24};
}

EdgeRect LimitHostBarSizing(EdgeRect r, SizingEdge edge) {
    if (r.bottom - r.top > HostBarMaxHeight) r.bottom = r.top + HostBarMaxHeight;
    if (r.bottom - r.top < HostBarMinHeight) r.bottom = r.top + HostBarMinHeight;
    if (r.right - r.left < HostBarMinWidth) {
        // With right at 500 and left dragged to 400, left goes back to 350 and the right edge
        // stays put.
        if (edge == SizingEdge::Left) r.left = r.right - HostBarMinWidth;
        else r.right = r.left + HostBarMinWidth;
    }
    return r;
}

}  // namespace kestrane::shell
