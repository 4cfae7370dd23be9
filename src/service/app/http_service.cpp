// Routing of the service's requests to answers and pages.
#include "kestrane/service/http_service.h"

#include "kestrane/service/service_metrics.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>

#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/answers/content_query.h"
#include "kestrane/service/answers/pages.h"
#include "kestrane/service/http/client_address.h"
#include "kestrane/service/http/http_server.h"
#include "kestrane/service/http/line_writer.h"
#include "kestrane/base/file_read.h"

namespace kestrane::service {
namespace {

// Answers the service's HTTP requests. The server hands each one to Route, which passes logins and
// content updates to handlers that may respond later, and looks other exact paths up in a table of
// handlers that fill the response at once. The configuration is an immutable object behind a
// mutex-guarded pointer, so Reconfigure can swap it while requests run. For a finished exchange
// the server calls Log, which counts it and writes one line with the login's values masked.
constexpr const char* TextPlain = "text/plain";
constexpr const char* TextHtml = "text/html; charset=utf-8";

// Makes request text fit for one log line: at most 300 bytes are kept, and each byte outside
// printable ASCII becomes "?", so a line break in a path cannot start a new log line. A multi-byte
// character turns into several question marks.
std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 300)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

// A name as the login reads it, decoded: "pass%77d" is "passwd" there and here.
bool IsSecretName(std::string_view pair) {
    // Only the part before "=" is parsed, so the value plays no role in the decision. An empty
    // name decodes to nothing and is not secret.
    QueryParameters decoded = ParseQueryString(pair.substr(0, pair.find('=')));
    return !decoded.empty() && (decoded.front().first == "passwd" || decoded.front().first == "login");
}

// The login's values (user id and password) never reach the log, whatever the path.
std::string WithoutSecrets(const HttpRequest& request) {
    if (request.query.empty()) return request.path;
    std::string query;
    std::size_t at = 0;
    // The bound includes size() so that an empty last pair is kept: for "a=1&" the second pass
    // starts at 4, adds the "&" and an empty pair, and the next start, 5, ends the loop.
    while (at <= request.query.size()) {
        std::size_t end = std::min(request.query.find('&', at), request.query.size());
        std::string_view pair = std::string_view(request.query).substr(at, end - at);
        std::string_view key = pair.substr(0, pair.find('='));
        // A pair longer than its key has an "=", so a bare "login" stays as it is. The key is
        // printed as it was sent: "pass%77d=x" becomes "pass%77d=*".
        bool secret = pair.size() > key.size() && IsSecretName(pair);
        if (at > 0) query += '&';
        query += secret ? std::string(key) + "=*" : std::string(pair);
        at = end + 1;
    }
    return request.path + "?" + query;
}

// The text is 20 characters for a four-digit year, well within the buffer.
std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// "1.234ms", to the microsecond.
std::string Milliseconds(std::chrono::microseconds took) {
    // A negative duration counts as zero, which also keeps the remainder free of a minus sign. The
    // fraction is padded to three digits: 5007 microseconds give 5 and "7", printed as "5.007ms".
    long long micros = std::max<long long>(took.count(), 0);
    std::string fraction = std::to_string(micros % 1000);
    return std::to_string(micros / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction + "ms";
}

// Formats a time as HTTP headers want it, in GMT. strftime takes the day and month names from the
// process's locale, so the English names need LC_TIME to stay at "C" or an English locale.
std::string HttpDate(std::chrono::system_clock::time_point time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

using base::ReadWholeFile;

// Where a link to our own personal page points: the host the client used, when it
// looks like a host, else the address it reached; https when a proxy ended TLS for it.
std::string PersonalPageUrl(const HttpRequest& request, bool tls) {
    std::string host = request.Header("Host");
    // The Host header comes from the client and ends up inside a link, so it is used only when it
    // is short and made of letters, digits and the punctuation of host names, ports and bracketed
    // IPv6 addresses. One other character rejects the whole value.
    bool usable = !host.empty() && host.size() < 100;
    for (char c : host) {
        usable = usable && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-' ||
                            c == '[' || c == ']');
    }
    if (!usable) {
        // An IPv6 address needs brackets, or its colons would run into the port's: "::1" with port
        // 8421 becomes "[::1]:8421".
        bool v6 = request.localAddress.find(':') != std::string::npos;
        host = (v6 ? "[" + request.localAddress + "]" : request.localAddress) + ":" + std::to_string(request.localPort);
    }
    return (tls ? "https://" : "http://") + host + "/ktr/";
}

}  // namespace

// The state behind HttpService. The stores, cookies, login pool and cache are references and are
// not owned. The server is declared last because its callbacks use the other members: it is built
// after them and destroyed before them.
struct HttpService::Impl {
    using Page = void (Impl::*)(const HttpRequest&, HttpResponse&);

    // Guards the pointer below, not the object, which is const and needs no lock to read. It is
    // mutable so that the const Config() can take it.
    mutable std::mutex configMutex;
    std::shared_ptr<const ServiceConfig> config;  // replaced whole by Reconfigure
    ContentCache& cache;
    UserStore& users;
    SessionCookies& cookies;
    LoginPool& logins;
    LineWriter log;
    ServiceMetrics metrics;
    std::map<std::string, Page, std::less<>> pages;
    HttpServer server;

    Impl(const ServiceConfig& c, ContentCache& ca, UserStore& u, SessionCookies& co, LoginPool& lo, std::ostream& l,
         const ServerLimits& limits)
        : config(std::make_shared<const ServiceConfig>(c)),
          cache(ca),
          users(u),
          cookies(co),
          logins(lo),
          log(l),
          server([this](const HttpRequest& request, HttpResponder respond) { Route(request, std::move(respond)); },
                 [this](const HttpExchangeRecord& record) { Log(record); }, limits) {
        server.TrustProxies(c.trustedProxies);
        // Filled after the server is constructed, so the server must not route requests before
        // this constructor ends. The login and update paths are missing here because their
        // handlers need the responder itself.
        pages = {
            {"/ktr/", &Impl::PersonalPageOf},
            {"/bin/search", &Impl::Search},
            {"/config/eval_register", &Impl::SignUp},
            {"/lookup.html", &Impl::QuoteLookup},
            {"/partner/", &Impl::Partner},
            {"/", &Impl::Index},
            {std::string(SponsorListPath), &Impl::Sponsor},
            {"/ion/ticker.ex_", &Impl::UpdateExecutable},
            {"/ion/ticker.ex_.sig", &Impl::UpdateSignature},
            {"/healthz", &Impl::Health},
            {"/metrics", &Impl::Metrics},
        };
    }

    // Copies the pointer under the lock and releases the lock at once. A caller that holds the
    // result keeps reading the same configuration, even when Reconfigure replaces it meanwhile.
    std::shared_ptr<const ServiceConfig> Config() const {
        std::lock_guard lock(configMutex);
        return config;
    }

    // Each way through must use the responder once, here or in the handler it is moved to. Paths
    // are matched whole, so "/ktr" without its slash gets the 404.
    void Route(const HttpRequest& request, HttpResponder respond) {
        if (request.path == "/bin/ktrlogin") return Login(request, std::move(respond));
        if (request.path == "/ktr/update") return Update(request, std::move(respond));
        HttpResponse response;
        auto page = pages.find(request.path);
        if (page == pages.end()) {
            response.status = 404;
            response.SetContent("Not found\n", TextPlain);
        } else {
            (this->*(page->second))(request, response);
        }
        respond(std::move(response));
    }

    // The check runs on the login pool; the connection waits without holding a thread.
    void Login(const HttpRequest& request, HttpResponder respond) {
        // Optionals tell a parameter that was not given from one with an empty value. When a name
        // is repeated, the last value wins.
        std::optional<std::string> login, password;
        for (auto& [key, value] : ParseQueryString(request.query)) {
            if (key == "login") login = std::move(value);
            if (key == "passwd") password = std::move(value);
        }
        if (!login || !password) {
            HttpResponse response;
            response.status = 400;
            response.SetContent("Login needs login= and passwd=\n", TextPlain);
            return respond(std::move(response));
        }
        // Copied before login is moved into the check, since the callback still needs the name for
        // the cookie.
        std::string user = *login;
        // The callback may run after this method has returned, so it captures what it needs by
        // value, including the TLS answer, and does not touch the request.
        logins.Check(ClientOf(request), std::move(*login), std::move(*password),
                     [this, user = std::move(user), over_tls = OverTls(request),
                      respond = std::move(respond)](LoginPool::Verdict verdict) {
                         using enum ServiceMetrics::LoginOutcome;
                         metrics.Login(verdict == LoginPool::Verdict::Good  ? Good
                                       : verdict == LoginPool::Verdict::Bad ? Bad
                                                                            : Busy);
                         respond(LoginAnswer(verdict, user, over_tls));
                     });
    }

    // No answer but the good one holds "OK": the ticker looks for it anywhere.
    HttpResponse LoginAnswer(LoginPool::Verdict verdict, const std::string& user, bool over_tls) const {
        HttpResponse response;
        switch (verdict) {
            case LoginPool::Verdict::Good:
                response.SetContent("OK\n", TextPlain);
                response.AddHeader("Set-Cookie", cookies.Issue(user, over_tls));
                break;
            case LoginPool::Verdict::Bad:
                response.SetContent("Login failed: unknown user id or wrong password\n", TextPlain);
                response.AddHeader("Set-Cookie", SessionCookies::Cleared());
                break;
            case LoginPool::Verdict::Busy:
                // A busy pool says nothing about the password, so this answer leaves the client's
                // cookie alone, where a bad login clears it.
                response.status = 503;
                response.SetContent("Busy: too many logins at once, try again in a moment\n", TextPlain);
                response.AddHeader("Retry-After", "5");
                break;
        }
        return response;
    }

    // Finds the address that logins and content requests are made under and that the log shows.
    // The configuration is read on each call, so a changed list of trusted proxies applies without
    // a restart.
    std::string ClientOf(const HttpRequest& request) const {
        return ClientAddress(request.clientAddress, request.Header("X-Forwarded-For"), Config()->trustedProxies);
    }

    bool OverTls(const HttpRequest& request) const {
        return ForwardedOverTls(request.clientAddress, request.Header("X-Forwarded-Proto"), Config()->trustedProxies);
    }

    // The user of the request's session cookie and that user's selection; a session is
    // renewed by every use, and one whose account has gone, or whose password was set
    // after the session was issued, is removed.
    std::optional<ContentSelection> SessionSelection(const HttpRequest& request, HttpResponse& response,
                                                     std::optional<std::string>& user) const {
        // Without a valid session nothing is touched: no cookie header is added and user keeps the
        // value it came with.
        std::optional<SessionCookies::Session> session = cookies.SessionOf(request.Header("Cookie"));
        if (!session) return std::nullopt;
        user = session->user;
        const std::optional<long long> password_set = users.PasswordSetAt(*user);
        std::optional<ContentSelection> selection;
        // Equal times keep the session: issued at 100, it survives a password set at 100 but not
        // one set at 101. A missing account gives no time, hence no selection, and the cookie is
        // cleared below.
        if (password_set && *password_set <= session->issued) selection = users.Selection(*user);
        response.AddHeader("Set-Cookie", selection ? cookies.Issue(*user, OverTls(request)) : SessionCookies::Cleared());
        // Reset only now, because issuing the new cookie above needs the name. Afterwards user and
        // the selection are either both set or both empty.
        if (!selection) user.reset();
        return selection;
    }

    // The answer may wait for upstreams; the connection then waits without holding a thread.
    void Update(const HttpRequest& request, HttpResponder respond) {
        HttpResponse response;
        std::optional<ContentSelection> selection = UpdateSelection(request, response);
        // The response then already holds the error or the login-needed answer, with any cookie
        // change, and goes out as it is.
        if (!selection) return respond(std::move(response));
        selection->utf8 = AcceptsUtf8(request.Header("Accept-Charset"));
        // The same URL is answered in either form, so a cache between must keep them apart.
        response.AddHeader("Vary", "Accept-Charset");
        // The response moves into the callback with the headers set so far, such as the renewed
        // cookie. The lambda is mutable because it moves both captures on when the answer is
        // ready, so it can run only once.
        BuildAnswerLater(*selection, ClientOf(request), cache.Snapshot(),
                         [respond = std::move(respond), response = std::move(response)](std::string answer) mutable {
                             response.SetContent(std::move(answer), TextPlain);
                             respond(std::move(response));
                         });
    }

    // What a content request asks for; nullopt when the response is already made
    // (a bad query, or the answer for a client that has not logged in).
    std::optional<ContentSelection> UpdateSelection(const HttpRequest& request, HttpResponse& response) {
        // Without a query the selection comes from the session's account. With one, the query
        // alone decides, and the session is neither read nor renewed.
        if (request.query.empty()) {
            std::optional<std::string> user;
            std::optional<ContentSelection> selection = SessionSelection(request, response, user);
            if (!selection)
                response.SetContent(BuildLoginNeededAnswer(PersonalPageUrl(request, OverTls(request))), TextPlain);
            return selection;
        }
        // Tested before parsing, so an overlong query costs no parsing. A query of exactly the
        // limit passes.
        if (request.query.size() > MaxQueryLength) {
            response.status = 400;
            response.SetContent("Bad request: the query is longer than 2000 characters\n", TextPlain);
            return std::nullopt;
        }
        auto parsed = ParseContentSelection(ParseQueryString(request.query));
        if (auto* error = std::get_if<QueryError>(&parsed)) {
            response.status = 400;
            response.SetContent("Bad request: " + error->message + "\n", TextPlain);
            return std::nullopt;
        }
        return std::get<ContentSelection>(std::move(parsed));
    }

    // Shows the page with or without a session: both user and selection are empty for a visitor
    // who is not logged in. Viewing it also renews the session cookie.
    void PersonalPageOf(const HttpRequest& request, HttpResponse& response) {
        std::optional<std::string> user;
        std::optional<ContentSelection> selection = SessionSelection(request, response, user);
        response.SetContent(PersonalPage(user, selection, *cache.Snapshot()), TextHtml);
    }

    void Search(const HttpRequest& request, HttpResponse& response) {
        std::string terms;
        for (const auto& [key, value] : ParseQueryString(request.query)) {
            // The last "p" wins, cut to 200 bytes. Without one the page is built for an empty
            // search.
            if (key == "p") terms = value.substr(0, 200);
        }
        response.SetContent(SearchPage(terms, *cache.Snapshot()), TextHtml);
    }

    void SignUp(const HttpRequest&, HttpResponse& response) { response.SetContent(SignUpPage(), TextHtml); }
    void QuoteLookup(const HttpRequest&, HttpResponse& response) {
        response.SetContent(QuoteLookupPage(*cache.Snapshot()), TextHtml);
    }
    void Partner(const HttpRequest&, HttpResponse& response) { response.SetContent(PartnerPage(), TextHtml); }
    void Index(const HttpRequest&, HttpResponse& response) { response.SetContent(IndexPage(), TextHtml); }

    void Sponsor(const HttpRequest&, HttpResponse& response) {
        std::optional<std::string> list;
        // Copied, because the configuration returned here may be released at the end of this
        // statement. An empty path means that no list is configured and leads to the 404.
        const std::filesystem::path sponsor = Config()->sponsor;
        // Read anew for each request, so an edited list is served without a reload.
        if (!sponsor.empty()) list = ReadWholeFile(sponsor, MaxSponsorListBytes);
        if (!list) {
            response.status = 404;
            response.SetContent("No sponsor list\n", TextPlain);
            return;
        }
        response.SetContent(*list, TextPlain);
    }

    ServiceMetrics::Gauges Gauges() const {
        ServiceMetrics::Gauges gauges;
        gauges.connections = server.OpenConnections();
        gauges.logLinesDropped = log.Dropped();
        // The snapshot is released as soon as the pointer is read, so the resolver must be owned
        // elsewhere and outlive this call. A null pointer means no on-demand upstreams, and the
        // list keeps its default.
        if (ItemResolver* onDemand = cache.Snapshot()->onDemand) gauges.upstreams = onDemand->Health();
        return gauges;
    }
    void Health(const HttpRequest&, HttpResponse& response) {
        response.SetContent(ServiceMetrics::HealthText(Gauges()), TextPlain);
        // Keeps caches from storing the state, which would otherwise be shown after it had
        // changed.
        response.AddHeader("Cache-Control", "no-store");
    }
    void Metrics(const HttpRequest&, HttpResponse& response) {
        response.SetContent(metrics.PrometheusText(Gauges()), "text/plain; version=0.0.4; charset=utf-8");
        response.AddHeader("Cache-Control", "no-store");
    }

    // The file names are fixed here and not taken from the request, so a client cannot choose
    // another file in the directory.
    void UpdateExecutable(const HttpRequest&, HttpResponse& response) { UpdateFile("ticker.ex_", response); }
    void UpdateSignature(const HttpRequest&, HttpResponse& response) { UpdateFile("ticker.ex_.sig", response); }

    // Serves one file of the updates directory through an open file object rather than reading it
    // into a string. An unset directory and a file that cannot be opened give the same 404.
    void UpdateFile(std::string_view name, HttpResponse& response) {
        const std::filesystem::path updates = Config()->updates;
        std::shared_ptr<const OpenFile> file;
        if (!updates.empty()) file = OpenFile::Open(updates / name, MaxUpdateFileBytes);
        if (!file) {
            response.status = 404;
            response.SetContent("No such file\n", TextPlain);
            return;
        }
        // The time must be read before the next line, which moves the file into the response and
        // leaves the pointer null.
        response.AddHeader("Last-Modified", HttpDate(file->modified()));
        response.SetFile(std::move(file), "application/octet-stream");
    }

    // UTC time, client, method, path without secrets, status ("-": no answer
    // went out), bytes and the time from request line to the answer's last byte.
    void Log(const HttpExchangeRecord& record) {
        // Exchanges without an answer are counted too, with status 0, the value that the line
        // below prints as "-".
        metrics.Answered(record.status, record.took);
        std::string line = UtcNow();
        line += ' ';
        line += ClientOf(record.request);
        line += ' ';
        line += Printable(record.request.method);
        line += ' ';
        // Masking comes first, so the 300-byte cut applies to the masked text. Path and query
        // share that limit.
        line += Printable(WithoutSecrets(record.request));
        line += ' ';
        line += record.status ? std::to_string(record.status) : std::string("-");
        line += ' ';
        line += std::to_string(record.bytes);
        line += ' ';
        line += Milliseconds(record.took);
        line += '\n';
        // The line is handed over whole, with its newline, in a single call.
        log.Write(line);
    }
};

// The configuration is copied into the Impl, so only the other reference arguments need to live
// on.
HttpService::HttpService(const ServiceConfig& config, ContentCache& cache, UserStore& users, SessionCookies& cookies,
                         LoginPool& logins, std::ostream& log, const ServerLimits& limits)
    : impl_(std::make_unique<Impl>(config, cache, users, cookies, logins, log, limits)) {}

// Defined here, where Impl is complete, as unique_ptr needs in order to delete it.
HttpService::~HttpService() = default;

std::optional<int> HttpService::Bind(const std::string& address, int port) { return impl_->server.Bind(address, port); }

std::optional<int> HttpService::Adopt(int listening_socket) { return impl_->server.Adopt(listening_socket); }

const std::string& HttpService::BindError() const { return impl_->server.Error(); }

// The log lines of the last requests are out when Run returns.
bool HttpService::Run() {
    // The flush has to follow the server's return, since requests answered during the shutdown
    // still add lines. The result is kept aside so that flushing does not change it.
    bool served = impl_->server.Run();
    impl_->log.Flush(LineWriter::FinishTime);
    return served;
}

void HttpService::Stop() { impl_->server.Stop(); }

void HttpService::Reconfigure(const ServiceConfig& config) {
    // Built before the lock is taken, so that requests wait only for the pointer swap and not for
    // the copy.
    auto fresh = std::make_shared<const ServiceConfig>(config);
    // The server is given the proxy list directly and does not read it through Config(), so both
    // must be updated. For a moment a request may meet the new list in the server and the old
    // configuration here.
    impl_->server.TrustProxies(config.trustedProxies);
    std::lock_guard lock(impl_->configMutex);
    impl_->config = std::move(fresh);
}

}  // namespace kestrane::service
