// HttpSession over libcurl's easy interface.
//
// Mapping of the Internet handle's options: the connect time-out is
// CURLOPT_CONNECTTIMEOUT_MS, and the connect retries are further attempts of the
// whole request after a connect that failed or timed out before any connection was
// made. Every attempt is also bounded by CURLOPT_TIMEOUT_MS and by a stall bound
// (CURLOPT_LOW_SPEED_*), so a server that accepts and then says nothing cannot hold
// a cycle for ever.
//
// Cookies live for the run, as they did in the Internet library: every session joins
// one in-memory cookie engine (a CURLSH sharing CURL_LOCK_DATA_COOKIE), so the
// session cookie of a login in one update cycle goes with the requests of the next,
// and libcurl sends each cookie only where its domain, path and Secure rules allow.
// Nothing is written to disk.
#include "kestrane/platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace kestrane::platform {
namespace {

bool InitialiseCurlOnce() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// The run's cookie engine. Sessions hold it, so it outlives every handle attached to it.
class CookieShare {
public:
    CookieShare() : share_(curl_share_init()) {
        if (share_ == nullptr) return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, Lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, Unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, &mutex_);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    ~CookieShare() {
        if (share_ != nullptr) curl_share_cleanup(share_);
    }
    CookieShare(const CookieShare&) = delete;
    CookieShare& operator=(const CookieShare&) = delete;

    // Turns the handle's cookie engine on over the shared jar. The empty cookie file
    // names no file, so nothing is read from disk, and no jar file is ever written.
    void Join(CURL* curl) const {
        if (share_ == nullptr) return;
        curl_easy_setopt(curl, CURLOPT_SHARE, share_);
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    }
    // Before a reset: libcurl keeps the cookie file's name past the transfer, and a
    // reset would drop it without freeing it. The jar itself stays in the share.
    static void Leave(CURL* curl) { curl_easy_setopt(curl, CURLOPT_COOKIEFILE, nullptr); }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        CURL* curl = JoinedHandle();
        if (curl == nullptr) return lines;
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list) == CURLE_OK)
            for (const curl_slist* item = list; item != nullptr; item = item->next) lines.emplace_back(item->data);
        curl_slist_free_all(list);
        Drop(curl);
        return lines;
    }
    void Add(const std::vector<std::string>& lines) const {
        CURL* curl = JoinedHandle();
        if (curl == nullptr) return;
        for (const std::string& line : lines) curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.c_str());
        Drop(curl);
    }

    static std::shared_ptr<CookieShare> OfTheRun() {
        static const std::shared_ptr<CookieShare> run = std::make_shared<CookieShare>();
        return run;
    }

private:
    CURL* JoinedHandle() const {
        CURL* curl = share_ != nullptr && InitialiseCurlOnce() ? curl_easy_init() : nullptr;
        if (curl != nullptr) Join(curl);
        return curl;
    }
    static void Drop(CURL* curl) {
        Leave(curl);
        curl_easy_cleanup(curl);
    }
    static void Lock(CURL*, curl_lock_data, curl_lock_access, void* user) { static_cast<std::mutex*>(user)->lock(); }
    static void Unlock(CURL*, curl_lock_data, void* user) { static_cast<std::mutex*>(user)->unlock(); }

    CURLSH* share_;
    std::mutex mutex_;
};

struct BodySink {
    std::string* body;
    size_t limit;
    bool cut = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    const size_t fits = std::min(bytes, sink.limit - sink.body->size());
    sink.body->append(data, fits);
    if (fits < bytes) {
        sink.cut = true;
        return 0;  // ends the transfer: the rest would not be kept anyway
    }
    return bytes;
}

// libcurl calls this about once a second even while nothing moves.
int CheckAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abort = static_cast<const std::atomic<bool>*>(user);
    return abort != nullptr && abort->load() ? 1 : 0;
}

struct HeaderList {
    curl_slist* list = nullptr;
    // Exactly the caller's lines: curl's own "Accept: */*" goes unless the caller sends one.
    explicit HeaderList(std::string_view text) {
        bool accept = false;
        for (const std::string& line : SplitHeaderLines(text)) {
            accept = accept || line.rfind("Accept:", 0) == 0;
            list = curl_slist_append(list, line.c_str());
        }
        if (!accept) list = curl_slist_append(list, "Accept:");
    }
    ~HeaderList() { curl_slist_free_all(list); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
};

class CurlSession final : public HttpSession {
public:
    CurlSession(CURL* curl, HttpSessionOptions options)
        : cookies_(CookieShare::OfTheRun()), curl_(curl), options_(std::move(options)) {}
    ~CurlSession() override { curl_easy_cleanup(curl_); }
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    HttpResponse Get(const HttpRequest& request) override {
        HttpResponse response;
        for (int attempt = 0;; ++attempt) {
            response = Attempt(request);
            if (response.opened || !connectFailed_ || attempt >= options_.connectRetries || Aborted()) break;
        }
        return response;
    }

private:
    bool Aborted() const { return options_.abort != nullptr && options_.abort->load(); }

    HttpResponse Attempt(const HttpRequest& request) {
        HttpResponse response;
        HeaderList headers(request.headers);
        BodySink sink{&response.body, request.maxBodyBytes};
        char errorText[CURL_ERROR_SIZE] = {};

        CookieShare::Leave(curl_);
        curl_easy_reset(curl_);
        const std::string url = EscapeUnsafeUrlBytes(request.url);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl_, CURLOPT_USERAGENT, options_.agent.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers.list);
        if (GoesToLocalService(options_, request.url)) {
            curl_easy_setopt(curl_, CURLOPT_UNIX_SOCKET_PATH, options_.localServiceSocket.c_str());
            curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
            // What the local service answers stays on its socket: no redirect leads elsewhere over it.
            curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
        } else if (!options_.proxy.empty()) {
            curl_easy_setopt(curl_, CURLOPT_PROXY, options_.proxy.c_str());
        }
        curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION,
                         request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_NONE);
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, long(options_.connectTimeout.count()));
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, long(options_.transferTimeout.count()));
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, long(std::max<int64_t>(1, options_.stallTimeout.count())));
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);  // time-outs without signals: we run on a worker thread
        curl_easy_setopt(curl_, CURLOPT_FILETIME, 1L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, WriteBody);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, CheckAbort);
        curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options_.abort));
        curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
        cookies_->Join(curl_);

        const CURLcode result = curl_easy_perform(curl_);
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response.status);
        curl_off_t connectTime = 0;
        curl_easy_getinfo(curl_, CURLINFO_CONNECT_TIME_T, &connectTime);
        connectFailed_ = result == CURLE_COULDNT_CONNECT || (result == CURLE_OPERATION_TIMEDOUT && connectTime == 0);
        response.bodyCut = sink.cut;

        if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && sink.cut)) {
            response.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
            response.body.clear();
            return response;
        }
        if (response.status >= 400) {
            response.error = "HTTP status " + std::to_string(response.status);
            response.body.clear();
            return response;
        }
        curl_off_t fileTime = -1;
        if (curl_easy_getinfo(curl_, CURLINFO_FILETIME_T, &fileTime) == CURLE_OK && fileTime >= 0)
            response.lastModified = int64_t(fileTime);
        response.opened = true;
        return response;
    }

    std::shared_ptr<CookieShare> cookies_;  // alive for as long as the handle is
    CURL* curl_;
    HttpSessionOptions options_;
    bool connectFailed_ = false;
};

}  // namespace

std::unique_ptr<HttpSession> OpenHttpSession(HttpSessionOptions options) {
    if (!InitialiseCurlOnce()) return nullptr;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return nullptr;
    return std::make_unique<CurlSession>(curl, std::move(options));
}

std::vector<std::string> RunCookies() { return CookieShare::OfTheRun()->Lines(); }

void AddRunCookies(const std::vector<std::string>& lines) { CookieShare::OfTheRun()->Add(lines); }

}  // namespace kestrane::platform
