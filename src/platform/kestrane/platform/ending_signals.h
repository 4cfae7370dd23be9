// The signals by which a desktop ends a program (SIGTERM from a session manager at
// logout, SIGINT from a terminal, SIGHUP when the terminal or session goes), turned
// into a readable descriptor, so the event loop can end the program as "Exit" does.
// The handler itself only writes one byte into a pipe; everything else (storing the
// placement, closing) runs on the thread that reads it.
#pragma once

#include <memory>

namespace kestrane::platform {

class EndingSignals {
public:
    // Installs the handlers; nullptr when the pipe cannot be made. One at a time.
    static std::unique_ptr<EndingSignals> Install();
    // Puts the default actions back.
    ~EndingSignals();
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // Readable once one of the signals has come.
    int Descriptor() const { return readFd_; }
    // Empties the pipe; true when a signal had come.
    bool Take();

private:
    EndingSignals(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {}

    int readFd_;
    int writeFd_;
};

}  // namespace kestrane::platform
