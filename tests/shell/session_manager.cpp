// The test session manager: ICE listening and messages on its own thread, libSM's
// server callbacks for the one client.
#include "session_manager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>

namespace kestrane::testing {

using namespace std::chrono_literals;

// Serves the manager's end of XSMP inside the test process: a thread running Loop accepts ICE
// connections and feeds their messages to libSM, which calls the functions below with a Protocol
// as their data. Those callbacks record what the client says, and the test thread polls the
// atomics in WaitForClient and Save. The other fields belong to the loop thread while it runs, so
// requests to the client go through OnLoop, which queues a function and blocks until Loop has run
// it. A client has to register before Save or Die has anyone to talk to.
struct SessionManager::Protocol {
    IceListenObj* listeners = nullptr;
    int listenerCount = 0;
    std::vector<IceConn> connections;
    SmsConn client = nullptr;
    std::atomic<bool> registered{false};
    // A count rather than a flag, so that Save can tell a new answer from the answer to an earlier
    // save.
    std::atomic<int> saveAnswers{0};
    std::atomic<bool> saveSucceeded{false};
};

namespace {

Bool AnyLocalHost(char*) { return True; }

// A client that goes away is no reason to end the test (the default handler exits).
void IgnoreIoError(IceConn) {}

// Both id strings are malloc'd and freed here, the new one only after the reply has been sent.
// Returning 0 refuses the registration, and registered then stays as it was.
Status RegisterClient(SmsConn conn, SmPointer data, char* previousId) {
    auto* protocol = static_cast<SessionManager::Protocol*>(data);
    std::free(previousId);
    char* id = SmsGenerateClientID(conn);
    if (id == nullptr) return 0;
    SmsRegisterClientReply(conn, id);
    std::free(id);
    protocol->client = conn;
    protocol->registered = true;
    return 1;
}

void InteractRequest(SmsConn conn, SmPointer, int) { SmsInteract(conn); }
void InteractDone(SmsConn, SmPointer, Bool) {}
// Ignored: a save starts from Save, not at the client's request.
void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
// In XSMP phase 2 waits until the other clients have finished phase 1; with a single client it can
// be granted at once.
void SaveYourselfPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }

void SaveYourselfDone(SmsConn, SmPointer data, Bool success) {
    auto* protocol = static_cast<SessionManager::Protocol*>(data);
    // Stored before the count goes up, because Save reads the result as soon as it sees the count
    // change.
    protocol->saveSucceeded = success != 0;
    ++protocol->saveAnswers;
}

void CloseConnection(SmsConn conn, SmPointer data, int count, char** reasons) {
    auto* protocol = static_cast<SessionManager::Protocol*>(data);
    SmFreeReasons(count, reasons);
    // SmsCleanUp frees conn, so the pointer is dropped first. Loop then finds client null when the
    // ICE connection breaks and does not clean up a second time.
    if (protocol->client == conn) protocol->client = nullptr;
    SmsCleanUp(conn);
}

// libSM hands over the properties and the array holding them, so both are freed. Nothing is kept,
// which is why GetProperties answers with none.
void SetProperties(SmsConn, SmPointer, int count, SmProp** properties) {
    for (int i = 0; i < count; ++i) SmFreeProperty(properties[i]);
    std::free(properties);
}

void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}

void GetProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

// The manager whose client this is: libSM takes its callbacks once per process.
SessionManager::Protocol* current = nullptr;
bool initialized = false;

// Binds the new client's callbacks to the manager that exists now. A callback set below counts
// only if its bit is in the mask, so the two lists must change together. With no manager, 0 turns
// the client away.
Status NewClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
    SmPointer data = current;
    if (data == nullptr) return 0;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    callbacks->register_client = {RegisterClient, data};
    callbacks->interact_request = {InteractRequest, data};
    callbacks->interact_done = {InteractDone, data};
    callbacks->save_yourself_request = {SaveYourselfRequest, data};
    callbacks->save_yourself_phase2_request = {SaveYourselfPhase2Request, data};
    callbacks->save_yourself_done = {SaveYourselfDone, data};
    callbacks->close_connection = {CloseConnection, data};
    callbacks->set_properties = {SetProperties, data};
    callbacks->delete_properties = {DeleteProperties, data};
    callbacks->get_properties = {GetProperties, data};
    return 1;
}

}  // namespace

SessionManager::SessionManager() : protocol_(std::make_unique<Protocol>()) {
    char error[256] = "";
    // A second manager in the same process skips SmsInitialize through the short circuit. Either
    // early return leaves address_ empty and starts no thread.
    if (!initialized && !SmsInitialize(const_cast<char*>("kestrane-test"), const_cast<char*>("1.0"), NewClient,
                                       nullptr, AnyLocalHost, sizeof error, error))
        return;
    initialized = true;
    IceSetIOErrorHandler(IgnoreIoError);
    current = protocol_.get();
    if (!IceListenForConnections(&protocol_->listenerCount, &protocol_->listeners, sizeof error, error)) return;
    for (int i = 0; i < protocol_->listenerCount; ++i) {
        IceSetHostBasedAuthProc(protocol_->listeners[i], AnyLocalHost);
        char* id = IceGetListenConnectionString(protocol_->listeners[i]);
        // Only the local socket: nothing of the test listens on the network.
        if (id != nullptr && std::strncmp(id, "local/", 6) == 0 && address_.empty()) address_ = id;
        std::free(id);
    }
    thread_ = std::thread([this] { Loop(); });
}

SessionManager::~SessionManager() {
    stop_ = true;
    // Loop uses the connections and listeners without a lock, so it must have ended before they
    // are closed. After an early return in the constructor there is no thread to join.
    if (thread_.joinable()) thread_.join();
    current = nullptr;
    for (IceConn conn : protocol_->connections) IceCloseConnection(conn);
    if (protocol_->listeners != nullptr) IceFreeListenObjs(protocol_->listenerCount, protocol_->listeners);
}

void SessionManager::Loop() {
    while (!stop_) {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            // Taken under the lock but run after its release, so a running function does not block
            // others from queueing. On an idle loop new work waits at most the 20 ms poll timeout.
            work.swap(queued_);
        }
        for (auto& f : work) f();
        std::vector<pollfd> fds;
        for (int i = 0; i < protocol_->listenerCount; ++i)
            fds.push_back({IceGetListenConnectionNumber(protocol_->listeners[i]), POLLIN, 0});
        for (IceConn conn : protocol_->connections) fds.push_back({IceConnectionNumber(conn), POLLIN, 0});
        if (poll(fds.data(), fds.size(), 20) <= 0) continue;
        for (int i = 0; i < protocol_->listenerCount; ++i) {
            if (!(fds[size_t(i)].revents & POLLIN)) continue;
            IceAcceptStatus accepted;
            IceConn conn = IceAcceptConnection(protocol_->listeners[i], &accepted);
            if (conn == nullptr) continue;
            // The ICE handshake is completed here, and queued work waits until it is over.
            while (IceConnectionStatus(conn) == IceConnectPending) {
                if (IceProcessMessages(conn, nullptr, nullptr) == IceProcessMessagesIOError) break;
            }
            if (IceConnectionStatus(conn) == IceConnectAccepted) protocol_->connections.push_back(conn);
            else IceCloseConnection(conn);
        }
        std::vector<IceConn> open;
        for (size_t k = 0; k < protocol_->connections.size(); ++k) {
            IceConn conn = protocol_->connections[k];
            const pollfd& fd = fds[size_t(protocol_->listenerCount) + k];
            if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) &&
                IceProcessMessages(conn, nullptr, nullptr) == IceProcessMessagesIOError) {
                // The XSMP connection rests on the ICE one, so it is cleaned up first.
                if (protocol_->client != nullptr && SmsGetIceConnection(protocol_->client) == conn) {
                    SmsCleanUp(protocol_->client);
                    protocol_->client = nullptr;
                }
                // The peer is gone, so closing must not wait for it to agree.
                IceSetShutdownNegotiation(conn, False);
                IceCloseConnection(conn);
                continue;
            }
            open.push_back(conn);
        }
        protocol_->connections = open;
    }
}

void SessionManager::OnLoop(std::function<void()> f) {
    std::mutex done;
    std::condition_variable doneSignal;
    bool ran = false;
    {
        std::lock_guard lock(mutex_);
        // Capturing by reference works because OnLoop does not return before this has run. It must
        // be called from a thread other than Loop's, which would otherwise wait for itself.
        queued_.push_back([&] {
            f();
            // Notifying under the lock keeps the waiter from returning, and destroying doneSignal,
            // while it is still in use.
            std::lock_guard l(done);
            ran = true;
            doneSignal.notify_one();
        });
    }
    std::unique_lock lock(done);
    doneSignal.wait(lock, [&] { return ran; });
}

bool SessionManager::WaitForClient(std::chrono::milliseconds wait) {
    for (auto deadline = std::chrono::steady_clock::now() + wait; !protocol_->registered;
         std::this_thread::sleep_for(20ms)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return true;
}

bool SessionManager::Save(bool shutdown, std::chrono::milliseconds wait) {
    // Read before the request goes out: with 0 answers so far, the client's reply makes it 1 and
    // ends the wait. Without a client nothing is sent and the wait runs out.
    const int before = protocol_->saveAnswers;
    OnLoop([&] {
        if (protocol_->client != nullptr)
            SmsSaveYourself(protocol_->client, SmSaveBoth, shutdown ? True : False, SmInteractStyleNone, False);
    });
    for (auto deadline = std::chrono::steady_clock::now() + wait; protocol_->saveAnswers == before;
         std::this_thread::sleep_for(20ms)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    // After a checkpoint the client carries on, and XSMP has it wait for this message before
    // changing its state again.
    if (!shutdown) {
        OnLoop([&] {
            if (protocol_->client != nullptr) SmsSaveComplete(protocol_->client);
        });
    }
    return protocol_->saveSucceeded;
}

// Returns once the message is issued, not when the client has ended.
void SessionManager::Die() {
    OnLoop([&] {
        if (protocol_->client != nullptr) SmsDie(protocol_->client);
    });
}

}  // namespace kestrane::testing
