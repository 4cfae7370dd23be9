// Dialog units, centring and swatch edges; see dialog_geometry.h.
#include "kestrane/prefs/dialog_geometry.h"

#include <cstdlib>

namespace kestrane::prefs {

namespace {

// Windows' MulDiv: a * b / c rounded to the nearest, halves away from zero.
int MulDiv(int a, int b, int c) {
    // Widened first, because the product of two ints can overflow before the division brings it
    // back into range.
    long long product = (long long)a * b;
    long long half = c / 2;
    // Half the divisor is added away from zero and the division then truncates: 7 * 6 / 4 gives 44
    // / 4 = 11, and -7 * 6 / 4 gives -11. This needs a positive c.
    return int(product >= 0 ? (product + half) / c : (product - half) / c);
}

int Centred(int start, int referenceSize, int size, int screenSize) {
    int position = start + (referenceSize - size) / 2;  // C++ division rounds toward zero
    if (position < 0) return 0;
    // With start 900, referenceSize 100, size 300 and screenSize 1000, position is 800 and would
    // end at 1100, so 700 is returned.
    if (position + size > screenSize) return screenSize - size;
    return position;
}

}  // namespace

// Position and size are rounded separately: with base.x 6, x 1 and width 1 each become 2.
Rect ToPixels(const Rect& du, DialogBaseUnits base) {
    return {MulDiv(du.x, base.x, 4), MulDiv(du.y, base.y, 8), MulDiv(du.width, base.x, 4),
            MulDiv(du.height, base.y, 8)};
}

Point CenteredPosition(int width, int height, const Rect& reference, int screenWidth, int screenHeight) {
    return {Centred(reference.x, reference.width, width, screenWidth),
            Centred(reference.y, reference.height, height, screenHeight)};
}

// R and B lie one past the last column and row. Later paths paint over earlier ones where they
// share pixels.
std::vector<EdgePath> SwatchEdge(int L, int T, int R, int B, bool pressed) {
    if (!pressed) {
        return {{EdgePen::Highlight, {{L, B}, {L, T}, {R, T}}},
                {EdgePen::Black, {{L, B - 1}, {R - 1, B - 1}, {R - 1, T - 1}}},
                {EdgePen::Shadow, {{L + 1, B - 2}, {R - 2, B - 2}, {R - 2, T}}}};
    }
    return {{EdgePen::Black, {{L, B - 1}, {L, T}, {R, T}}},
            {EdgePen::Highlight, {{L + 1, B - 1}, {R - 1, B - 1}, {R - 1, T}}},
            {EdgePen::Shadow, {{L + 1, B - 2}, {L + 1, T + 1}, {R - 1, T + 1}}}};
}

std::vector<Point> EdgePixels(const EdgePath& path) {
    std::vector<Point> pixels;
    for (size_t i = 1; i < path.points.size(); ++i) {
        Point from = path.points[i - 1], to = path.points[i];
        int dx = to.x > from.x ? 1 : to.x < from.x ? -1 : 0;
        int dy = to.y > from.y ? 1 : to.y < from.y ? -1 : 0;
        // Skipping also keeps the loop below finite, as a diagonal walk could step past its end
        // point.
        if (dx != 0 && dy != 0) continue;  // edges are never diagonal
        // The end point is left out, so a corner is listed once, by the segment that starts there,
        // and the path's last point is not drawn.
        for (Point p = from; !(p == to); p = {p.x + dx, p.y + dy}) pixels.push_back(p);
    }
    return pixels;
}

}  // namespace kestrane::prefs
