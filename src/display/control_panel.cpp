// Painting of the ControlPanel and the text area's frame, the sponsor picture, the
// SearchBox's place, and the tooltips put on screen.
#include "kestrane/display/control_panel.h"

#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <array>
#include <initializer_list>

#include "kestrane/display/ticker_renderer.h"
#include "kestrane/display/windows1252.h"
#include "kestrane/settings/ini_file.h"

namespace kestrane::display {

namespace {

using settings::ColorRef;
using settings::Rgb;

// These three stay the same under any theme: black for bevel edges and the next-topic triangle,
// navy and green for the search and dock buttons. The other panel colours come from PanelColors.
constexpr ColorRef Black = Rgb(0, 0, 0);
constexpr ColorRef Navy = Rgb(0, 0, 128);
constexpr ColorRef Green = Rgb(0, 128, 0);

// The key's value is at most this long, as the button has always read it.
constexpr size_t MaxImageNameLength = 99;

QColor Color(ColorRef c) { return QColor(settings::Red(c), settings::Green(c), settings::Blue(c)); }
ColorRef FromQColor(const QColor& c) { return Rgb(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())); }

void FillRect(QPainter& painter, PanelRect r, ColorRef color) {
    // An empty or inverted rectangle paints nothing, so callers may subtract fixed margins from a
    // small window's size without checking the result.
    if (r.right <= r.left || r.bottom <= r.top) return;
    painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Color(color));
}

// The pressed look: contents shift one pixel right and down and keep their size.
PanelRect Moved(PanelRect r, bool pressed) {
    if (!pressed) return r;
    return {r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
}

struct Point {
    int32_t x, y;
};

// One horizontal or vertical segment without its end point.
void DrawSegment(QPainter& painter, Point from, Point to, ColorRef color) {
    // The end point is left out in either direction: from x = 0 to 4 fills columns 0 to 3, from 4
    // to 0 fills columns 4 to 1. Slanted and zero-length segments draw nothing.
    if (from.y == to.y && from.x != to.x) {
        const int32_t step = from.x < to.x ? 1 : -1;
        const int32_t last = to.x - step;
        FillRect(painter, {std::min(from.x, last), from.y, std::max(from.x, last) + 1, from.y + 1}, color);
    } else if (from.x == to.x && from.y != to.y) {
        const int32_t step = from.y < to.y ? 1 : -1;
        const int32_t last = to.y - step;
        FillRect(painter, {from.x, std::min(from.y, last), from.x + 1, std::max(from.y, last) + 1}, color);
    }
}

// A pen's polyline: each segment starts where the last one stopped short, so every
// point but the final one is drawn.
void DrawPolyline(QPainter& painter, std::initializer_list<Point> points, ColorRef color) {
    // Points into the initializer list, whose elements live until the call returns.
    const Point* previous = nullptr;
    for (const Point& p : points) {
        if (previous) DrawSegment(painter, *previous, p, color);
        previous = &p;
    }
}

// Shadow runs up the left side and along the top, then highlight along the bottom and up the right
// side. At width 500, r is 434, so the right edge is column 433. Ending at y = -1 makes that edge
// include row 0, where it covers the last shadow pixel.
void PaintTextAreaFrame(QPainter& painter, int32_t width, int32_t height, const PanelColors& colors) {
    const int32_t r = width - 66;
    DrawPolyline(painter, {{0, height}, {0, 0}, {r, 0}}, colors.shadow);
    DrawPolyline(painter, {{0, height - 1}, {r - 1, height - 1}, {r - 1, -1}}, colors.highlight);
}

void PaintSponsorPicture(QPainter& painter, int32_t width, int32_t height, const PanelState& state) {
    const QImage picture = LoadSponsorPicture(state.showingSponsor, state.programDirectory, state.colors);
    if (picture.isNull()) return;
    // Leaves out the picture's row 0, so 14 of its 15 rows are drawn.
    const QRect shownRows(0, 1, SponsorPictureWidth, SponsorPictureHeight - 1);
    const int32_t r = width - 66;
    const int32_t shownHeight = SponsorPictureHeight - 1;
    // Below a height of 20 the raised picture is squeezed: at 16 it gets 10 rows starting at y =
    // 3. At 30 it keeps its 14 rows, starting at y = 8. A pressed picture is never squeezed, only
    // moved by one pixel.
    if (!state.pressed.sponsor && height - 6 < shownHeight) {
        // A strip too low for the picture squeezes it; one too low for any row shows none.
        if (height - 6 > 0) painter.drawImage(QRect(r, 3, SponsorPictureWidth, height - 6), picture, shownRows);
    } else if (!state.pressed.sponsor) {
        painter.drawImage(QPoint(r, (height - shownHeight) / 2), picture, shownRows);
    } else {
        painter.drawImage(QPoint(r + 1, (height - shownHeight) / 2 + 1), picture, shownRows);
    }
}

void PaintColourButton(QPainter& painter, PanelRect frame, PanelRect inside, ColorRef color, bool pressed,
                       const PanelColors& colors) {
    // The frame keeps its place when pressed and only swaps its edge colours; the coloured inside
    // is what moves.
    DrawBevel(painter, frame, !pressed, colors);
    FillRect(painter, Moved(inside, pressed), color);
}

void PaintNextTopicButton(QPainter& painter, int32_t height, bool pressed, const PanelColors& colors) {
    // Here the frame itself differs between the two looks, lying one pixel further left and up
    // when pressed, while the face and the triangle move right and down.
    if (pressed) DrawBevel(painter, {1, 0, 8, height - 1}, false, colors);
    else DrawBevel(painter, {2, 1, 9, height}, true, colors);
    FillRect(painter, Moved({3, 3, 8, height - 3}, pressed), colors.face);
    const int32_t shift = pressed ? 1 : 0;
    const int32_t x0 = 3 + shift;
    // At height 20, raised, y0 is 7: the triangle's columns are rows 7 to 11 at x = 4, rows 8 to
    // 10 at x = 5 and row 9 at x = 6.
    const int32_t y0 = (height - 8) / 2 + 1 + shift;
    // A small triangle pointing right: columns of 5, 3 and 1 pixels.
    DrawSegment(painter, {x0 + 1, y0}, {x0 + 1, y0 + 5}, Black);
    DrawSegment(painter, {x0 + 2, y0 + 1}, {x0 + 2, y0 + 4}, Black);
    DrawSegment(painter, {x0 + 3, y0 + 2}, {x0 + 3, y0 + 3}, Black);
}

// The file's 3-D greys take the desktop's colours, so a picture made on the classic
// grey sits on the button whatever the theme.
void MapThreeDColors(QImage& image, const PanelColors& colors) {
    const std::array<std::pair<QRgb, QRgb>, 3> map = {{
        {qRgb(128, 128, 128), Color(colors.shadow).rgb()},
        {qRgb(192, 192, 192), Color(colors.face).rgb()},
        {qRgb(223, 223, 223), Color(colors.light).rgb()},
    }};
    for (int y = 0; y < image.height(); ++y) {
        // Reading a row as QRgb needs a 32-bit image, which LoadPictureFile ensures by converting.
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            for (const auto& [from, to] : map) {
                if (qRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x])) == from) {
                    line[x] = to;
                    // Stops at the first match, since the pixel has already changed: if the shadow
                    // colour were itself 192 grey, going on would turn it into the face colour.
                    break;
                }
            }
        }
    }
}

// Any image file as a 64 x 15 picture, stretched as needed; null when it cannot
// be read or is unreasonably large. A known format is read as that format alone:
// guessing asks, and so loads, every image plugin of the system.
QImage LoadPictureFile(const QString& fileName, const char* knownFormat = nullptr) {
    QImageReader reader(fileName, knownFormat);
    reader.setAutoDetectImageFormat(knownFormat == nullptr);
    const QSize size = reader.size();
    // Checked before decoding, so an oversized picture costs no memory for its pixels. A format
    // that cannot tell its size in advance gets past this and is checked again after reading.
    if (size.isValid() && (size.width() > MaxSponsorImageSide || size.height() > MaxSponsorImageSide)) return {};
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.width() > MaxSponsorImageSide || image.height() > MaxSponsorImageSide) return {};
    image = image.convertToFormat(QImage::Format_RGB32);
    if (image.size() != QSize(SponsorPictureWidth, SponsorPictureHeight)) {
        // Fast scaling copies pixels without blending, so the exact greys that MapThreeDColors
        // looks for survive the resize.
        image = image.scaled(SponsorPictureWidth, SponsorPictureHeight, Qt::IgnoreAspectRatio,
                             Qt::FastTransformation);
    }
    return image;
}

QImage LoadSponsorImage(const std::filesystem::path& programDirectory) {
    const std::string name =
        settings::ReadIniText(programDirectory / "sponsor.ini", "Sponsor", "Image", "", MaxImageNameLength);
    // A null image makes LoadSponsorPicture fall back to the logo.
    if (name.empty()) return {};
    // Used as written: a relative name is taken from the current directory.
    return LoadPictureFile(QFile::decodeName(QByteArray::fromStdString(name)));
}

}  // namespace

// Takes the Active group throughout, so the panel's colours do not change when the window loses
// focus.
PanelColors SystemPanelColors(const QPalette& palette) {
    PanelColors colors;
    colors.highlight = FromQColor(palette.color(QPalette::Active, QPalette::Light));
    colors.light = FromQColor(palette.color(QPalette::Active, QPalette::Midlight));
    colors.face = FromQColor(palette.color(QPalette::Active, QPalette::Button));
    colors.shadow = FromQColor(palette.color(QPalette::Active, QPalette::Dark));
    return colors;
}

void EraseBackground(QImage& surface, ColorRef background, const PanelColors& colors) {
    const QSize size = LogicalSize(surface);
    const int32_t w = size.width();
    const int32_t h = size.height();
    QPainter painter(&surface);
    FillRect(painter, {0, 0, w - 76, h}, background);
    // The two fills meet at w - 76: a width of 500 gives background up to column 423 and face
    // colour from 424. At 76 or less the first fill is empty and this one starts at 0, covering
    // the whole width.
    FillRect(painter, {std::max(w - 76, 0), 0, w, h}, colors.face);
}

void PaintControlPanel(QImage& surface, const PanelState& state) {
    const QSize size = LogicalSize(surface);
    const int32_t w = size.width();
    const int32_t h = size.height();
    QPainter painter(&surface);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // On a surface of more device pixels than logical ones the picture is enlarged
    // smoothly, not in blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, surface.devicePixelRatio() != 1);
    const PanelColors& colors = state.colors;
    PaintTextAreaFrame(painter, w, h, colors);
    PaintSponsorPicture(painter, w, h, state);
    // Drawn after the picture, because the two overlap and the bevel's edges must lie on top.
    DrawBevel(painter, {w - 65, 0, w - 1, h}, !state.pressed.sponsor, colors);
    // The two frames overlap in their numbers, but DrawBevel insets the horizontal edges: at h =
    // 20 this frame starts at 9 and has its top edge on row 10, while the search frame ends at 11
    // and has its bottom edge on row 9.
    PaintColourButton(painter, {w - 76, h / 2 - 1, w - 68, h}, {w - 75, h / 2 + 1, w - 69, h - 3}, Green,
                      state.pressed.dock, colors);
    PaintColourButton(painter, {w - 76, 0, w - 68, h / 2 + 1}, {w - 75, 2, w - 69, h / 2 - 2}, Navy,
                      state.pressed.search, colors);
    if (!state.saverRunning) PaintNextTopicButton(painter, h, state.pressed.next, colors);
}

// The outer lines lie on column r.left, row r.top + 1, column r.right and row r.bottom - 2. The
// right edge is thus on r.right itself, unlike in FillRect, so callers pass the last column to be
// painted. Later lines cover earlier ones where they meet, which settles the corner colours.
void DrawBevel(QPainter& painter, PanelRect r, bool raised, const PanelColors& colors) {
    const int32_t x1 = r.left, y1 = r.top, x2 = r.right, y2 = r.bottom;
    if (raised) {
        DrawPolyline(painter, {{x1, y2}, {x1, y1 + 1}, {x2, y1 + 1}}, colors.highlight);
        DrawPolyline(painter, {{x1 + 1, y2 - 2}, {x1 + 1, y1 + 2}, {x2 - 1, y1 + 2}}, colors.face);
        DrawPolyline(painter, {{x1, y2 - 2}, {x2, y2 - 2}, {x2, y1}}, Black);
        DrawPolyline(painter, {{x1 + 1, y2 - 3}, {x2 - 1, y2 - 3}, {x2 - 1, y1 + 1}}, colors.shadow);
    } else {
        DrawPolyline(painter, {{x1, y2 - 2}, {x1, y1 + 1}, {x2, y1 + 1}}, Black);
        DrawPolyline(painter, {{x1 + 1, y2 - 2}, {x2, y2 - 2}, {x2, y1 + 1}}, colors.highlight);
        DrawPolyline(painter, {{x1 + 1, y2 - 3}, {x1 + 1, y1 + 2}, {x2, y1 + 2}}, colors.shadow);
        DrawPolyline(painter, {{x1 + 2, y2 - 3}, {x1 + 2, y1 + 3}, {x2 - 1, y1 + 3}}, colors.face);
    }
}

QImage LoadSponsorPicture(bool showingSponsor, const std::filesystem::path& programDirectory,
                          const PanelColors& colors) {
    QImage picture;
    if (showingSponsor) picture = LoadSponsorImage(programDirectory);
    // Reached both when no sponsor is showing and when its image did not load. The logo is
    // compiled into the program as a resource, so it does not depend on the program directory.
    if (picture.isNull()) picture = LoadPictureFile(QStringLiteral(":/kestrane/panel/logo110.bmp"), "bmp");
    if (!picture.isNull()) MapThreeDColors(picture, colors);
    return picture;
}

SearchBoxPlace SearchBoxGeometry(int32_t windowWidth, int32_t windowHeight) {
    const int32_t right = windowWidth - 67;
    // A window 500 wide gives right = 433, left = 325 and a box 99 wide. At 467 right is exactly
    // 400, so the box starts at 0 and is 391 wide.
    const int32_t left = right > 400 ? right - right / 4 : 0;
    return {left, 1, std::max(right - left - 9, 0), std::max(windowHeight - 2, 0)};
}

void ShowPanelTooltip(QWidget& window, const QHelpEvent& event, const TooltipTable& tips) {
    const Tooltip* tip = tips.TooltipAt(event.pos().x(), event.pos().y());
    if (!tip || tip->text.empty()) {
        QToolTip::hideText();
        return;
    }
    QString text;
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative
    // instead of 128 to 255.
    for (const char byte : tip->text) text += QChar(Windows1252ToUnicode(static_cast<unsigned char>(byte)));
    // A QRect made from two points includes both corners, while the tool's right and bottom are
    // exclusive, hence the - 1: left 10 and right 20 give columns 10 to 19. Qt hides the tip once
    // the pointer leaves this area.
    const QRect area(QPoint(tip->left, tip->top), QPoint(tip->right - 1, tip->bottom - 1));
    QToolTip::showText(event.globalPos(), text, &window, area);
}

}  // namespace kestrane::display
