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
#include <filesystem>
#include <functional>
#include <string>

#include "kestrane/platform/instance_lock.h"
#include "kestrane/platform/program_info.h"
#include "kestrane/shell/standing_notices.h"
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

// What opening the settings came to, said on stderr and kept in view in the strip.
std::function<std::string()> StandingNotices(const kestrane::settings::SettingsContext& settings,
                                             const std::filesystem::path& hiveFile,
                                             const std::atomic<bool>& browserMissing) {
    using namespace kestrane;
    std::string atStart;
    if (!settings.hiveOpened) {
        // The program runs on the defaults; the user's file is left as it is.
        const std::string message = shell::SettingsUnavailableMessage(hiveFile.string(), settings.problem);
        std::fprintf(stderr, "ticker: %s\n", message.c_str());
        atStart = shell::StandingNotice(message);
    } else if (!settings.setAsideAs.empty()) {
        std::fprintf(stderr, "ticker: settings unreadable, kept as %s; starting afresh\n",
                     settings.setAsideAs.c_str());
        atStart = shell::SetAsideNotice(settings.setAsideAs);
    }
    return shell::StandingNotices(std::move(atStart), settings.hiveOpened ? settings.hive.get() : nullptr, hiveFile,
                                  platform::CurrentProgramFiles(), &browserMissing);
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
    const bool handOffFoundNone = shell::HandOff(*services.messages, PumpMessagesFor);
    // Of tickers started at the same moment, one goes on.
    platform::InstanceLock oneTicker = platform::InstanceLock::Take(
        platform::TickerRuntimeDirectory(), qEnvironmentVariable("DISPLAY").toStdString(), shell::InstanceLockWait);
    if (!shell::StartGoesOn(handOffFoundNone, oneTicker.outcome())) return 0;
    services.dock = platform::TrayDock::Open();
    services.saver = platform::ScreenSaver::Open();

    const std::filesystem::path hiveFile = platform::DefaultHivePath();
    shell::ProgramState state(settings::OpenSettingsSettingBrokenAside(hiveFile, std::chrono::system_clock::now()));
    state.standingNotices = StandingNotices(state.settings, hiveFile, state.browserMissing);
    state.feed.rebuildFromCache = rebuildFromCache;
    state.preferences.saverAvailable = services.saver != nullptr;
    shell::TickerProgram program(state, services);
    if (!program.CreateWindows()) return 0;
    const int exitCode = QApplication::exec();
    // The windows are gone: a new instance may take over while the thread ends.
    oneTicker.Release();
    // The UpdateThread may hang in a file system call (a stalled network mount);
    // closing does not wait for it: everything the program keeps is stored by now,
    // and the server drops our windows with the connection.
    if (!program.EndUpdateThread(UpdateThreadEndWait)) std::_Exit(exitCode);
    return exitCode;
}
