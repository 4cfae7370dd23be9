// The HostBar's geometry as plain rules: where the floating window opens, and the
// limits that hold while the user sizes it.
#pragma once

#include <cstdint>
#include <optional>

#include "kestrane/settings/settings_store.h"

namespace kestrane::shell {

inline constexpr int32_t HostBarMinHeight = 25;
inline constexpr int32_t HostBarMaxHeight = 50;
inline constexpr int32_t HostBarMinWidth = 150;

struct FloatingPlacement {
    bool captionless = false;  // the stored placement: no caption, a sizing border
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const FloatingPlacement&) const = default;
};

// The stored placement when it starts left of screen width - 30 and above screen
// height - 15; otherwise the captioned default window.
FloatingPlacement ChooseFloatingPlacement(const std::optional<settings::Placement>& stored,
                                          settings::ScreenSize screen);

struct EdgeRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const EdgeRect&) const = default;
};

enum class SizingEdge { Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// The proposed rectangle while the user drags `edge`, held to 25..50 pixels high
// and at least 150 wide; narrowing by the left edge keeps the right edge.
EdgeRect LimitHostBarSizing(EdgeRect proposed, SizingEdge edge);

// The screen-saver bar: 30 high across the bottom, the text 21 high over a 9-pixel strip.
inline constexpr int32_t SaverBarHeight = 30;
inline constexpr int32_t SaverStripHeight = 9;

}  // namespace kestrane::shell
