// A renderer that shifts its last frame must show exactly what a renderer composing
// every frame from scratch shows: one sweep of steps in both directions, across the
// wrap at CycleWidth, through a colour, mode, text, size and font change, a hold
// and a drag's jumps, compared frame by frame; and at other device pixel ratios,
// where the frame is in device pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrane/display/ticker_fonts.h"
#include "kestrane/display/ticker_renderer.h"

namespace kestrane::display {
namespace {

constexpr QRgb Sentinel = 0xFFFF00FF;

// Both fonts, several colour codes, and glyphs whose ink overhangs their advance
// ("f", "j", "W", "y", the 0x83 florin) at segment edges.
std::string Cycle(int topics) {
    std::string text;
    for (int i = 0; i < topics; ++i) {
        text += "jSYM" + std::to_string(i) + "f|" + (i % 2 ? "+" : "-") + std::to_string(i) + " 1/4 Wy|";
        text += "{News " + std::to_string(i) + ":  |";
        text += "{fjord \x83 Wavy yj  \x95  Headline " + std::to_string(i) + "  \x95  |";
    }
    return text + "  ";
}

struct Step {
    const char* why;
    int move;   // pixels the offset moves before this frame is drawn; negative: backward
    int count;  // frames drawn with this move
};

class ShiftedFrames : public ::testing::Test {
protected:
    void SetUp() override {
        Resize(600, 20);
        text = MakeTickerFrameText(Cycle(12), {}, *fonts->metrics, 1024);
        scroll.SetHold(false);
    }

    void Resize(int width, int height, qreal scale = 1) {
        fonts = CreateTickerFonts(height, true);
        shifting.SetFonts(fonts);
        surface = QImage(ToDevicePixels(QSize(width, height), scale), QImage::Format_RGB32);
        surface.setDevicePixelRatio(scale);
        surface.fill(Sentinel);
    }

    // Moves the offset as the window's extra steps of a tick do, draws one frame
    // with the long-lived renderer and checks it against a fresh one.
    void Draw(const Step& step, int frame) {
        scroll.SetForward(step.move >= 0);
        for (int i = 0; i < std::abs(step.move); ++i) scroll.Step(text->cycleWidth);
        const int32_t offset = scroll.Offset();
        // The same surface as before the step, drawn on by a renderer with no past.
        QImage expected = surface.copy();
        shifting.ScrollStep(surface, text, scroll, colors, mode);
        lastColumns = shifting.ComposedColumns();

        TickerRenderer fresh;
        fresh.SetFonts(fonts);
        ScrollState at;
        at.SetOffset(offset);
        fresh.ScrollStep(expected, text, at, colors, mode);
        ASSERT_EQ(surface, expected) << step.why << ", frame " << frame << ", offset " << offset;
        scroll.SetOffset(offset);  // undo the step's own move; the next Step says how far
    }

    // Draws the frames of `step`. The first one after a change other than the offset
    // is composed in full, and so is one whose offset wrapped; every other frame
    // composes only about the columns it uncovers.
    void Run(const Step& step, bool changed) {
        for (int frame = 0; frame < step.count; ++frame) {
            const int32_t before = scroll.Offset();
            ASSERT_NO_FATAL_FAILURE(Draw(step, frame));
            const bool wrapped = std::abs(scroll.Offset() - before) > text->cycleWidth / 2;
            wraps += wrapped ? 1 : 0;
            if ((frame == 0 && changed) || wrapped) {
                EXPECT_EQ(lastColumns, surface.width()) << step.why << ", frame " << frame << ": in full";
            } else {
                EXPECT_LT(lastColumns, surface.width() / 4) << step.why << ", frame " << frame << ": shifted";
            }
        }
    }

    std::shared_ptr<const TickerFonts> fonts;
    std::shared_ptr<const TickerFrameText> text;
    TickerRenderer shifting;
    QImage surface;
    ScrollState scroll;
    TickerColors colors = TickerColors::Defaults();
    StripMode mode;
    int lastColumns = 0;
    int wraps = 0;
};

TEST_F(ShiftedFrames, MatchFullCompositions) {
    ASSERT_GT(text->cycleWidth, 2000);
    // Forward at speed 2 (4 pixels a frame) through the wrap, then back through it.
    scroll.SetOffset(text->cycleWidth - 150);
    ASSERT_NO_FATAL_FAILURE(Run({"forward across the wrap", 4, 60}, true));
    ASSERT_NO_FATAL_FAILURE(Run({"backward across the wrap", -3, 60}, false));
    EXPECT_EQ(wraps, 2);

    ASSERT_NO_FATAL_FAILURE(Run({"held", 0, 3}, false));
    EXPECT_EQ(lastColumns, 0) << "a held frame is the last one";

    colors.Set(ColorSlot::Background, settings::ColorRef(0x00302010));
    colors.Set(ColorSlot::Symbol, settings::ColorRef(0x0000C0FF));
    ASSERT_NO_FATAL_FAILURE(Run({"colour change", 1, 20}, true));

    mode.useMyOrvia = true;
    ASSERT_NO_FATAL_FAILURE(Run({"captions in code colours", 8, 20}, true));
    mode.saverMode = true;
    ASSERT_NO_FATAL_FAILURE(Run({"saver origin", -5, 30}, true));
    mode = {};
    ASSERT_NO_FATAL_FAILURE(Run({"saver gone", 2, 10}, true));

    text = MakeTickerFrameText(Cycle(7), {}, *fonts->metrics, 1024);
    ASSERT_NO_FATAL_FAILURE(Run({"new text", 4, 20}, true));

    surface = QImage(450, 20, QImage::Format_RGB32);
    surface.fill(Sentinel);
    ASSERT_NO_FATAL_FAILURE(Run({"narrower window", 4, 20}, true));
    Resize(450, 26);
    text = MakeTickerFrameText(Cycle(7), {}, *fonts->metrics, 1024);
    ASSERT_NO_FATAL_FAILURE(Run({"taller window, new fonts", -4, 20}, true));

    // A drag moves by whatever the mouse moved: a short jump still shifts, a long one
    // composes in full.
    ASSERT_NO_FATAL_FAILURE(Run({"short drag", 60, 3}, false));
    ASSERT_NO_FATAL_FAILURE(Draw({"long drag", 300, 1}, 0));
    EXPECT_EQ(lastColumns, surface.width());
}

// The share of 2 x 2 squares of the text area that are not of one colour: none in a
// frame drawn at half the size and enlarged.
double MixedSquares(const QImage& frame, const QRect& area) {
    int mixed = 0, all = 0;
    for (int y = area.top(); y + 1 <= area.bottom(); y += 2) {
        for (int x = area.left(); x + 1 <= area.right(); x += 2) {
            const QRgb p = frame.pixel(x, y);
            ++all;
            if (frame.pixel(x + 1, y) != p || frame.pixel(x, y + 1) != p || frame.pixel(x + 1, y + 1) != p) ++mixed;
        }
    }
    return all ? double(mixed) / all : 0;
}

// At 1.25, 1.5, 2 and 3 device pixels to the logical one, a step whose move comes to
// whole device pixels shifts the frame, one that does not composes it anew, and
// either shows what a full composition at that scale shows.
TEST_F(ShiftedFrames, AtOtherScalesMatchFullCompositionsInDevicePixels) {
    for (const qreal scale : {1.25, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        Resize(600, 20, scale);
        text = MakeTickerFrameText(Cycle(12), {}, *fonts->metrics, 1024);
        scroll.SetOffset(text->cycleWidth - 150);
        wraps = 0;
        ASSERT_NO_FATAL_FAILURE(Run({"forward across the wrap at the new scale", 4, 50}, true));
        ASSERT_NO_FATAL_FAILURE(Run({"backward", -4, 10}, false));
        EXPECT_EQ(wraps, 1);
        ASSERT_NO_FATAL_FAILURE(Draw({"one pixel", 1, 1}, 0));
        if (scale == 2 || scale == 3) EXPECT_LT(lastColumns, surface.width() / 4) << "one pixel is whole ones";
        else EXPECT_EQ(lastColumns, surface.width()) << "a move of part of a device pixel composes anew";
    }
    // Drawn at twice the size, not enlarged: the glyphs' edges fall inside 2 x 2 squares.
    const QRect area = ToDevicePixels(TextAreaClip(600, 20, false), 2);
    Resize(600, 20, 2);
    shifting.ScrollStep(surface, text, scroll, colors, mode);
    EXPECT_GT(MixedSquares(surface, area), 0.02);
}

}  // namespace
}  // namespace kestrane::display
