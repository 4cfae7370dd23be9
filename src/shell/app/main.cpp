// The ticker program: the command line, the hand-off from a running instance, the
// windows of the chosen mode and the event loop.
#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QThread>
#include <malloc.h>
#include <syslog.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kestrane/platform/program_info.h"
#include "kestrane/shell/start_up.h"
#include "png_resource.h"
#include "program_state.h"
#include "ticker_program.h"

namespace {

// The program's name here is the one it was started by; the text names no other program.
constexpr const char* HelpText =
    "usage: ticker [R]\n"
    "\n"
    "Scrolls stock quotes, the weather at a list of airports and news headlines across\n"
    "a strip in the panel beside the clock, or in a small window of its own. One that\n"
    "starts closes the one already running and takes its place. Settings are made in\n"
    "its Preferences (right-click the strip).\n"
    "\n"
    "  R          show the content kept from the last update at once, as a restart does\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// Time enough for a running transfer to be aborted, far short of a hand-off.
constexpr std::chrono::milliseconds UpdateThreadEndWait{1500};

// PumpMessagesFor: polls the event queue for the given time and never blocks.
void PumpMessagesFor(std::chrono::milliseconds time) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < time.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// A start that cannot go on: one line on stderr and in the system log (a desktop
// session's autostart shows no terminal), then the caller exits with 1.
int FailedStart(const std::string& message) {
    std::fprintf(stderr, "ticker: %s\n", message.c_str());
    openlog("ticker", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", message.c_str());
    closelog();
    return 1;
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string CommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrane;
    if (const auto answered = platform::AnswerInformationRequest(argc, argv, "ticker", HelpText)) return *answered;
    // A few threads that seldom allocate at the same moment: one heap for all of them
    // keeps the resident memory of the arenas each thread would get.
    mallopt(M_ARENA_MAX, 1);
    const bool rebuildFromCache = shell::AsksRebuildFromCache(CommandLine(argc, argv));
    // The windows, the instance hand-off, the tray and the saver all live on X11
    // (under Wayland through XWayland; a layer-shell strip of our own sits beside
    // it), whatever platform the session picks for other Qt programs.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The toolkit aborts when its platform cannot connect; asked first, the
    // answer can say what is missing.
    if (!platform::XDisplayOpens()) {
        return FailedStart(shell::NoDisplayMessage(EnvironmentValue("DISPLAY"), EnvironmentValue("WAYLAND_DISPLAY")));
    }
    // A strip this small is cheaper to send with each frame than to hand over in
    // shared memory, which costs a round trip to the X server before every paint.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(argc, argv);
    // The toolkit derives the WM_CLASS class of every window it makes from this
    // name; it must not come out as "Ticker", which only the TickerWindow carries.
    QApplication::setApplicationName(QStringLiteral("kestrane-ticker"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(shell::ReadPngResource(QStringLiteral(":/kestrane/ticker-icon.png"))));

    shell::PlatformServices services;
    services.messages = platform::InstanceMessages::Open();
    if (!services.messages) return FailedStart("the X display cannot carry the instance messages");
    if (!shell::HandOff(*services.messages, PumpMessagesFor)) return 0;
    services.dock = platform::TrayDock::Open();
    services.saver = platform::ScreenSaver::Open();

    shell::ProgramState state(settings::OpenDefaultSettings());
    if (!state.settings.hiveOpened) {
        // The program runs on the defaults; the user's file is left as it is.
        const std::string message =
            shell::SettingsUnavailableMessage(platform::DefaultHivePath().string(), state.settings.problem);
        std::fprintf(stderr, "ticker: %s\n", message.c_str());
        state.settingsNotice = shell::StandingNotice(message);
    }
    state.feed.rebuildFromCache = rebuildFromCache;
    state.preferences.saverAvailable = services.saver != nullptr;
    shell::TickerProgram program(state, services);
    if (!program.CreateWindows()) return 0;
    const int exitCode = QApplication::exec();
    // The UpdateThread may hang in a file system call (a stalled network mount);
    // closing does not wait for it: everything the program keeps is stored by now,
    // and the server drops our windows with the connection.
    if (!program.EndUpdateThread(UpdateThreadEndWait)) std::_Exit(exitCode);
    return exitCode;
}
