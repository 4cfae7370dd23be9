// ticker-http: runs the HTTP transfers of one ticker session, so the ticker itself
// needs no HTTP library in memory between its update cycles. The ticker starts it
// with a socket as stdin and stdout; run any other way it says what it is and exits.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "kestrane/platform/http_helper.h"
#include "kestrane/platform/program_info.h"

namespace {

bool StdinIsSocket() {
    struct stat info {};
    return fstat(STDIN_FILENO, &info) == 0 && S_ISSOCK(info.st_mode);
}

constexpr const char* HelpText =
    "usage: ticker-http\n"
    "\n"
    "The ticker's HTTP helper: the ticker starts it for each session, with a socket\n"
    "as its input and output; it is not run by hand.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = kestrane::platform::AnswerInformationRequest(argc, argv, "ticker-http", HelpText))
        return *answered;
    if (!StdinIsSocket()) {
        std::fputs("ticker-http: the ticker's HTTP helper; the ticker starts it, it is not run by hand\n", stderr);
        return 2;
    }
    // A ticker that ends without closing the session takes its helper with it.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return 0;
    signal(SIGPIPE, SIG_IGN);
    return kestrane::platform::ServeHttpHelper(STDIN_FILENO);
}
