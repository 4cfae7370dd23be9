// Headlines in every script through the real fonts: each shaped headline is drawn
// with real glyphs (none is the missing glyph, the "tofu" box) and exactly as Qt's
// own text drawing shows the same string at that place; text that Windows-1252
// holds keeps its byte glyphs; and a long shaped text scrolls by shifting frames
// as exactly as a byte text does.
#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>
#include <string>

#include "kestrane/display/text_encoding.h"
#include "kestrane/display/text_layout.h"
#include "kestrane/display/ticker_fonts.h"
#include "kestrane/display/ticker_renderer.h"

namespace kestrane::display {
namespace {

constexpr int Width = 900;
constexpr int Height = 24;

struct Sample {
    const char* language;
    std::string headline;  // UTF-8
    // When false, every character has a Windows-1252 byte, as even the dash and curly quotes of
    // the French sample do, and the layout must hold no shaped piece.
    bool shaped;           // Windows-1252 lacks some of its letters
};

// A hex escape takes in every hex digit that follows it, so literals are split where such a letter
// comes next: without the split in "\xBC" "ber", the "be" would become part of the escape.
const Sample Samples[] = {
    {"German", "Z\xC3\xBCrich: B\xC3\xBCrger stimmen \xC3\xBC" "ber die Stra\xC3\x9F" "enbahn ab", false},
    {"French", "Caf\xC3\xA9 : les propri\xC3\xA9taires protestent \xE2\x80\x94 \xE2\x80\x9C" "injuste\xE2\x80\x9D", false},
    {"Polish", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84", true},
    {"Russian", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0: \xD0\xBD\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9 \xD0\xBC\xD0\xBE\xD1\x81\xD1\x82", true},
    {"Greek", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xCE\xBD\xCE\xAD\xCE\xB1", true},
    {"Arabic", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85", true},
    {"Hebrew", "\xD7\x97\xD7\x93\xD7\xA9\xD7\x95\xD7\xAA \xD7\x99\xD7\xA8\xD7\x95\xD7\xA9\xD7\x9C\xD7\x99\xD7\x9D", true},
    {"Hindi", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 \xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE", true},
    {"Thai", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\x81\xE0\xB8\xA3\xE0\xB8\xB8\xE0\xB8\x87\xE0\xB9\x80\xE0\xB8\x97\xE0\xB8\x9E", true},
    {"Japanese", "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xA7\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE9\xA7\x85\xE3\x81\x8C\xE9\x96\x8B\xE6\xA5\xAD", true},
    {"Chinese", "\xE5\x8C\x97\xE4\xBA\xAC\xE6\x96\xB0\xE9\x97\xBB", true},
    {"Korean", "\xEC\x84\x9C\xEC\x9A\xB8 \xEB\x89\xB4\xEC\x8A\xA4", true},
    {"emoji", "\xF0\x9F\x98\x80 \xF0\x9F\x8E\x89 \xF0\x9F\x8C\x8D", true},
};

// The body as the parser writes it: the headline, then "  •  ".
std::string Text(const std::string& headline) { return "News:  |{" + headline + "  \xE2\x80\xA2  |  "; }

class UnicodeRender : public ::testing::Test {
protected:
    std::shared_ptr<const TickerFonts> fonts_ = CreateTickerFonts(Height, true);
    TickerColors colors_ = TickerColors::Defaults();

    // A new renderer has no earlier frame to shift, so each call composes the whole strip. The
    // ScrollState is local, so the move ScrollStep makes after drawing is dropped.
    QImage Strip(const std::shared_ptr<const TickerFrameText>& frame, int32_t offset) {
        QImage surface(Width, Height, QImage::Format_RGB32);
        surface.fill(Qt::black);
        TickerRenderer renderer;
        renderer.SetFonts(fonts_);
        ScrollState scroll;
        scroll.SetOffset(offset);
        renderer.ScrollStep(surface, frame, scroll, colors_, {});
        return surface;
    }

    // Qt's own drawing of the string in the body font, at window x and the body's baseline.
    QImage QtDrawn(const std::string& headline, int x) {
        QImage image(Width, Height, QImage::Format_RGB32);
        image.setDotsPerMeterX(2835);  // 72 dpi: a point is a pixel
        image.setDotsPerMeterY(2835);
        image.fill(ToQColor(colors_[ColorSlot::Background]));
        QFont font(fonts_->body.raw.familyName());
        // QFont::setPixelSize takes whole numbers only; a point size may be fractional, and at the
        // 72 dpi set above it equals the pixel size.
        font.setPointSizeF(fonts_->body.raw.pixelSize());
        font.setWeight(QFont::Bold);
        font.setHintingPreference(QFont::PreferVerticalHinting);
        // Antialiasing in grey, without colour fringes. Weight, hinting and this strategy must
        // give the same glyph images as the renderer's font, or the pixel comparison fails.
        font.setStyleStrategy(QFont::NoSubpixelAntialias);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(ToQColor(colors_[ColorSlot::UsHeadlines]));
        // drawText takes y as the baseline, not the top of the text, hence the added ascent.
        painter.drawText(QPointF(x, BodyTop + fonts_->metrics->body.ascent), QString::fromStdString(headline));
        return image;
    }
};

TEST_F(UnicodeRender, EveryScriptIsDrawnWithRealGlyphsAsQtDrawsIt) {
    const QRect clip = TextAreaClip(Width, Height, false);
    for (const Sample& sample : Samples) {
        auto frame = MakeTickerFrameText(Text(sample.headline), {}, *fonts_->metrics, Width, TextEncoding::Utf8);
        const TextLayout layout(frame->text, *fonts_->metrics, false, frame->encoding);
        if (!sample.shaped) {
            EXPECT_TRUE(layout.Shaped().empty()) << sample.language << ": Windows-1252 keeps its byte glyphs";
            // Glyph index 0 is a font's missing glyph, so each byte in the layout must map to some
            // other index.
            for (unsigned char b : layout.GlyphBytes()) EXPECT_NE(fonts_->body.glyph[b], 0u) << sample.language;
            continue;
        }
        ASSERT_FALSE(layout.Shaped().empty()) << sample.language;  // the first is the cycle's own
        const ShapedPiece& piece = layout.Shaped()[0];
        // Shaping may return several runs for one piece, since a run holds glyphs of a single font
        // and a fallback font may supply some letters. Index 0 means missing in each of them.
        for (const QGlyphRun& run : fonts_->body.shaping->Shape(piece.text).runs)
            for (quint32 glyph : run.glyphIndexes()) EXPECT_NE(glyph, 0u) << sample.language << ": no missing glyph";

        // The headline starts 40 pixels into the text area.
        const int32_t offset = piece.x + TextOrigin(false) - (clip.left() + 40);
        const QImage strip = Strip(frame, offset);
        const int left = clip.left() + 40;
        const QImage expected = QtDrawn(sample.headline, left);
        // Only the piece's own columns are compared, because the text also has a label and a
        // bullet that QtDrawn leaves out. The intersection drops the part of a long headline
        // beyond the text area.
        const QRect area = QRect(left, clip.top(), piece.width, clip.height()).intersected(clip);
        bool inked = false;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                ASSERT_EQ(strip.pixel(x, y), expected.pixel(x, y)) << sample.language << " at " << x << "," << y;
                // Two blank images would compare equal too, so at least one pixel must differ from
                // the background.
                inked = inked || strip.pixel(x, y) != ToQColor(colors_[ColorSlot::Background]).rgb();
            }
        }
        EXPECT_TRUE(inked) << sample.language << " shows something";
    }
}

TEST_F(UnicodeRender, ShiftedFramesOfAShapedTextEqualWholeFrames) {
    std::string body;
    // Samples with byte glyphs and shaped ones, left-to-right and right-to-left, share one segment
    // here.
    for (const Sample& sample : Samples) body += sample.headline + "  \xE2\x80\xA2  ";
    auto frame = MakeTickerFrameText("News:  |{" + body + "|  ", {}, *fonts_->metrics, Width, TextEncoding::Utf8);
    TickerRenderer stepping;
    stepping.SetFonts(fonts_);
    ScrollState scroll;
    scroll.SetOffset(0);
    scroll.SetHold(false);
    QImage surface(Width, Height, QImage::Format_RGB32);
    surface.fill(Qt::black);
    // A frame may be built from the one before, so a wrong column stays on the surface as it
    // scrolls across. That lets a check at every 50th step, 0 to 650, stand for the steps between.
    for (int step = 0; step < 700; ++step) {
        // Read before ScrollStep, which draws at the current offset and then moves it; read
        // afterwards, it would belong to the next frame.
        const int32_t offset = scroll.Offset();
        stepping.ScrollStep(surface, frame, scroll, colors_, {});
        if (step % 50 != 0) continue;
        ASSERT_EQ(surface, Strip(frame, offset)) << "offset " << offset;
    }
}

}  // namespace
}  // namespace kestrane::display
