// The ticker-feed commands' Qt application; see tool_gui_application.h.
#include "tool_gui_application.h"

#include <cstdio>

namespace kestrane::tools {
namespace {

void ErrorsOnly(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "ticker-feed: %s\n", message.toLocal8Bit().constData());
}

}  // namespace

std::unique_ptr<QGuiApplication> ToolGuiApplication() {
    if (QGuiApplication::instance()) return nullptr;
    // Installed before the application is constructed, so that notices printed during its start
    // are filtered too.
    qInstallMessageHandler(ErrorsOnly);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, which must stay valid as long as it
    // lives; static storage lets them outlast this call.
    static int argc = 1;
    static char name[] = "ticker-feed";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace kestrane::tools
