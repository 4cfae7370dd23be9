// Geometry of the Preferences dialogs without a window system: dialog units to
// pixels, where CenterWindowOn puts a window, and the edge lines of a colour swatch.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrane::prefs {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// The dialog base units of a font: the average width of its 52 ASCII letters,
// rounded as Windows rounds it, and its cell height.
struct DialogBaseUnits {
    int x = 0, y = 0;
};

// The base units the dialog templates were drawn in: those of their 8-point face,
// 6 pixels a letter in a 13-pixel cell. The dialogs draw in Arial instead, whose
// units never come out as these (11 pixels give 6 by 12, 12 pixels 7 by 14; Qt
// sizes the face in whole pixels), so controls are placed in the templates' own
// units and the Arial captions are fitted into them.
inline constexpr DialogBaseUnits TemplateBaseUnits{6, 13};

// A template rectangle in dialog units (x and width in quarters of the average
// character width, y and height in eighths of the cell height) in pixels.
Rect ToPixels(const Rect& dialogUnits, DialogBaseUnits base);

// Where CenterWindowOn moves a window of the given size: centred on the reference,
// the halving toward zero, then kept on the screen at the left and top first.
Point CenteredPosition(int width, int height, const Rect& reference, int screenWidth, int screenHeight);

enum class EdgePen { Highlight, Black, Shadow };

// A pen's path: a move to the first point, then lines to the rest, each line
// without its own last point.
struct EdgePath {
    EdgePen pen;
    std::vector<Point> points;
};

// The raised (not pressed) or sunken (pressed) edge of a swatch whose rectangle has
// left, top, and exclusive right and bottom.
std::vector<EdgePath> SwatchEdge(int left, int top, int right, int bottom, bool pressed);

// The pixels an EdgePath covers, in drawing order (horizontal and vertical lines only).
std::vector<Point> EdgePixels(const EdgePath& path);

}  // namespace kestrane::prefs
