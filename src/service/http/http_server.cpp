// The service's HTTP server over libmicrohttpd: listening socket, per-request
// state, deferred answers (suspend/resume), the request time-limit watchdog and
// the log record of each request.
#include "kestrane/service/http/http_server.h"

#include "kestrane/service/http/client_address.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace kestrane::service {
namespace {

using Clock = std::chrono::steady_clock;

std::string SocketError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string NumericHost(const sockaddr* address) {
    if (address == nullptr) return {};
    socklen_t length = address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    char host[NI_MAXHOST];
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
    return host;
}

int PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// One TCP connection: its socket, its two ends, and the time by which its
// current request must be done.
struct ConnectionState {
    int socket = -1;
    std::string clientAddress;
    std::string localAddress;
    int localPort = 0;
    std::atomic<Clock::rep> deadline{0};
    unsigned requests = 0;
    bool cut = false;      // shut down by the watchdog or to make room
    bool trusted = false;  // a trusted proxy's, counted per forwarded client instead
    std::atomic<bool> busy{false};  // between a request line and the end of its answer
    std::atomic<Clock::rep> lastActive{0};
};

// One request, from its request line until it has been answered and logged.
struct Exchange {
    std::string uri;
    Clock::time_point start = Clock::now();
    HttpRequest request;
    bool read = false;      // request line and headers taken
    bool handled = false;   // handed to the handler
    bool answered = false;  // a response was queued
    std::string forwardedClient;  // counted in flight for a trusted proxy's client
    std::size_t bodyBytes = 0;
    int status = 0;
    std::size_t bytes = 0;

    std::mutex mutex;  // guards what the responder touches
    std::optional<HttpResponse> response;
    bool suspended = false;
};

}  // namespace

struct HttpServer::Impl {
    Handler handler;
    Logger logger;
    ServerLimits limits;
    int listenSocket = -1;
    std::string error;
    MHD_Daemon* daemon = nullptr;

    std::mutex mutex;  // guards the fields below
    std::condition_variable changed;
    bool stopping = false;
    int suspended = 0;
    int inFlight = 0;  // handed to the handler and not yet completed
    std::set<ConnectionState*> connections;
    std::map<std::string, unsigned> perAddress;          // connections, but a trusted proxy's
    std::map<std::string, unsigned> forwardedInFlight;   // requests, by the client a proxy names
    std::vector<std::string> trustedProxies;
    // The connections waiting for their responder, to be answered when the drain ends.
    std::map<Exchange*, std::pair<std::shared_ptr<Exchange>, MHD_Connection*>> sleeping;
    std::atomic<bool> draining{false};
    MHD_socket quiesced = MHD_INVALID_SOCKET;  // the listening socket, once no longer the server's

    Impl(Handler h, Logger l, ServerLimits s) : handler(std::move(h)), logger(std::move(l)), limits(s) {}
    ~Impl() {
        if (listenSocket >= 0) close(listenSocket);
    }

    Clock::rep DeadlineFromNow() const {
        return (Clock::now() + limits.requestTimeLimit).time_since_epoch().count();
    }

    // The raw request line's target, before the server decodes anything; the
    // holder becomes the request's context until it is completed.
    static void* OnRequestLine(void*, const char* uri, MHD_Connection* connection) {
        auto* exchange = new std::shared_ptr<Exchange>(std::make_shared<Exchange>());
        (*exchange)->uri = uri;
        if (ConnectionState* state = StateOf(connection)) {
            state->busy = true;
            state->lastActive = Clock::now().time_since_epoch().count();
        }
        return exchange;
    }

    static MHD_Result OnAccess(void* self, MHD_Connection* connection, const char*, const char* method,
                               const char*, const char*, std::size_t* upload_size, void** context) {
        auto* holder = static_cast<std::shared_ptr<Exchange>*>(*context);
        if (holder == nullptr) return MHD_NO;  // every request passes the request-line hook first
        return static_cast<Impl*>(self)->Access(connection, method, *upload_size, *holder);
    }

    MHD_Result Access(MHD_Connection* connection, const char* method, std::size_t& upload_size,
                      const std::shared_ptr<Exchange>& exchange) {
        if (!exchange->read) {
            exchange->read = true;
            ReadRequest(connection, method, *exchange);
            // Refused before any body is read; the connection then closes.
            if (std::optional<HttpResponse> refusal = Refusal(*exchange)) {
                return Queue(connection, *exchange, std::move(*refusal));
            }
            return MHD_YES;
        }
        if (upload_size > 0) {
            // A body the length did not announce (chunked) ends the connection at the bound.
            exchange->bodyBytes += upload_size;
            upload_size = 0;
            return exchange->bodyBytes > limits.maxBody ? MHD_NO : MHD_YES;
        }
        if (exchange->answered) return MHD_YES;
        if (!exchange->handled && !AdmitForwarded(connection, *exchange)) {
            HttpResponse busy = Plain(503, "Too many requests at once from one address\n");
            busy.AddHeader("Retry-After", "5");
            return Queue(connection, *exchange, std::move(busy));
        }
        if (!exchange->handled) {
            exchange->handled = true;
            {
                std::lock_guard count(mutex);
                ++inFlight;
            }
            handler(exchange->request, [this, exchange, connection](HttpResponse response) {
                Answer(this, *exchange, connection, std::move(response));
            });
        }
        std::unique_lock lock(exchange->mutex);
        if (!exchange->response) {
            exchange->suspended = true;
            {
                std::lock_guard count(mutex);
                ++suspended;
                sleeping.emplace(exchange.get(), std::make_pair(exchange, connection));
            }
            MHD_suspend_connection(connection);
            return MHD_YES;
        }
        HttpResponse response = std::move(*exchange->response);
        lock.unlock();
        return Queue(connection, *exchange, std::move(response));
    }

    // The responder: keeps the answer and wakes the connection if it sleeps. The
    // first answer counts: one the drain gave first leaves the handler's unused,
    // and then the server, perhaps gone, is not touched.
    static void Answer(Impl* impl, Exchange& exchange, MHD_Connection* connection, HttpResponse response) {
        std::lock_guard lock(exchange.mutex);
        if (exchange.response || exchange.answered) return;
        exchange.response = std::move(response);
        if (!exchange.suspended) return;
        exchange.suspended = false;
        MHD_resume_connection(connection);
        std::lock_guard count(impl->mutex);
        --impl->suspended;
        impl->sleeping.erase(&exchange);
        impl->changed.notify_all();
    }

    void ReadRequest(MHD_Connection* connection, const char* method, Exchange& exchange) {
        HttpRequest& request = exchange.request;
        request.method = method;
        std::size_t mark = exchange.uri.find('?');
        request.path = exchange.uri.substr(0, mark);
        if (mark != std::string::npos) request.query = exchange.uri.substr(mark + 1);
        MHD_get_connection_values(
            connection, MHD_HEADER_KIND,
            [](void* headers, MHD_ValueKind, const char* key, const char* value) {
                static_cast<HttpHeaders*>(headers)->emplace_back(key, value ? value : "");
                return MHD_YES;
            },
            &request.headers);
        if (const ConnectionState* state = StateOf(connection)) {
            request.clientAddress = state->clientAddress;
            request.localAddress = state->localAddress;
            request.localPort = state->localPort;
        }
    }

    // A trusted proxy's request counts for the client it names, which may have
    // maxPerAddress requests in flight.
    bool AdmitForwarded(MHD_Connection* connection, Exchange& exchange) {
        const ConnectionState* state = StateOf(connection);
        if (state == nullptr || !state->trusted) return true;
        std::lock_guard lock(mutex);
        std::string client =
            ClientAddress(state->clientAddress, exchange.request.Header("X-Forwarded-For"), trustedProxies);
        unsigned& count = forwardedInFlight[client];
        if (count >= limits.maxPerAddress) {
            if (count == 0) forwardedInFlight.erase(client);
            return false;
        }
        ++count;
        exchange.forwardedClient = std::move(client);
        return true;
    }

    void ForwardedDone(const Exchange& exchange) {
        if (exchange.forwardedClient.empty()) return;
        std::lock_guard lock(mutex);
        auto found = forwardedInFlight.find(exchange.forwardedClient);
        if (found != forwardedInFlight.end() && --found->second == 0) forwardedInFlight.erase(found);
    }

    static ConnectionState* StateOf(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<ConnectionState*>(info->socket_context) : nullptr;
    }

    std::optional<HttpResponse> Refusal(const Exchange& exchange) const {
        const HttpRequest& request = exchange.request;
        std::optional<HttpResponse> refusal;
        if (request.headers.size() > limits.maxHeaders) {
            refusal = Plain(431, "Too many header lines\n");
        } else if (request.method != "GET" && request.method != "HEAD") {
            refusal = Plain(405, "Only GET and HEAD are served\n");
            refusal->AddHeader("Allow", "GET, HEAD");
        } else if (AnnouncedBody(request) > limits.maxBody) {
            refusal = Plain(413, "Request body too large\n");
        }
        if (refusal) refusal->AddHeader(MHD_HTTP_HEADER_CONNECTION, "close");
        return refusal;
    }

    static unsigned long long AnnouncedBody(const HttpRequest& request) {
        std::string length = request.Header(MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length.empty()) return 0;
        try {
            return std::stoull(length);
        } catch (const std::exception&) {
            return std::numeric_limits<unsigned long long>::max();
        }
    }

    static HttpResponse Plain(int status, std::string text) {
        HttpResponse response;
        response.status = status;
        response.SetContent(std::move(text), "text/plain");
        return response;
    }

    // A file goes from its own descriptor (the server closes it), by sendfile.
    static MHD_Response* FileReply(const OpenFile& file) {
        int fd = fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return nullptr;
        MHD_Response* reply = MHD_create_response_from_fd_at_offset64(file.size(), fd, 0);
        if (reply == nullptr) close(fd);
        return reply;
    }

    static MHD_Response* TextReply(std::string text) {
        auto* body = new std::string(std::move(text));
        MHD_Response* reply = MHD_create_response_from_buffer_with_free_callback_cls(
            body->size(), body->data(), [](void* bytes) { delete static_cast<std::string*>(bytes); }, body);
        if (reply == nullptr) delete body;
        return reply;
    }

    MHD_Result Queue(MHD_Connection* connection, Exchange& exchange, HttpResponse response) {
        exchange.answered = true;
        exchange.status = response.status;
        exchange.bytes = response.file ? response.file->size() : response.body.size();
        MHD_Response* reply = response.file ? FileReply(*response.file) : TextReply(std::move(response.body));
        if (reply == nullptr) return MHD_NO;
        MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
        for (const auto& [name, value] : response.headers) {
            // A header that would break the framing (a line break in it) is left out.
            MHD_add_response_header(reply, name.c_str(), value.c_str());
        }
        if (LastRequestOfConnection(connection) || draining)
            MHD_add_response_header(reply, MHD_HTTP_HEADER_CONNECTION, "close");
        MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), reply);
        MHD_destroy_response(reply);
        return queued;
    }

    bool LastRequestOfConnection(MHD_Connection* connection) {
        ConnectionState* state = StateOf(connection);
        return state && ++state->requests >= limits.maxRequestsPerConnection;
    }

    static void OnCompleted(void* self, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
        auto* holder = static_cast<std::shared_ptr<Exchange>*>(*context);
        if (holder == nullptr) return;
        *context = nullptr;
        static_cast<Impl*>(self)->Completed(connection, **holder);
        delete holder;
    }

    // A client that closes as soon as it has read the answer can end the request
    // with another code than COMPLETED_OK, so what counts is that an answer was given.
    void Completed(MHD_Connection* connection, const Exchange& exchange) {
        if (ConnectionState* state = StateOf(connection)) {
            state->deadline = DeadlineFromNow();
            state->lastActive = Clock::now().time_since_epoch().count();
            state->busy = false;
        }
        ForwardedDone(exchange);
        if (exchange.handled) {
            std::lock_guard lock(mutex);
            --inFlight;
            changed.notify_all();
        }
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - exchange.start);
        if (logger) logger({exchange.request, exchange.answered ? exchange.status : 0, exchange.bytes, took});
    }

    static void OnConnection(void* self, MHD_Connection* connection, void** context,
                             MHD_ConnectionNotificationCode code) {
        auto* impl = static_cast<Impl*>(self);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* state = new ConnectionState;
            const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            state->socket = socket ? socket->connect_fd : -1;
            NameEnds(connection, *state);
            state->deadline = impl->DeadlineFromNow();
            state->lastActive = Clock::now().time_since_epoch().count();
            *context = state;
            std::lock_guard lock(impl->mutex);
            state->trusted = IsTrustedProxy(state->clientAddress, impl->trustedProxies);
            if (!state->trusted) ++impl->perAddress[state->clientAddress];
            impl->connections.insert(state);
            impl->MakeRoom(state);
            return;
        }
        auto* state = static_cast<ConnectionState*>(*context);
        if (state == nullptr) return;
        {
            // Under the lock, so the watchdog never shuts down a socket number already reused.
            std::lock_guard lock(impl->mutex);
            impl->connections.erase(state);
            auto count = impl->perAddress.find(state->clientAddress);
            if (!state->trusted && count != impl->perAddress.end() && --count->second == 0)
                impl->perAddress.erase(count);
        }
        delete state;
        *context = nullptr;
    }

    static void NameEnds(MHD_Connection* connection, ConnectionState& state) {
        const MHD_ConnectionInfo* client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (client) state.clientAddress = NumericHost(client->client_addr);
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (state.socket >= 0 && getsockname(state.socket, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            state.localAddress = NumericHost(reinterpret_cast<sockaddr*>(&local));
            state.localPort = PortOf(local);
        }
    }

    // Refuses a connection from an address that holds its share already; a trusted
    // proxy's are counted per request instead (AdmitForwarded).
    static MHD_Result OnAccept(void* self, const sockaddr* address, socklen_t) {
        auto* impl = static_cast<Impl*>(self);
        std::string host = NumericHost(address);
        std::lock_guard lock(impl->mutex);
        if (IsTrustedProxy(host, impl->trustedProxies)) return MHD_YES;
        auto count = impl->perAddress.find(host);
        return count == impl->perAddress.end() || count->second < impl->limits.maxPerAddress ? MHD_YES : MHD_NO;
    }

    // Near the total limit, an idle connection is shut down so that a fresh client
    // always finds a place: one of the address holding the most connections (a
    // trusted proxy's last), the least recently active. Called under the lock.
    void MakeRoom(const ConnectionState* fresh) {
        const std::size_t reserve = std::max(1u, limits.maxConnections / 10);
        if (connections.size() + reserve <= limits.maxConnections) return;
        auto share = [this](const ConnectionState* state) {
            if (state->trusted) return 0u;
            auto count = perAddress.find(state->clientAddress);
            return count == perAddress.end() ? 0u : count->second;
        };
        ConnectionState* chosen = nullptr;
        for (ConnectionState* state : connections) {
            if (state == fresh || state->busy || state->cut || state->socket < 0) continue;
            if (chosen == nullptr || share(state) > share(chosen) ||
                (share(state) == share(chosen) && state->lastActive < chosen->lastActive))
                chosen = state;
        }
        if (chosen == nullptr) return;
        chosen->cut = true;
        shutdown(chosen->socket, SHUT_RDWR);
    }

    // Shuts down every connection past its request's time limit, however
    // steadily it trickles bytes; the server then closes it as a lost client.
    void CutOverdueConnections() {
        Clock::rep now = Clock::now().time_since_epoch().count();
        std::lock_guard lock(mutex);
        for (ConnectionState* state : connections) {
            if (state->cut || state->deadline.load() > now || state->socket < 0) continue;
            state->cut = true;
            shutdown(state->socket, SHUT_RDWR);
        }
    }

    // Waits, cutting overdue connections as ever, until pred holds or the time is up.
    template <typename Pred>
    void WaitCutting(std::unique_lock<std::mutex>& lock, Clock::time_point until, Pred pred) {
        while (!pred() && Clock::now() < until) {
            changed.wait_for(lock, std::chrono::milliseconds(200));
            lock.unlock();
            CutOverdueConnections();
            lock.lock();
        }
    }

    // No new connection; the requests in flight finish within the drain time, and
    // those whose responder has not answered by then are answered 503, since a
    // sleeping connection must wake before the server may stop.
    void Drain() {
        draining = true;
        // Shut down, so that connecting clients are refused at once; closed only once
        // the server has stopped, as its threads let go of it in their own time.
        quiesced = MHD_quiesce_daemon(daemon);
        if (quiesced != MHD_INVALID_SOCKET) shutdown(quiesced, SHUT_RDWR);
        std::unique_lock lock(mutex);
        WaitCutting(lock, Clock::now() + limits.drainTime, [this] { return inFlight == 0; });
        auto late = sleeping;
        lock.unlock();
        for (auto& [key, waiting] : late) {
            Answer(this, *waiting.first, waiting.second, Plain(503, "The service is stopping\n"));
        }
        lock.lock();
        changed.wait(lock, [this] { return suspended == 0; });
        // The 503s go out, briefly: they are small, and a client that does not read gets cut.
        WaitCutting(lock, Clock::now() + std::chrono::seconds(1), [this] { return inFlight == 0; });
    }

    unsigned Threads() const {
        if (limits.threads > 0) return limits.threads;
        return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    }

    bool Start() {
        unsigned idle = static_cast<unsigned>(limits.idleTimeout.count());
        // poll(), not epoll: libmicrohttpd 0.9.75 can abort the process when the
        // listener is quiesced (at SIGTERM) while a pool thread removes it from its
        // epoll set at the same moment; with poll the threads are told by their ITC.
        daemon = MHD_start_daemon(
            MHD_USE_POLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC, 0, &Impl::OnAccept, this,
            &Impl::OnAccess, this,
            MHD_OPTION_LISTEN_SOCKET, listenSocket, MHD_OPTION_THREAD_POOL_SIZE, Threads(),
            MHD_OPTION_CONNECTION_LIMIT, limits.maxConnections, MHD_OPTION_CONNECTION_TIMEOUT, idle, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
            limits.connectionMemory, MHD_OPTION_URI_LOG_CALLBACK, &Impl::OnRequestLine, this,
            MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
            &Impl::OnConnection, this, MHD_OPTION_END);
        if (daemon == nullptr) {
            error = "the HTTP server did not start";
            return false;
        }
        listenSocket = -1;  // the daemon closes it when it stops
        return true;
    }
};

HttpServer::HttpServer(Handler handler, Logger logger, ServerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(logger), limits)) {}

HttpServer::~HttpServer() { Stop(); }

const std::string& HttpServer::Error() const { return impl_->error; }

void HttpServer::TrustProxies(std::vector<std::string> proxies) {
    std::lock_guard lock(impl_->mutex);
    impl_->trustedProxies = std::move(proxies);
}

std::optional<int> HttpServer::Bind(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int failed = getaddrinfo(address.c_str(), service.c_str(), &hints, &found); failed != 0) {
        impl_->error = address + " is not a numeric address: " + gai_strerror(failed);
        return std::nullopt;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
    int socket = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        impl_->error = SocketError("socket");
        return std::nullopt;
    }
    // SO_REUSEADDR only lets a restart bind past old TIME_WAIT connections; on
    // Linux it never lets a second listener share the port.
    int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(socket, found->ai_addr, found->ai_addrlen) != 0) {
        impl_->error = errno == EADDRINUSE ? "the port is in use by another program"
                                           : SocketError("cannot bind");
        close(socket);
        return std::nullopt;
    }
    if (listen(socket, SOMAXCONN) != 0) {
        impl_->error = SocketError("cannot listen");
        close(socket);
        return std::nullopt;
    }
    return Adopt(socket);
}

std::optional<int> HttpServer::Adopt(int listening_socket) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    int accepting = 0;
    socklen_t flag_length = sizeof accepting;
    if (getsockname(listening_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        getsockopt(listening_socket, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &flag_length) != 0 || !accepting) {
        impl_->error = "the socket handed over is not a listening TCP socket";
        close(listening_socket);
        return std::nullopt;
    }
    fcntl(listening_socket, F_SETFD, FD_CLOEXEC);
    fcntl(listening_socket, F_SETFL, fcntl(listening_socket, F_GETFL) | O_NONBLOCK);
    if (impl_->listenSocket >= 0) close(impl_->listenSocket);
    impl_->listenSocket = listening_socket;
    return PortOf(local);
}

std::size_t HttpServer::OpenConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections.size();
}

bool HttpServer::Run() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) return true;
    }
    if (impl_->listenSocket < 0) {
        impl_->error = "no listening socket";
        return false;
    }
    if (!impl_->Start()) return false;
    std::unique_lock lock(impl_->mutex);
    impl_->WaitCutting(lock, Clock::time_point::max(), [this] { return impl_->stopping; });
    lock.unlock();
    impl_->Drain();
    MHD_stop_daemon(impl_->daemon);
    if (impl_->quiesced != MHD_INVALID_SOCKET) close(impl_->quiesced);
    impl_->daemon = nullptr;
    return true;
}

void HttpServer::Stop() {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->changed.notify_all();
}

}  // namespace kestrane::service
