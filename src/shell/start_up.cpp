// Command line, hand-off and restart.
#include "kestrane/shell/start_up.h"

#include <cctype>

#include "kestrane/platform/process_spawn.h"
#include "kestrane/platform/program_directory.h"
#include "kestrane/shell/standing_notices.h"

namespace kestrane::shell {

// Covers the program's start and restart: reading the argument, closing a running ticker, weighing
// the lock, and wording the failures. RestartProgram passes "R", which AsksRebuildFromCache
// recognises in the new instance by its first letter in either case. That instance then uses
// HandOff to close the old one, and StartGoesOn combines the result with the lock.
bool AsksRebuildFromCache(std::string_view commandLine) {
    return !commandLine.empty() && std::toupper(static_cast<unsigned char>(commandLine.front())) == 'R';
}

bool HandOff(platform::InstanceMessages& messages,
             const std::function<void(std::chrono::milliseconds)>& pumpMessagesFor) {
    bool found = false;
    for (int attempt = 0; attempt < HandOffAttempts; ++attempt) {
        platform::XWindowId running = messages.FindRunningTicker();
        // Overwritten on each attempt, so only the last one counts. A ticker asked to close in
        // that attempt still makes the result false, even if it goes at once.
        found = running != 0;
        if (found) messages.SendCloseRequest(running, CloseReplyWait);
        // Pumped whether or not a ticker was found, so the attempts alone span about two seconds
        // (41 x 50 ms).
        pumpMessagesFor(HandOffInterval);
    }
    return !found;
}

bool StartGoesOn(bool handOffFoundNone, platform::InstanceLock::Outcome lock) {
    switch (lock) {
    case platform::InstanceLock::Outcome::Taken: return true;
    case platform::InstanceLock::Outcome::HeldElsewhere: return false;
    // No lock could be had to decide the matter, so the search for windows has to.
    case platform::InstanceLock::Outcome::Unavailable: return handOffFoundNone;
    }
    return false;
}

bool RestartProgram() {
    // The file this instance runs from: an installed ticker is not named "ticker".
    const std::filesystem::path self = platform::ProgramPath();
    const std::string program = self.empty() ? platform::ProgramDirectory() + std::string(ProgramFileName) : self.string();
    return platform::SpawnDetached(program, {std::string(RestartArgument)});
}

std::string NoDisplayMessage(std::string_view display, std::string_view waylandDisplay) {
    // DISPLAY is looked at first because the windows need X11 even in a Wayland session.
    if (!display.empty()) return "cannot open the X display \"" + std::string(display) + "\"";
    if (!waylandDisplay.empty()) {
        return "the Wayland compositor \"" + std::string(waylandDisplay) +
               "\" offers no X11 display (XWayland), which the ticker's windows need";
    }
    return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
}

std::string SettingsUnavailableMessage(std::string_view hivePath, std::string_view reason) {
    std::string message = "settings unavailable: ";
    message += hivePath;
    message += ": ";
    message += reason;
    return message;
}

std::string StandingNotice(std::string_view message) { return ErrorNotice("Settings Unavailable", message); }

}  // namespace kestrane::shell
