// Reading the socket-activation variables.
#include "kestrane/service/http/socket_activation.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace kestrane::service {
namespace {

bool ParseWhole(const char* text, long& value) {
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end && stop != text;
}

}  // namespace

std::variant<NotActivated, int, ActivationError> ActivatedSocket(const char* listen_pid, const char* listen_fds,
                                                                 pid_t self) {
    if (listen_pid == nullptr || listen_fds == nullptr) return NotActivated{};
    long pid = 0, count = 0;
    if (!ParseWhole(listen_pid, pid) || pid != self) return NotActivated{};
    if (!ParseWhole(listen_fds, count) || count < 1) {
        return ActivationError{"socket activation: LISTEN_FDS is not a count of sockets"};
    }
    if (count > 1) return ActivationError{"socket activation: one listening socket is served, not several"};
    return FirstActivatedSocket;
}

std::variant<NotActivated, int, ActivationError> TakeActivatedSocket() {
    auto found = ActivatedSocket(std::getenv("LISTEN_PID"), std::getenv("LISTEN_FDS"), getpid());
    if (!std::holds_alternative<NotActivated>(found)) {
        unsetenv("LISTEN_PID");
        unsetenv("LISTEN_FDS");
        unsetenv("LISTEN_FDNAMES");
    }
    return found;
}

}  // namespace kestrane::service
