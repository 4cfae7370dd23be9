// Scheduling priority of the program: idle while it only decorates the desktop,
// raised while the user holds the left mouse button on it.
//
// Linux lets an unprivileged thread lower its priority but not raise it again
// (that needs CAP_SYS_NICE or a RLIMIT_NICE above the current nice value). So the
// idle state is made of two parts:
//  - nice 19 for the calling thread, set once and never undone; threads it starts
//    later (the UpdateThread) inherit it;
//  - SCHED_IDLE for the calling thread, used only when the process may switch back
//    to SCHED_OTHER; Raise() then leaves SCHED_IDLE (and restores nice 0 when
//    permitted). Without that right the thread stays at nice 19 under SCHED_OTHER,
//    and Raise() changes nothing: lowering further would be irreversible.
#pragma once

namespace kestrane::platform {

class ThreadPriority {
public:
    virtual ~ThreadPriority() = default;
    // Call from the thread whose priority is managed (the UI thread).
    virtual void LowerToIdle() = 0;
    virtual void Raise() = 0;
};

class LinuxThreadPriority final : public ThreadPriority {
public:
    LinuxThreadPriority();
    void LowerToIdle() override;
    void Raise() override;

    // Whether the idle scheduling class can be left again by this process.
    bool UsesIdleScheduling() const { return mayLeaveIdle_; }

private:
    bool mayLeaveIdle_ = false;
    bool mayRestoreNice_ = false;
};

}  // namespace kestrane::platform
