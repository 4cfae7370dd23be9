// A QGuiApplication on the test's private X display, for tests that draw with the
// renderer's fonts or read the screen through Qt.
#pragma once

#include <QGuiApplication>

namespace kestrane::testing {

class XcbApplication {
public:
    XcbApplication() : application_(ArgcOnXcb(argc_), argv_) {}

private:
    static int& ArgcOnXcb(int& argc) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return argc;
    }

    int argc_ = 1;
    char name_[14] = "kestrane-test";
    char* argv_[2] = {name_, nullptr};
    QGuiApplication application_;
};

}  // namespace kestrane::testing
