// Command line, hand-off and restart.
#include "kestrane/shell/start_up.h"

#include <cctype>

#include "kestrane/platform/process_spawn.h"
#include "kestrane/platform/program_directory.h"

namespace kestrane::shell {

bool AsksRebuildFromCache(std::string_view commandLine) {
    return !commandLine.empty() && std::toupper(static_cast<unsigned char>(commandLine.front())) == 'R';
}

bool HandOff(platform::InstanceMessages& messages,
             const std::function<void(std::chrono::milliseconds)>& pumpMessagesFor) {
    bool found = false;
    for (int attempt = 0; attempt < HandOffAttempts; ++attempt) {
        platform::XWindowId running = messages.FindRunningTicker();
        found = running != 0;
        if (found) messages.SendCloseRequest(running, CloseReplyWait);
        pumpMessagesFor(HandOffInterval);
    }
    return !found;
}

bool RestartProgram() {
    return platform::SpawnDetached(platform::ProgramDirectory() + std::string(ProgramFileName),
                                   {std::string(RestartArgument)});
}

}  // namespace kestrane::shell
