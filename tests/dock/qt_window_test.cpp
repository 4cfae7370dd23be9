// The toolkit's own windows handed to the platform layer the way the shell hands
// them: a QWidget's winId() docked into tint2's panel and laid into the saver.
// Qt must follow the geometry the layer gives (it learns it from ConfigureNotify)
// and keep painting the window where it now lives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <X11/Xutil.h>

#include "kestrane/platform/screen_saver.h"
#include "kestrane/platform/tray_dock.h"
#include "x_probe.h"
#include "x_session.h"

namespace kestrane::platform {
namespace {

using testing::Eventually;
using testing::XProbe;
using testing::XSession;

// Each test starts a private X session, builds the QApplication only after that session has set
// DISPLAY, and lets the platform layer reparent and size a real Qt widget. A solid fill makes the
// painted result checkable: the tests pump Qt's events until the widget reports the size they
// expect, then read single pixels of the screen. Parent and position are read over a separate X
// connection, so they show the server's view and not Qt's own.
class Filled : public QWidget {
public:
    explicit Filled(Qt::WindowFlags flags) : QWidget(nullptr, flags) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x20, 0xc0, 0x40)); }
};

// The colour the server shows at a root-window point.
unsigned long PixelAt(Display* display, int x, int y) {
    // Grabbing from the root includes the child windows shown at that point, so this sees the
    // widget wherever it has been reparented.
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel & 0xffffff;
}

// Qt learns of new geometry and exposure only when its queue is processed, so each poll drains the
// queue before it tests the condition.
bool Pump(QApplication& app, const std::function<bool()>& condition) {
    return Eventually([&] {
        app.processEvents();
        return condition();
    });
}

TEST(QtWindows, DockedWidgetFollowsThePlacementAndPaintsInThePanel) {
    XSession session;
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(session.StartTint2UnderOpenbox());
    int argc = 1;
    char name[] = "qt_window_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    auto dock = TrayDock::Open();
    ASSERT_EQ(dock->ReserveTrayRoom(SizeDivisor(0)).status, ReserveStatus::Reserved);
    // Bypassing the window manager makes the window override-redirect, so openbox does not put a
    // frame around it or move it.
    Filled ticker(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    // winId() makes Qt create the native window, which lets the layer reparent it before show().
    DockedPlacement placed = dock->PlaceDockedWindow(ticker.winId());
    ASSERT_EQ(placed.layout, DockedLayout::Placed);
    ticker.show();
    ASSERT_TRUE(Pump(app, [&] { return ticker.width() == placed.rect.width; }));
    EXPECT_EQ(ticker.height(), placed.rect.height);

    XProbe probe;
    EXPECT_EQ(probe.Parent(ticker.winId()), placed.panel) << "show() kept it in the panel";
    XWindowAttributes at = probe.Attributes(ticker.winId());
    EXPECT_EQ(at.x, placed.rect.x) << "show() kept it over the icons";
    EXPECT_EQ(at.y, placed.rect.y);
    int x = 0;
    int y = 0;
    Window child = 0;
    // The docked window's own coordinates are relative to the panel, while PixelAt takes root
    // coordinates, so the centre is translated first.
    XTranslateCoordinates(probe.display(), ticker.winId(), probe.root(), placed.rect.width / 2,
                          placed.rect.height / 2, &x, &y, &child);
    EXPECT_TRUE(Pump(app, [&] { return PixelAt(probe.display(), x, y) == 0x20c040; }))
        << "painted inside the panel";
    session.Screenshot("qt-docked-tint2");
}

TEST(QtWindows, SaverBarShowsAtTheBottomOfTheSaver) {
    XSession session;
    ASSERT_TRUE(session.ok());
    int argc = 1;
    char name[] = "qt_window_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    auto saver = ScreenSaver::Open();
    saver->Query();
    ASSERT_TRUE(session.Run({"xset", "s", "activate"}));
    ASSERT_TRUE(Eventually([&] { return saver->Query().window != 0; }));
    Filled bar(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
               Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    ASSERT_TRUE(saver->PlaceOverlay(bar.winId()));
    bar.show();
    ASSERT_TRUE(Pump(app, [&] { return bar.height() == SaverBarHeight && bar.width() == 1024; }));
    XProbe probe;
    EXPECT_EQ(probe.Parent(bar.winId()), saver->Query().window) << "show() kept it in the saver";
    EXPECT_EQ(probe.Attributes(bar.winId()).y, 768 - SaverBarHeight);
    // Row 753 must lie in the bar and row 737 above it, which holds only for a bar height from 15
    // to 30.
    EXPECT_TRUE(Pump(app, [&] { return PixelAt(probe.display(), 512, 768 - 15) == 0x20c040; }));
    EXPECT_EQ(PixelAt(probe.display(), 512, 768 - 31), 0u) << "the saver's black above the bar";
    session.Screenshot("qt-saver");
}

}  // namespace
}  // namespace kestrane::platform
