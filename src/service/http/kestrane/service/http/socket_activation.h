// Socket activation: a service manager (systemd) that opened the listening
// socket itself hands it over as file descriptor 3, naming the receiving process
// in LISTEN_PID and the number of sockets in LISTEN_FDS.
#pragma once

#include <string>
#include <variant>

#include <sys/types.h>

namespace kestrane::service {

inline constexpr int FirstActivatedSocket = 3;

struct NotActivated {};
struct ActivationError {
    std::string message;
};

// The socket handed to process self, by the values of LISTEN_PID and LISTEN_FDS
// (null when unset); variables meant for another process do not count.
std::variant<NotActivated, int, ActivationError> ActivatedSocket(const char* listen_pid, const char* listen_fds,
                                                                 pid_t self);

// The same from this process's environment; the variables are then removed, so
// that no child takes them as its own.
std::variant<NotActivated, int, ActivationError> TakeActivatedSocket();

}  // namespace kestrane::service
