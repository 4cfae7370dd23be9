// The program's side of an HTTP session run by the helper process; see http_helper.h.
#include "kestrane/platform/http_helper.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "http_wire.h"
#include "kestrane/platform/process_spawn.h"

namespace kestrane::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The run's cookies, as the last helper handed them back.
class RunCookieJar {
public:
    static RunCookieJar& OfTheRun() {
        static RunCookieJar jar;
        return jar;
    }
    std::vector<std::string> Lines() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    void Keep(std::vector<std::string> lines) {
        const std::lock_guard lock(mutex_);
        lines_ = std::move(lines);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

HttpResponse Failed(std::string reason) {
    HttpResponse response;
    response.error = std::move(reason);
    return response;
}

// A running helper: its process and our end of the socket between us.
class HelperProcess {
public:
    static std::unique_ptr<HelperProcess> Start(const std::filesystem::path& program, std::string& error) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            error = std::string("cannot make a socket for the HTTP helper: ") + std::strerror(errno);
            return nullptr;
        }
        const pid_t child = Spawn(program, ends[1], error);
        close(ends[1]);
        if (child <= 0) {
            close(ends[0]);
            return nullptr;
        }
        return std::unique_ptr<HelperProcess>(new HelperProcess(child, ends[0]));
    }

    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    ~HelperProcess() { End(); }

    int Socket() const { return socket_; }

    // Closing the socket tells the helper that the session is over; one that does not
    // go within a second is killed.
    void End() {
        if (socket_ >= 0) close(std::exchange(socket_, -1));
        if (pid_ <= 0) return;
        for (auto waited = 0ms; waited < 1000ms; waited += 10ms) {
            if (Reaped(WNOHANG)) return;
            std::this_thread::sleep_for(10ms);
        }
        Kill();
    }
    void Kill() {
        if (socket_ >= 0) close(std::exchange(socket_, -1));
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        Reaped(0);
    }

private:
    HelperProcess(pid_t pid, int socket) : pid_(pid), socket_(socket) {}

    bool Reaped(int options) {
        int status = 0;
        pid_t done;
        while ((done = waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
        }
        if (done == 0) return false;
        pid_ = -1;  // reaped, or not ours to wait for any more
        return true;
    }

    // The helper gets its end of the socket as stdin and stdout, and the calling
    // thread's scheduling, so an idle update thread's transfers stay idle.
    static pid_t Spawn(const std::filesystem::path& program, int helperEnd, std::string& error) {
        int reason = 0;
        const pid_t child = SpawnAttached(program.string(), helperEnd, reason);
        if (child < 0) error = "cannot start the HTTP helper " + program.string() + ": " + std::strerror(reason);
        return child;
    }

    pid_t pid_;
    int socket_;
};

class HelperSession final : public HttpSession {
public:
    HelperSession(std::filesystem::path program, HttpSessionOptions options)
        : program_(std::move(program)), options_(std::move(options)) {}

    HttpResponse Get(const HttpRequest& request) override {
        if (Aborted()) return Failed("the transfer was given up");
        if (request.maxBodyBytes > wire::MaxBodyBytes) return Failed("the body bound is beyond what the helper carries");
        std::string error;
        if (!helper_ && !Begin(error)) return Failed(std::move(error));

        if (!wire::WriteFrame(helper_->Socket(), wire::EncodeRequest(request))) return Lost("the HTTP helper ended");
        const Clock::time_point deadline = Clock::now() + RequestBound();
        const std::optional<std::string> frame = wire::ReadFrame(
            helper_->Socket(), wire::MaxFrameBytes, [&] { return !Aborted() && Clock::now() < deadline; });
        if (Aborted()) return Lost("the transfer was given up");
        std::optional<wire::Answer> answer = frame ? wire::DecodeAnswer(*frame) : std::nullopt;
        if (!answer) return Lost("the HTTP helper ended without an answer");
        if (answer->response.body.size() > request.maxBodyBytes) {
            answer->response.body.resize(request.maxBodyBytes);
            answer->response.bodyCut = true;
        }
        RunCookieJar::OfTheRun().Keep(std::move(answer->cookies));
        return std::move(answer->response);
    }

private:
    bool Aborted() const { return options_.abort != nullptr && options_.abort->load(); }

    bool Begin(std::string& error) {
        helper_ = HelperProcess::Start(program_, error);
        if (!helper_) return false;
        const wire::Hello hello{options_, RunCookieJar::OfTheRun().Lines()};
        if (wire::WriteFrame(helper_->Socket(), wire::EncodeHello(hello))) return true;
        helper_.reset();
        error = "the HTTP helper " + program_.string() + " ended at its start";
        return false;
    }

    // The helper bounds every attempt itself; this only guards against one that hangs.
    std::chrono::milliseconds RequestBound() const {
        const auto attempt = std::max<std::chrono::milliseconds>(options_.transferTimeout, options_.connectTimeout);
        return attempt * (options_.connectRetries + 1) + 10s;
    }

    // The helper is killed at once: a later Get starts a new one.
    HttpResponse Lost(std::string reason) {
        helper_->Kill();
        helper_.reset();
        return Failed(std::move(reason));
    }

    std::filesystem::path program_;
    HttpSessionOptions options_;
    std::unique_ptr<HelperProcess> helper_;
};

}  // namespace

std::unique_ptr<HttpSession> OpenHelperHttpSession(std::filesystem::path helperProgram, HttpSessionOptions options) {
    return std::make_unique<HelperSession>(std::move(helperProgram), std::move(options));
}

}  // namespace kestrane::platform
