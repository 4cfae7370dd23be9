// How an installed program reaches the built-in content service: through the
// user's own Unix socket in the runtime directory, never a loopback port that every
// user of the machine shares.
#pragma once

#include "kestrane/platform/http.h"
#include "kestrane/platform/program_directory.h"

namespace kestrane::platform {

// The options with the built-in service's origin sent to
// RuntimeDirectory()/"kestrane/service.socket" when the files are an installed
// program's; unchanged for a build tree's program, which keeps to TCP.
HttpSessionOptions WithLocalService(HttpSessionOptions options, const ProgramFiles& files);

// Asks the user's systemd manager to start the service's socket
// ("systemctl --user start kestrane-service.socket"), without waiting for it; false
// when systemctl could not be started.
bool StartLocalService();

}  // namespace kestrane::platform
