// Pixels of the control panel: the text area's frame, the bevels, the sponsor
// picture at low and usual heights and pressed, the colour buttons and the
// next-topic arrow, each raised and pressed, and the button left out over a saver.
#include "kestrane/display/control_panel.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kestrane::display {
namespace {

using settings::Rgb;
using kestrane::testing::TempDir;

constexpr settings::ColorRef Background = Rgb(10, 20, 30);
constexpr int W = 300;

char Classify(QRgb pixel) {
    switch (pixel & 0xFFFFFF) {
    case 0xFFFFFF: return 'H';
    case 0xC0C0C0: return 'F';
    case 0x808080: return 'S';
    case 0x000000: return 'K';
    case 0x0A141E: return '.';
    case 0x000080: return 'N';
    case 0x008000: return 'G';
    default: return '?';
    }
}

char At(const QImage& image, int x, int y) { return Classify(image.pixel(x, y)); }

// The sponsor's test picture: every pixel tells its own column and row.
QRgb PictureColor(int column, int row) { return qRgb(20 + 10 * row, 4 * column, 90); }

void WriteSponsor(const TempDir& dir) {
    QImage picture(SponsorPictureWidth, SponsorPictureHeight, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, PictureColor(x, y));
    const std::filesystem::path file = dir.Path() / "sponsor.bmp";
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "BMP"));
    dir.Write("sponsor.ini", "[Sponsor]\nImage=" + file.string() + "\n");
}

QImage Paint(int height, const PanelState& state) {
    QImage surface(W, height, QImage::Format_RGB32);
    EraseBackground(surface, state.background, state.colors);
    PaintControlPanel(surface, state);
    return surface;
}

PanelState State(const TempDir& dir) {
    PanelState state;
    state.background = Background;
    state.programDirectory = dir.Path();
    return state;
}

TEST(EraseBackground, SplitsAtTheButtonColumn) {
    QImage surface(W, 20, QImage::Format_RGB32);
    surface.fill(Qt::red);
    EraseBackground(surface, Background, PanelColors{});
    EXPECT_EQ(At(surface, 0, 0), '.');
    EXPECT_EQ(At(surface, W - 77, 19), '.');
    EXPECT_EQ(At(surface, W - 76, 0), 'F');
    EXPECT_EQ(At(surface, W - 1, 19), 'F');
}

std::vector<std::string> Art(const QImage& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) row += At(image, x, y);
        rows.push_back(row);
    }
    return rows;
}

// Lines stop short of their end points, so a bevel over (0, 0, 6, 6) leaves
// column 6 to the black or highlight edge and draws its bottom edge at row 4.
TEST(DrawBevel, RaisedAndSunkenLines) {
    struct Case {
        bool raised;
        std::vector<std::string> art;
    };
    const Case cases[] = {
        {true,
         {"........", "HHHHHHK.", "HFFFFSK.", "HSSSSSK.", "KKKKKKK.", "H.......", "H.......", "........"}},
        {false,
         {"........", "KKKKKK..", "KSSSSSH.", "KSFFF.H.", "KHHHHHH.", "........", "........", "........"}},
    };
    for (const Case& c : cases) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(QColor(10, 20, 30));
        QPainter painter(&image);
        DrawBevel(painter, {0, 0, 6, 6}, c.raised, PanelColors{});
        painter.end();
        EXPECT_EQ(Art(image), c.art) << (c.raised ? "raised" : "sunken");
    }
}

TEST(ControlPanelPaint, TextAreaFrame) {
    TempDir dir;
    const QImage image = Paint(21, State(dir));
    const int r = W - 66;
    struct Pixel {
        int x, y;
        char expected;
    };
    const Pixel pixels[] = {
        {0, 10, 'S'},      {0, 1, 'S'},        {100, 0, 'S'},  // shadow: left and top
        {0, 20, 'H'},      {100, 20, 'H'},                      // highlight: bottom
        {r - 1, 10, 'H'},  {r - 1, 0, 'H'},                     // highlight: right, over the top's end
        {r - 2, 0, 'S'},   {100, 10, '.'},
    };
    for (const Pixel& p : pixels) EXPECT_EQ(At(image, p.x, p.y), p.expected) << p.x << "," << p.y;
}

// Rows 1 to 14 of the picture: unscaled and centred, squeezed into H - 6 rows at
// y 3 when the strip is lower than 20, moved by one pixel when pressed.
TEST(ControlPanelPaint, SponsorPictureByHeightAndPress) {
    struct Case {
        int height;
        bool pressed;
        int left;    // window x of picture column 0
        int firstY;  // window y of picture row 1
        int rows;    // window rows shown
    };
    const Case cases[] = {
        {20, false, W - 66, 3, 14},
        {21, false, W - 66, 3, 14},
        {16, false, W - 66, 3, 10},
        {20, true, W - 65, 4, 14},
        {16, true, W - 65, 2, 14},  // a pressed picture is never squeezed
    };
    TempDir dir;
    WriteSponsor(dir);
    for (const Case& c : cases) {
        PanelState state = State(dir);
        state.showingSponsor = true;
        state.pressed.sponsor = c.pressed;
        const QImage image = Paint(c.height, state);
        const std::string name = "H " + std::to_string(c.height) + (c.pressed ? " pressed" : "");
        for (const int column : {10, 30, 60}) {
            const int x = c.left + column;
            if (c.rows == 14) {
                for (int k = 0; k < 14; ++k) {
                    const int y = c.firstY + k;
                    if (y < 4 && c.pressed) continue;  // under the sunken bevel's top lines
                    if (y >= c.height - 3) break;      // under the bevel's bottom lines
                    EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF, PictureColor(column, k + 1) & 0xFFFFFF)
                        << name << " row " << k;
                }
            } else {
                EXPECT_EQ(image.pixel(x, c.firstY) & 0xFFFFFF, PictureColor(column, 1) & 0xFFFFFF) << name;
                EXPECT_EQ(image.pixel(x, c.firstY + c.rows - 1) & 0xFFFFFF, PictureColor(column, 14) & 0xFFFFFF)
                    << name;
                for (int k = 1; k < c.rows; ++k)
                    EXPECT_GT(qRed(image.pixel(x, c.firstY + k)), qRed(image.pixel(x, c.firstY + k - 1))) << name;
                EXPECT_EQ(At(image, x, c.firstY - 1), 'F') << name;          // the bevel's face line
                EXPECT_EQ(At(image, x, c.firstY + c.rows), 'S') << name;     // its shadow line
            }
        }
        // The rightmost picture column stands just inside the bevel when raised, on
        // the shadow column when pressed.
        if (c.rows == 14) {
            EXPECT_EQ(image.pixel(c.left + 63, c.firstY + 5) & 0xFFFFFF, PictureColor(63, 6) & 0xFFFFFF) << name;
        }
    }
}

TEST(SponsorPicture, FallsBackToTheLogo) {
    const PanelColors colors{};
    TempDir empty;
    const QImage logo = LoadSponsorPicture(false, empty.Path(), colors);
    ASSERT_EQ(logo.size(), QSize(SponsorPictureWidth, SponsorPictureHeight));

    struct Case {
        const char* name;
        std::string ini;
        bool sponsorShown;
    };
    QImage huge(MaxSponsorImageSide + 1, 2, QImage::Format_RGB32);
    huge.fill(Qt::red);
    QImage small(32, 30, QImage::Format_RGB32);
    small.fill(QColor(200, 0, 0));
    TempDir dir;
    ASSERT_TRUE(huge.save(QString::fromStdString((dir.Path() / "huge.png").string()), "PNG"));
    ASSERT_TRUE(small.save(QString::fromStdString((dir.Path() / "small.bmp").string()), "BMP"));
    dir.Write("broken.bmp", "BM not really a bitmap");
    const std::string path = dir.Path().string() + "/";
    const Case cases[] = {
        {"no sponsor.ini", "", false},
        {"empty Image", "[Sponsor]\nImage=\n", false},
        {"missing file", "[Sponsor]\nImage=" + path + "nothere.bmp\n", false},
        {"not a picture", "[Sponsor]\nImage=" + path + "broken.bmp\n", false},
        {"too large", "[Sponsor]\nImage=" + path + "huge.png\n", false},
        {"other size, stretched", "[Sponsor]\nImage=" + path + "small.bmp\n", true},
    };
    for (const Case& c : cases) {
        dir.Write("sponsor.ini", c.ini);
        const QImage picture = LoadSponsorPicture(true, dir.Path(), colors);
        ASSERT_EQ(picture.size(), QSize(SponsorPictureWidth, SponsorPictureHeight)) << c.name;
        EXPECT_EQ(picture == logo, !c.sponsorShown) << c.name;
        if (c.sponsorShown) {
            EXPECT_EQ(picture.pixel(63, 14) & 0xFFFFFF, 0xC80000u) << c.name;
        }
        // While the logo's face shows, the sponsor's image is not even looked at.
        EXPECT_EQ(LoadSponsorPicture(false, dir.Path(), colors), logo) << c.name;
    }
}

// The three greys of the classic button take the desktop's shadow, face and
// light colours; every other colour stays.
TEST(SponsorPicture, GreysTakeTheDesktopColours) {
    TempDir dir;
    QImage file(SponsorPictureWidth, SponsorPictureHeight, QImage::Format_RGB32);
    const QRgb columns[] = {qRgb(128, 128, 128), qRgb(192, 192, 192), qRgb(223, 223, 223), qRgb(191, 192, 192),
                            qRgb(255, 255, 255)};
    for (int x = 0; x < file.width(); ++x)
        for (int y = 0; y < file.height(); ++y) file.setPixel(x, y, columns[x % 5]);
    const std::filesystem::path path = dir.Path() / "greys.bmp";
    ASSERT_TRUE(file.save(QString::fromStdString(path.string()), "BMP"));
    dir.Write("sponsor.ini", "[Sponsor]\nImage=" + path.string() + "\n");

    PanelColors colors;
    colors.shadow = Rgb(1, 0, 0);
    colors.face = Rgb(2, 0, 0);
    colors.light = Rgb(3, 0, 0);
    const QImage picture = LoadSponsorPicture(true, dir.Path(), colors);
    const QRgb expected[] = {0x010000, 0x020000, 0x030000, 0xBFC0C0, 0xFFFFFF};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(picture.pixel(x, 7) & 0xFFFFFF, expected[x]) << x;
}

TEST(ControlPanelPaint, ColourButtonsRaisedAndPressed) {
    TempDir dir;
    const int h = 21;  // search inside y 2..7, dock inside y 11..17, both x W-75..W-70
    struct Case {
        bool pressed;
        int shift;
    };
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        PanelState state = State(dir);
        state.pressed.search = state.pressed.dock = c.pressed;
        const QImage image = Paint(h, state);
        const int s = c.shift;
        EXPECT_EQ(At(image, W - 75 + s, 2 + s), 'N');
        EXPECT_EQ(At(image, W - 70 + s, 7 + s), 'N');
        EXPECT_NE(At(image, W - 70 + s, 8 + s), 'N');
        EXPECT_EQ(At(image, W - 75 + s, 11 + s), 'G');
        EXPECT_EQ(At(image, W - 70 + s, 17 + s), 'G');
        EXPECT_NE(At(image, W - 69 + s, 17 + s), 'G');
        if (c.pressed) {
            EXPECT_NE(At(image, W - 75, 2), 'N');
            EXPECT_NE(At(image, W - 75, 11), 'G');
        }
    }
}

// At H = 21 the search frame spans y 0 to 11 and the dock frame y 9 to 21; the
// search button, painted last, keeps the overlap. The text area's frame runs on
// under the button column in rows 0 and H - 1.
TEST(ControlPanelPaint, ButtonFrameSpansAtHeight21) {
    TempDir dir;
    const QImage image = Paint(21, State(dir));
    const int x1 = W - 76, x2 = W - 68;
    std::string left, right;
    for (int y = 0; y < 21; ++y) {
        left += At(image, x1, y);
        right += At(image, x2, y);
    }
    // Highlight edges from y 1 down, broken by the black bottom edges at y 9 and 19.
    EXPECT_EQ(left, "SHHHHHHHHKHHHHHHHHHKH");
    // Black right edges: search's from y 9 up to 1, dock's from 19 up to 10.
    EXPECT_EQ(right, "SKKKKKKKKKKKKKKKKKKKH");
    EXPECT_EQ(At(image, x1 + 3, 1), 'H');   // search's top edge
    EXPECT_EQ(At(image, x1 + 3, 10), 'H');  // dock's top edge, y1 + 1
}

// The arrow's columns of 5, 3 and 1 pixels; at H = 21 the first starts at y 7.
TEST(ControlPanelPaint, NextTopicArrowAndItsAbsenceOverASaver) {
    TempDir dir;
    struct Case {
        bool pressed;
        int x0, y0;
    };
    for (const Case c : {Case{false, 3, 7}, Case{true, 4, 8}}) {
        PanelState state = State(dir);
        state.pressed.next = c.pressed;
        const QImage image = Paint(21, state);
        const int spans[3][2] = {{0, 5}, {1, 4}, {2, 3}};
        for (int column = 0; column < 3; ++column) {
            const int x = c.x0 + 1 + column;
            for (int y = c.y0 - 1; y <= c.y0 + 5; ++y) {
                const bool inArrow = y >= c.y0 + spans[column][0] && y < c.y0 + spans[column][1];
                EXPECT_EQ(At(image, x, y) == 'K', inArrow) << (c.pressed ? "pressed " : "") << x << "," << y;
            }
        }
        EXPECT_EQ(At(image, c.x0 + 4, c.y0 + 2), 'F');
        EXPECT_EQ(At(image, c.pressed ? 1 : 2, 10), c.pressed ? 'K' : 'H');  // sunken or raised left edge
    }
    PanelState saver = State(dir);
    saver.saverRunning = true;
    const QImage image = Paint(21, saver);
    for (int x = 1; x < 9; ++x)
        for (int y = 1; y < 20; ++y) ASSERT_EQ(At(image, x, y), '.') << x << "," << y;
}

// Strips far too small for the panel paint what fits and nothing outside.
TEST(ControlPanelPaint, TinyWindows) {
    TempDir dir;
    for (const QSize size : {QSize(1, 1), QSize(10, 3), QSize(76, 5), QSize(80, 40)}) {
        QImage surface(size, QImage::Format_RGB32);
        PanelState state = State(dir);
        state.pressed = {true, true, true, true};
        EraseBackground(surface, state.background, state.colors);
        PaintControlPanel(surface, state);
        EXPECT_EQ(surface.size(), size);
    }
}

}  // namespace
}  // namespace kestrane::display
