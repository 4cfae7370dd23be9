// The ControlPanel: the strip's small buttons (next topic at the left end; search,
// dock and sponsor at the right end) and the frame of the text area, painted into
// the TickerWindow's surface image, plus where the SearchBox goes over the text.
//
// It paints; it does not decide when. The TickerWindow erases and paints when a
// press, a face change or a resize invalidates the panel, and passes the state in.
// The scrolling text is the renderer's, inside a clip that these pixels never touch.
//
// Coordinates: rectangles include their left and top edges and exclude their right
// and bottom edges; a line is drawn from its start up to, not including, its end.
#pragma once

#include <cstdint>
#include <filesystem>

#include "kestrane/display/tooltips.h"
#include "kestrane/settings/setting_id.h"

class QHelpEvent;
class QImage;
class QPainter;
class QPalette;
class QWidget;

namespace kestrane::display {

struct PanelRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PanelRect&) const = default;
};

// The system's 3-D colours that the pens and the picture's grey shades take.
struct PanelColors {
    settings::ColorRef highlight = settings::Rgb(255, 255, 255);
    settings::ColorRef light = settings::Rgb(223, 223, 223);
    settings::ColorRef face = settings::Rgb(192, 192, 192);
    settings::ColorRef shadow = settings::Rgb(128, 128, 128);
};

// The desktop's current 3-D colours, from the application's palette.
PanelColors SystemPanelColors(const QPalette& palette);

struct PanelPressed {
    bool sponsor = false, search = false, dock = false, next = false;
};

struct PanelState {
    settings::ColorRef background = 0;      // "Ticker Background Color"
    PanelColors colors;
    PanelPressed pressed;
    bool showingSponsor = false;            // the sponsor's image instead of the logo
    bool saverRunning = false;              // no next-topic button over a screen saver
    std::filesystem::path programDirectory; // where "sponsor.ini" is
};

inline constexpr int32_t SponsorPictureWidth = 64;
inline constexpr int32_t SponsorPictureHeight = 15;  // row 0 is never shown

// Fills the text area's part (left of W - 76) with the background colour and the
// button column with the face colour.
void EraseBackground(QImage& surface, settings::ColorRef background, const PanelColors& colors);

// The text area's frame and the four buttons, in their pressed or raised looks,
// for a surface of the window's client size (in logical pixels: a surface of a
// device pixel ratio above 1 is drawn on at its resolution). Loads the sponsor
// picture afresh.
void PaintControlPanel(QImage& surface, const PanelState& state);

// A button frame over (x1, y1, x2, y2), raised or sunken.
void DrawBevel(QPainter& painter, PanelRect rect, bool raised, const PanelColors& colors);

// The sponsor button's picture, 64 x 15: the "Image" of "sponsor.ini" while the
// sponsor's face shows and it loads, else the service's logo. Its greys (128, 192
// and 223) become the shadow, face and light colours. Null only if both fail.
QImage LoadSponsorPicture(bool showingSponsor, const std::filesystem::path& programDirectory,
                          const PanelColors& colors);

// A sponsor image file larger than this either way is not loaded (the logo shows).
inline constexpr int32_t MaxSponsorImageSide = 4096;

// Where the SearchBox sits over the text area of a window width x height: the right
// quarter of the text area when it is wider than 400 pixels, else all of it, up to
// 9 pixels before the button column. Width and height never below 0.
struct SearchBoxPlace {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SearchBoxPlace&) const = default;
};
SearchBoxPlace SearchBoxGeometry(int32_t windowWidth, int32_t windowHeight);

// Answers the window's tooltip event: the tip of the tool under the pointer, kept
// while the pointer stays in that tool's rectangle; none over no tool or an empty text.
void ShowPanelTooltip(QWidget& window, const QHelpEvent& event, const TooltipTable& tips);

}  // namespace kestrane::display
