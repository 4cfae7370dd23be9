// HTTP sessions in a helper process. The ticker runs its transfers in "ticker-http",
// a small program of its own started for each session, so the long-running scrolling
// process never maps the HTTP library nor the TLS, Kerberos, LDAP and SSH libraries
// that come with it; they live only for the second or two of an update cycle. The
// session behaves as OpenHttpSession's does: the same bounds, the abort flag heeded
// within about a second (the helper is killed), and the run's cookies kept in this
// process's memory and handed to each helper, so a login of one cycle goes with the
// requests of the next. A helper that cannot be started, dies or says nonsense is a
// failed open with the reason.
#pragma once

#include <filesystem>
#include <memory>

#include "kestrane/platform/http.h"

namespace kestrane::platform {

std::unique_ptr<HttpSession> OpenHelperHttpSession(std::filesystem::path helperProgram, HttpSessionOptions options);

// The helper's side, over the socket `fd`: takes the session's options and the run's
// cookies, then answers each request with OpenHttpSession until the program closes
// the socket. Returns the helper's exit status.
int ServeHttpHelper(int fd);

}  // namespace kestrane::platform
