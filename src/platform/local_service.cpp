// The installed program's way to the built-in service; see local_service.h.
#include "kestrane/platform/local_service.h"

#include "kestrane/build_settings.h"
#include "kestrane/platform/process_spawn.h"

namespace kestrane::platform {

// Fills in the service's origin and socket path only for an installed program whose build names a
// socket; other options come back unchanged.
HttpSessionOptions WithLocalService(HttpSessionOptions options, const ProgramFiles& files) {
    if (!files.IsInstalled() || build::LocalServiceSocket.empty()) return options;
    options.localServiceOrigin = build::LocalService;
    options.localServiceSocket = (RuntimeDirectory() / build::LocalServiceSocket).string();
    return options;
}

// True means that systemctl was started, not that the socket unit came up.
bool StartLocalService() {
    return SpawnDetached("/usr/bin/systemctl", {"--user", "start", "kestrane-service.socket"});
}

}  // namespace kestrane::platform
