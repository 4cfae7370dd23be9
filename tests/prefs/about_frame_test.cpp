// The About box under a real window manager (openbox on an X server of the test's
// own): centred on the screen by its frame, not by its client area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "about_box.h"
#include "kestrane/prefs/preferences_sheet.h"
#include "x_session.h"

namespace kestrane::prefs {
namespace {

using kestrane::testing::XSession;

// openbox announces itself a moment before it manages windows, and a window mapped
// in that moment stays unframed: a probe is mapped again until it gets a frame.
bool WindowManagerFramesWindows() {
    QWidget probe;
    probe.resize(50, 50);
    for (int attempt = 0; attempt < 10; ++attempt) {
        probe.show();
        for (int i = 0; i < 100; ++i) {
            QApplication::processEvents();
            if (probe.frameGeometry().size() != probe.size()) return true;
            QThread::msleep(10);
        }
        probe.hide();
    }
    return false;
}

TEST(AboutBoxFrameTest, ItsFrameIsCentredOnTheScreen) {
    XSession session;
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(session.StartOpenbox());
    int argc = 1;
    char name[] = "about_frame_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ASSERT_TRUE(WindowManagerFramesWindows());

    // Once the box is framed and has kept still for a while, note where it is and end it.
    QRect frame, client;
    int stillPolls = 0, polls = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (++polls > 500) QApplication::exit(1);
        auto* box = dynamic_cast<AboutBox*>(QApplication::activeModalWidget());
        if (!box) return;
        const QRect now = box->frameGeometry();
        stillPolls = now == frame && now.size() != box->size() ? stillPolls + 1 : 0;
        frame = now;
        client = box->geometry();
        if (stillPolls == 20) box->OkButton()->click();
    });
    poll.start(10);
    EXPECT_EQ(RunAboutBox(nullptr), 1);
    ASSERT_GT(frame.height(), client.height()) << "openbox framed it";
    const QRect screen = app.primaryScreen()->geometry();
    EXPECT_NEAR(frame.center().x(), screen.center().x(), 1);
    EXPECT_NEAR(frame.center().y(), screen.center().y(), 1);
}

}  // namespace
}  // namespace kestrane::prefs
