// Real fonts and rendered frames: cell heights and weights, colours at known
// positions, the columns and rows a step never paints, the saver origin, and the
// prepared layout against a walk from the start of the text.
#include <gtest/gtest.h>

#include <QPainter>
#include <string>
#include <vector>

#include "kestrane/display/ticker_fonts.h"
#include "kestrane/display/ticker_measure.h"
#include "kestrane/display/ticker_renderer.h"
#include "kestrane/display/windows1252.h"

namespace kestrane::display {
namespace {

// Draws ticker text with real fonts into in-memory images and judges the result pixel by pixel.
// CreateTickerFonts supplies the fonts with their metrics, MakeTickerFrameText measures and
// repeats the text with those same metrics, and TickerRenderer::ScrollStep paints it at the offset
// held in a ScrollState, after SetFonts. Surfaces start out filled with Sentinel, so a pixel that
// still has that colour was not painted. The last test compares the renderer with NaiveFrame, a
// second drawing of the same text that uses no prepared layout.
const std::string WorkedExample =
    "MSFT|+95 1/2 +1/4|IBM|-120 -3/8|{US News:  |{Headline one  \x95  Headline two  \x95  |  ";

// In these cases bold leaves the caption cell alone, 18 at height 24 and 15 at height 20, but
// makes the body cell one pixel taller: 21 against 20, and 17 against 16.
TEST(TickerFonts, CellHeightsAndWeights) {
    struct Case {
        int clientHeight;
        bool bold;
        int caption, body, weight;
    };
    const std::vector<Case> cases = {
        {24, true, 18, 21, 700}, {24, false, 18, 20, 400}, {20, true, 15, 17, 700}, {20, false, 15, 16, 400},
    };
    for (const Case& c : cases) {
        const FontCells cells = TickerFontCells(c.clientHeight, c.bold);
        EXPECT_EQ(cells.caption, c.caption);
        EXPECT_EQ(cells.body, c.body);
        EXPECT_EQ(cells.weight, c.weight);

        // The cells are only numbers, so the fonts are created as well, and each one is checked
        // together with its own metrics against the same expected cell.
        auto fonts = CreateTickerFonts(c.clientHeight, c.bold);
        for (const auto& [font, metrics, cell] :
             {std::tuple{&fonts->caption, &fonts->metrics->caption, c.caption},
              std::tuple{&fonts->body, &fonts->metrics->body, c.body}}) {
            // Liberation Sans has the same advance widths as Arial, so either family may turn up,
            // depending on the machine.
            EXPECT_TRUE(font->raw.familyName() == "Liberation Sans" || font->raw.familyName() == "Arial")
                << font->raw.familyName().toStdString();
            // A cell is ascent plus descent, not the em size. QRawFont reports both as fractions,
            // hence the rounding.
            EXPECT_EQ(qRound(font->raw.ascent() + font->raw.descent()), cell) << c.clientHeight << " " << c.bold;
            EXPECT_EQ(font->raw.weight(), c.weight);
            EXPECT_EQ(metrics->cellHeight, cell);
            EXPECT_EQ(metrics->weight, c.weight);
        }
    }
}

// Cells are held between 1 and MaxFontCell, however squashed, negative or huge the client height
// is.
TEST(TickerFonts, OddHeightsStayUsable) {
    EXPECT_EQ(TickerFontCells(2, false).body, 1);
    EXPECT_EQ(TickerFontCells(-50, true).caption, 1);
    EXPECT_EQ(TickerFontCells(1 << 30, true).body, MaxFontCell);
}

TEST(TickerFonts, Windows1252Advances) {
    auto fonts = CreateTickerFonts(20, true);
    const FontMetrics& body = fonts->metrics->body;
    EXPECT_EQ(Windows1252ToUnicode(0x95), u'\u2022');
    EXPECT_EQ(Windows1252ToUnicode(0x80), u'\u20AC');
    EXPECT_EQ(Windows1252ToUnicode(0x81), u'\u0081') << "undefined: its own code point";
    EXPECT_EQ(Windows1252ToUnicode(0xE9), u'\u00E9');
    // Glyph index 0 is the missing-glyph shape in TrueType fonts, so it would draw a box here.
    EXPECT_NE(fonts->body.glyph[0x95], 0u) << "the bullet has a glyph";
    EXPECT_GT(body.advance[0x95], 0);
    EXPECT_GT(body.advance['W'], body.advance['i']);
    // A width is the plain sum of the advances, without kerning, so glyph positions can be added
    // up byte by byte.
    EXPECT_EQ(body.Width("Wi"), body.advance['W'] + body.advance['i']);
}

// Opaque magenta. The default colour of code ^ has the same value, so fully covered ink of that
// code would pass for unpainted surface; the texts in these tests do not use it.
constexpr QRgb Sentinel = 0xFFFF00FF;

// The frame and fonts are kept beside the picture so that a test can lay out the very text that
// was drawn, with the metrics it was drawn with.
struct Rendered {
    QImage surface;
    std::shared_ptr<const TickerFrameText> frame;
    std::shared_ptr<const TickerFonts> fonts;
};

// Draws one frame with a new renderer, so no earlier frame can influence it. The font size follows
// the image height, but the text is repeated for a screen 1024 wide whatever the image width is.
Rendered Render(const std::string& text, int32_t offset, StripMode mode = {}, int width = 600, int height = 20) {
    Rendered r;
    r.fonts = CreateTickerFonts(height, true);
    r.frame = MakeTickerFrameText(text, {}, *r.fonts->metrics, 1024);
    r.surface = QImage(width, height, QImage::Format_RGB32);
    r.surface.fill(Sentinel);
    TickerRenderer renderer;
    renderer.SetFonts(r.fonts);
    ScrollState scroll;
    scroll.SetOffset(offset);
    renderer.ScrollStep(r.surface, r.frame, scroll, TickerColors::Defaults(), mode);
    return r;
}

// The non-background colours found in columns [from, to) of the text rows.
std::set<QRgb> InkColours(const QImage& image, int from, int to) {
    std::set<QRgb> colours;
    // The first and last rows are skipped because a step leaves them unpainted.
    for (int y = 1; y < image.height() - 1; ++y) {
        for (int x = std::max(from, 0); x < std::min(to, image.width()); ++x) {
            // The alpha byte is forced to opaque so that only colour is compared. Black counts as
            // background here, which holds for the default colours but not for a changed
            // background.
            QRgb p = image.pixel(x, y) | 0xFF000000;
            if (p != 0xFF000000 && p != Sentinel) colours.insert(p);
        }
    }
    return colours;
}

// Every ink pixel of a region is the expected colour at some coverage, and at least
// one is fully covered.
void ExpectInkOf(const QImage& image, int from, int to, QColor expected, const std::string& why) {
    std::set<QRgb> ink = InkColours(image, from, to);
    ASSERT_FALSE(ink.empty()) << why;
    bool full = false;
    for (QRgb p : ink) {
        const int r = qRed(p), g = qGreen(p), b = qBlue(p);
        // The largest channel stands for the coverage, which works only if the expected colour has
        // a channel at 255. For pure green at half coverage the pixel is (0, 128, 0): peak is 128,
        // and 128 * 255 equals 255 * 128. The tolerance of 2 * 255 lets a channel be two levels
        // off.
        const int peak = std::max({r, g, b});
        // Each channel is the expected one scaled by the same coverage.
        EXPECT_LE(std::abs(r * 255 - expected.red() * peak), 2 * 255) << why;
        EXPECT_LE(std::abs(g * 255 - expected.green() * peak), 2 * 255) << why;
        EXPECT_LE(std::abs(b * 255 - expected.blue() * peak), 2 * 255) << why;
        full = full || QColor(p) == expected;
    }
    EXPECT_TRUE(full) << why;
}

TEST(ScrollStep, WorkedExampleSegmentColours) {
    Rendered r = Render(WorkedExample, 0, {}, 1000);
    // The layout is rebuilt from the repeated text, and its first six segments are those of the
    // worked example.
    const TextLayout layout(r.frame->text, *r.fonts->metrics, false);
    const TickerColors colors = TickerColors::Defaults();
    const std::vector<ColorSlot> expected = {ColorSlot::Symbol, ColorSlot::QuoteUp,  ColorSlot::Symbol,
                                             ColorSlot::QuoteDown, ColorSlot::Symbol, ColorSlot::UsHeadlines};
    for (size_t i = 0; i < expected.size(); ++i) {
        const LayoutSegment& s = layout.Segments()[i];
        // Segment positions count from the start of the text, so the origin is added to get a
        // column. At offset 0 nothing else shifts them.
        const int left = TextOrigin(false) + s.x;
        // Keep off the edges, where a neighbour's ink may overhang.
        const int right = std::min(left + s.width, 1000 - ControlPanelWidth);
        ExpectInkOf(r.surface, left + 1, right - 1, ToQColor(colors[expected[i]]), "segment " + std::to_string(i));
    }
}

TEST(ScrollStep, NeverPaintsOutsideTheTextArea) {
    for (bool saver : {false, true}) {
        const int w = 300, h = 24;
        // Two long runs of wide letters overrun the 300 columns, so ink would spill over the right
        // edge if the clip failed.
        Rendered r = Render(std::string(40, 'M') + "|" + std::string(40, 'W') + "|  ", 0, {false, saver}, w, h);
        const int firstPainted = saver ? 1 : 10;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool inside = y >= 1 && y < h - 1 && x >= firstPainted && x < w - ControlPanelWidth;
                // The comparison works both ways: a pixel inside must have been painted, if only
                // with background, and a pixel outside must be untouched.
                EXPECT_EQ(r.surface.pixel(x, y) == Sentinel, !inside) << x << "," << y << " saver " << saver;
            }
        }
    }
}

// Tests one column at a time from the left and returns -1 if the image has no ink.
int FirstInkColumn(const QImage& image) {
    for (int x = 0; x < image.width(); ++x) {
        if (!InkColours(image, x, x + 1).empty()) return x;
    }
    return -1;
}

TEST(ScrollStep, SaverOriginIsElevenPixelsLeft) {
    const std::string text = "HHHH|+IIII|  ";
    Rendered normal = Render(text, 0, {false, false});
    Rendered saver = Render(text, 0, {false, true});
    // "H" has about a pixel of bearing: its ink starts just right of the origin.
    EXPECT_GE(FirstInkColumn(normal.surface), 11);
    EXPECT_LE(FirstInkColumn(normal.surface), 13);
    // Column 0 is never painted, so a glyph at x 0 shows from column 1.
    EXPECT_EQ(FirstInkColumn(saver.surface), std::max(1, FirstInkColumn(normal.surface) - 11));
    for (int y = 1; y < 19; ++y) {
        // The upper bound keeps x + 11 left of the control panel, where the normal picture is
        // still painted.
        for (int x = 10; x < 600 - ControlPanelWidth - 11; ++x) {
            ASSERT_EQ(saver.surface.pixel(x, y), normal.surface.pixel(x + 11, y)) << x << "," << y;
        }
    }
}

TEST(ScrollStep, WindowTooSmallForTheTextAreaIsLeftAlone) {
    // At width 78 the control panel leaves no column from 10 on, and at height 2 no row is left
    // between the first and the last. The third size lacks both.
    for (QSize size : {QSize(78, 20), QSize(300, 2), QSize(1, 1)}) {
        Rendered r = Render("abc|+def|  ", 0, {}, size.width(), size.height());
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) ASSERT_EQ(r.surface.pixel(x, y), Sentinel);
        }
    }
}

TEST(ScrollStep, TextWithoutSegmentsIsBareBackground) {
    // Having no segments differs from having no frame: the background is still painted, whereas a
    // null frame leaves the surface alone.
    for (const std::string& text : {std::string("no bar at all"), std::string("")}) {
        Rendered r = Render(text, 0);
        EXPECT_TRUE(InkColours(r.surface, 0, 600).empty());
        EXPECT_EQ(r.surface.pixel(300, 10), 0xFF000000u) << "background painted";
    }
}

TEST(ScrollStep, HoldDrawsAndOnlyWraps) {
    auto fonts = CreateTickerFonts(20, false);
    auto frame = MakeTickerFrameText(WorkedExample, {}, *fonts->metrics, 1024);
    TickerRenderer renderer;
    renderer.SetFonts(fonts);
    QImage surface(600, 20, QImage::Format_RGB32);
    ScrollState scroll;
    const TickerColors colors = TickerColors::Defaults();

    surface.fill(Sentinel);
    scroll.SetOffset(5);
    renderer.ScrollStep(surface, frame, scroll, colors, {});
    EXPECT_EQ(scroll.Offset(), 5) << "held at start";
    EXPECT_NE(surface.pixel(300, 10), Sentinel) << "but drawn";

    // A held scroll still wraps: cycleWidth + 4 loses one cycle and becomes 4, without the pixel a
    // moving step would add.
    scroll.SetOffset(frame->cycleWidth + 4);
    renderer.ScrollStep(surface, frame, scroll, colors, {});
    EXPECT_EQ(scroll.Offset(), 4);

    scroll.SetHold(false);
    // Once released, the same step takes off one cycle and adds one pixel, so cycleWidth becomes
    // 1.
    scroll.SetOffset(frame->cycleWidth);
    renderer.ScrollStep(surface, frame, scroll, colors, {});
    EXPECT_EQ(scroll.Offset(), 1);

    surface.fill(Sentinel);
    renderer.ScrollStep(surface, nullptr, scroll, colors, {});
    EXPECT_EQ(scroll.Offset(), 1) << "no text: nothing at all";
    EXPECT_EQ(surface.pixel(300, 10), Sentinel);
}

// One frame drawn the long way: every segment measured from the start of the text.
QImage NaiveFrame(const std::string& text, const TickerFonts& fonts, int32_t offset, int w, int h) {
    const TickerColors colors = TickerColors::Defaults();
    QImage frame(w, h, QImage::Format_RGB32);
    const QColor background = ToQColor(colors[ColorSlot::Background]);
    frame.fill(background);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    int32_t x = TextOrigin(false);
    // ForEachSegment goes on to the end of the text, so this flag turns the remaining calls into
    // no-ops once a segment starts beyond the right edge.
    bool stopped = false;
    ForEachSegment(text, [&](const Segment& s) {
        if (stopped || x - offset > w) {
            stopped = true;
            return;
        }
        const FontMetrics& m = fonts.metrics->ForSegment(s.index);
        const TickerFont& font = s.IsCaption() ? fonts.caption : fonts.body;
        // Each segment is drawn and measured with one extra space, which is part of its width and
        // so moves everything after it.
        const std::string shown = std::string(s.visible) + " ";
        const int32_t cx = m.Width(shown);
        // A segment wholly left of the view is not drawn, but its width must still be added to x
        // below.
        if (x + cx >= offset) {
            const int top = s.IsCaption() ? 0 : BodyTop;
            // The cell is cleared just before its own glyphs are drawn, so ink overhanging from
            // the previous segment is covered. Painting all backgrounds first would give other
            // pixels at the edges.
            painter.fillRect(QRect(x - offset, top, cx, m.cellHeight), background);
            std::vector<int32_t> gx;
            int32_t at = x - offset;
            for (unsigned char c : shown) {
                gx.push_back(at);
                at += m.advance[c];
            }
            std::vector<unsigned char> bytes(shown.begin(), shown.end());
            DrawGlyphs(painter, font, bytes, gx, top + m.ascent, ToQColor(colors[SegmentColor(s, false)]));
        }
        x += cx;
    });
    painter.end();
    QImage surface(w, h, QImage::Format_RGB32);
    surface.fill(Sentinel);
    // Source and target are the same rectangle, so the text keeps its place and the border stays
    // Sentinel, as it does after ScrollStep.
    const QRect clip = TextAreaClip(w, h, false);
    QPainter copy(&surface);
    copy.drawImage(clip, frame, clip);
    return surface;
}

TEST(ScrollStep, PreparedLayoutDrawsTheSamePixelsAsAWalk) {
    std::string cycle;
    for (int i = 0; i < 30; ++i) {
        cycle += "SYM" + std::to_string(i) + "|" + "?+" + std::to_string(i) + " 1/4|";
        // The extra pair keeps captions and bodies alternating. Its 200 letters are wider than the
        // window, so a view can begin inside a segment.
        if (i % 10 == 0) cycle += "{News:  |{" + std::string(200, 'w') + "  \x95  |";
    }
    cycle += "  ";
    auto fonts = CreateTickerFonts(20, true);
    auto frame = MakeTickerFrameText(cycle, {}, *fonts->metrics, 1024);
    TickerRenderer renderer;
    renderer.SetFonts(fonts);
    ScrollState scroll;
    // One renderer serves all offsets, so small moves such as 0 to 1 follow a frame it has already
    // drawn. The last offsets bring the appended repetition into view, which is why the walk uses
    // frame->text and not cycle.
    for (int32_t offset : {0, 1, 37, 250, 1234, 2800, frame->cycleWidth - 300, frame->cycleWidth - 1,
                           frame->cycleWidth}) {
        QImage surface(600, 20, QImage::Format_RGB32);
        surface.fill(Sentinel);
        scroll.SetOffset(offset);
        renderer.ScrollStep(surface, frame, scroll, TickerColors::Defaults(), {});
        ASSERT_EQ(surface, NaiveFrame(frame->text, *fonts, offset, 600, 20)) << "offset " << offset;
    }
}

}  // namespace
}  // namespace kestrane::display
