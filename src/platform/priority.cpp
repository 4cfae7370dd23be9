// Linux thread priorities: nice values and the SCHED_IDLE class, within what the
// process is permitted to undo.
#include "kestrane/platform/priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kestrane::platform {
namespace {

// The constructor works out once, from the effective capabilities and RLIMIT_NICE, which lowerings
// can be undone; LowerToIdle and Raise then act on the calling thread according to those two
// flags.
constexpr int IdleNice = 19;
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

}  // namespace

LinuxThreadPriority::LinuxThreadPriority() {
    bool capable = HasCapSysNice();
    mayLeaveIdle_ = capable || RlimitAllowsNice(IdleNice);
    mayRestoreNice_ = capable || RlimitAllowsNice(0);
}

void LinuxThreadPriority::LowerToIdle() {
    // Linux applies PRIO_PROCESS to the single thread whose id is given, so threads already
    // running keep their nice value.
    setpriority(PRIO_PROCESS, id_t(ThisThread()), IdleNice);
    if (mayLeaveIdle_) {
        sched_param none{};
        sched_setscheduler(0, SCHED_IDLE, &none);
    }
}

void LinuxThreadPriority::Raise() {
    if (mayLeaveIdle_) {
        sched_param none{};
        sched_setscheduler(0, SCHED_OTHER, &none);
    }
    // With a limit of 1 to 19 and no capability, the thread is back in SCHED_OTHER but stays at
    // nice 19.
    if (mayRestoreNice_) setpriority(PRIO_PROCESS, id_t(ThisThread()), 0);
}

}  // namespace kestrane::platform
