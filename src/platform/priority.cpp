// Linux thread priorities: nice values and the SCHED_IDLE class, within what the
// process is permitted to undo.
#include "kestrane/platform/priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

namespace kestrane::platform {
namespace {

constexpr int IdleNice = 19;
// A step above normal that still leaves room for what the user runs on purpose.
constexpr int AboveNormalStep = 5;
constexpr int HighestNice = -20;
constexpr unsigned CapSysNice = 23;

bool HasCapSysNice() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        // The mask is hexadecimal and follows a tab, which stoull skips; a mask of 800000 has just
        // bit 23 set and gives true.
        unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
        return (caps >> CapSysNice) & 1u;
    }
    return false;
}

// RLIMIT_NICE permits nice values down to 20 - limit.
bool RlimitAllowsNice(int nice) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0) return false;
    // Nice 19 needs a limit of at least 1, nice 0 at least 20.
    return limit.rlim_cur != RLIM_INFINITY ? rlim_t(20 - nice) <= limit.rlim_cur : true;
}

pid_t ThisThread() { return pid_t(syscall(SYS_gettid)); }

int CurrentNice() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(ThisThread()));
    return errno == 0 ? nice : 0;
}

}  // namespace

void LowerThreadToIdle() {
    setpriority(PRIO_PROCESS, id_t(ThisThread()), IdleNice);
    sched_param none{};
    sched_setscheduler(0, SCHED_IDLE, &none);
}

LinuxThreadPriority::LinuxThreadPriority()
    : normalNice_(CurrentNice()), raisedNice_(std::max(normalNice_ - AboveNormalStep, HighestNice)) {
    mayRaise_ = raisedNice_ < normalNice_ && (HasCapSysNice() || RlimitAllowsNice(raisedNice_));
}

void LinuxThreadPriority::Raise() {
    if (mayRaise_) setpriority(PRIO_PROCESS, id_t(ThisThread()), raisedNice_);
}

void LinuxThreadPriority::Restore() {
    if (mayRaise_) setpriority(PRIO_PROCESS, id_t(ThisThread()), normalNice_);
}

}  // namespace kestrane::platform
