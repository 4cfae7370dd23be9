// Pieces of the program's start that are plain logic: the command line, the
// hand-off that closes a running instance, the restart of the program, and the
// word the program gives when its settings cannot be read.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "kestrane/platform/instance_lock.h"
#include "kestrane/platform/instance_messages.h"

namespace kestrane::shell {

// The first character of the command line, upper-cased, is "R": build the first
// display from the cached answers.
bool AsksRebuildFromCache(std::string_view commandLine);

inline constexpr int HandOffAttempts = 41;
inline constexpr std::chrono::milliseconds HandOffInterval{50};
// How long one close request waits for the old TickerWindow to go.
inline constexpr std::chrono::milliseconds CloseReplyWait{1000};

// How long a start that found the one-ticker lock held waits for it: a ticker closed
// at the last attempt lets go of it as its event loop ends.
inline constexpr std::chrono::milliseconds InstanceLockWait{1000};

// Whether a start goes on after its hand-off. The one-ticker lock decides: a
// ticker that would not close still holds it, while one that was asked to close
// has let go of it even if its windows are not gone yet. Only without a lock does
// the last attempt's finding decide.
bool StartGoesOn(bool handOffFoundNone, platform::InstanceLock::Outcome lock);

// Makes all 41 attempts; each closes the running ticker it finds and then pumps
// the caller's events for 50 ms. true when the last attempt found none
// (StartGoesOn weighs it).
bool HandOff(platform::InstanceMessages& messages,
             const std::function<void(std::chrono::milliseconds)>& pumpMessagesFor);

// The program's file in a build tree and the argument the restarted instance gets.
inline constexpr std::string_view ProgramFileName = "ticker";
inline constexpr std::string_view RestartArgument = "R";

// Starts the running program's own file (ProgramDirectory() + "ticker" when it
// cannot be read) with the argument "R" without a shell. The
// running instance is not ended here; a failure to start leaves it running.
bool RestartProgram();

// The ticker's windows live on X11 (under Wayland through XWayland). What the
// user is told when no X display can be opened: `display` and `waylandDisplay` are
// the environment's DISPLAY and WAYLAND_DISPLAY ("" when unset).
std::string NoDisplayMessage(std::string_view display, std::string_view waylandDisplay);

// "settings unavailable: PATH: REASON", for stderr.
std::string SettingsUnavailableMessage(std::string_view hivePath, std::string_view reason);

inline constexpr size_t MaxStandingNoticeBody = 300;
// The message as a status notice for the end of the ticker text: a caption and an
// error-coloured body, then the two-space tail. The body keeps at most
// MaxStandingNoticeBody bytes, and a "|" or control byte in it becomes "?", so that
// a file name cannot change the text's segments.
std::string StandingNotice(std::string_view message);

}  // namespace kestrane::shell
