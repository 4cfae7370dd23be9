// The self-pipe behind EndingSignals.
#include "kestrane/platform/ending_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kestrane::platform {

namespace {

// Turns SIGTERM, SIGINT and SIGHUP into bytes in a pipe, so the program can act on them outside
// the handler. Install opens the pipe and sets the handlers, and Take drains it. The handler finds
// the pipe through the single signalPipe, so only one EndingSignals can be served at a time.
constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> signalPipe{-1};

// Async-signal-safe: one write, errno kept for the code it interrupted.
void OnEndingSignal(int) {
    const int saved = errno;
    const int fd = signalPipe.load();
    const char byte = 1;
    if (fd >= 0) (void)!write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

std::unique_ptr<EndingSignals> EndingSignals::Install() {
    int fds[2];
    // Non-blocking, so a full pipe cannot hang the handler and Take stops once the pipe is empty.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    // Set before the handlers, so the first signal already finds its pipe.
    signalPipe = fds[1];
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : Signals) sigaction(number, &action, nullptr);
    return std::unique_ptr<EndingSignals>(new EndingSignals(fds[0], fds[1]));
}

EndingSignals::~EndingSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Handlers go first and descriptors last, so that later signals do not write to a closed
    // descriptor.
    for (int number : Signals) sigaction(number, &action, nullptr);
    signalPipe = -1;
    close(writeFd_);
    close(readFd_);
}

// Several signals since the last call give a single true.
bool EndingSignals::Take() {
    bool came = false;
    char bytes[64];
    while (read(readFd_, bytes, sizeof bytes) > 0) came = true;
    return came;
}

}  // namespace kestrane::platform
