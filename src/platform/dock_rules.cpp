// The rules of docking in a tray, on plain values.
#include "kestrane/platform/dock_rules.h"

#include <algorithm>

namespace kestrane::platform {

int SizeDivisor(int tickerSize) {
    return tickerSize == 1 ? 2 : 3;
}

bool PanelAtSideEdge(const DockRect& panel, int screenWidth, int screenHeight,
                     const std::optional<PanelStrut>& strut) {
    if (strut && (strut->left > 0 || strut->right > 0 || strut->top > 0 || strut->bottom > 0)) {
        return (strut->left > 0 || strut->right > 0) && strut->top == 0 && strut->bottom == 0;
    }
    if (panel.width <= 0 || panel.height <= 0) return false;
    bool touchesTopOrBottom = panel.y <= 0 || panel.y + panel.height >= screenHeight;
    bool touchesSide = panel.x <= 0 || panel.x + panel.width >= screenWidth;
    // In a corner the longer side tells which edge the panel runs along, once it
    // is longer than a tray row is thick: a tray only as wide as its icons (a few
    // pixels while it holds none) stands as high as one icon wherever it lies.
    if (touchesTopOrBottom && touchesSide) return panel.height > panel.width && panel.height > CornerPanelMinLength;
    return touchesSide;
}

int EstimatedIconGrowth(int areaHeight) {
    return std::max(1, areaHeight - 4);
}

TrayRoom RoomFromGrowth(int growth, int iconCount, int targetWidth) {
    TrayRoom room;
    room.targetWidth = targetWidth;
    if (growth <= 0 || iconCount <= 0) {
        room.status = ReserveStatus::NotEmbedded;
        return room;
    }
    room.status = ReserveStatus::Reserved;
    room.iconCount = iconCount;
    room.growth = growth;
    room.IconWidth = growth / iconCount;
    room.ReservedWidth = std::max(0, growth - 3);
    return room;
}

DockRect TickerOverIcons(const DockRect& span, int reservedWidth) {
    int width = std::clamp(reservedWidth, 0, span.width);
    return DockRect{span.x + span.width - width, span.y, width, span.height};
}

}  // namespace kestrane::platform
