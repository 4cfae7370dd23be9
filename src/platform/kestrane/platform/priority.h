// Scheduling priority of the program. The work that can take CPU for a while (the
// UpdateThread: the cycle, parsing, measuring a new text, and the HTTP helper it
// starts) runs at the idle priority, so the ticker yields to every other program.
// The UI thread, whose timer moves the frame, stays at the normal priority: a thread
// in the idle class gets no time at all while the machine is busy, and the strip
// would stand still during every parallel build; moving the frame costs little.
// While the user holds the left mouse button on the ticker, the UI thread is raised
// above normal, where the system permits it.
//
// Linux lets an unprivileged thread lower its priority but not raise it again
// (that needs CAP_SYS_NICE or a RLIMIT_NICE above the current nice value). The UI
// thread therefore never goes below nice 0, and it rises above it only with that
// right (to a nice value 5 below the one it started with); the UpdateThread is lowered for good, since it ends after one cycle.
#pragma once

namespace kestrane::platform {

// Nice 19 and SCHED_IDLE for the calling thread, for the rest of its life; threads
// and processes it starts later inherit both.
void LowerThreadToIdle();

class ThreadPriority {
public:
    virtual ~ThreadPriority() = default;
    // Call from the thread whose priority is managed (the UI thread).
    virtual void Raise() = 0;
    virtual void Restore() = 0;
};

class LinuxThreadPriority final : public ThreadPriority {
public:
    // The calling thread's priority now is the normal one that Restore returns to.
    LinuxThreadPriority();
    // Above normal when the system permits it; otherwise nothing changes.
    void Raise() override;
    // Back to the normal priority after Raise.
    void Restore() override;

    // Whether Raise can lift the thread above the normal priority.
    bool MayRaise() const { return mayRaise_; }

private:
    int normalNice_ = 0;
    int raisedNice_ = 0;
    bool mayRaise_ = false;
};

}  // namespace kestrane::platform
