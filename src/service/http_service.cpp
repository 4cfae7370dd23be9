// Routing of the service's requests to answers and pages.
#include "kestrane/service/http_service.h"

#include <httplib.h>

#include <chrono>
#include <cctype>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include "kestrane/service/answer_builder.h"
#include "kestrane/service/pages.h"

namespace kestrane::service {
namespace {

constexpr const char* TextPlain = "text/plain";
constexpr const char* TextHtml = "text/html; charset=utf-8";

std::string RawQuery(const httplib::Request& request) {
    std::size_t mark = request.target.find('?');
    return mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
}

std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 300)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

// A "passwd=" value never reaches the log, whatever the path.
std::string WithoutPasswords(std::string target) {
    std::size_t mark = target.find('?');
    if (mark == std::string::npos) return target;
    constexpr std::string_view Key = "passwd=";
    for (std::size_t at = target.find(Key, mark); at != std::string::npos; at = target.find(Key, at + 1)) {
        if (target[at - 1] != '?' && target[at - 1] != '&') continue;
        std::size_t value = at + Key.size();
        std::size_t end = target.find('&', value);
        target.replace(value, (end == std::string::npos ? target.size() : end) - value, "*");
    }
    return target;
}

std::string HttpDate(std::filesystem::file_time_type time) {
    // The file clock may count from another epoch than the system clock, so its time has to be
    // converted before it can become a time_t.
    auto system = std::chrono::file_clock::to_sys(time);
    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    // The day and month names follow the C locale; HTTP wants the English ones, which the default
    // "C" locale gives.
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// Gives the whole file or nothing: nullopt for a missing file, one that is not a regular file, one
// over the limit or one that cannot be read in full. An empty file is a success with an empty
// string.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::uintmax_t limit) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    // The size is checked before the buffer is allocated, so the limit also bounds the memory one
    // request takes here.
    if (error || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(size, '\0');
    // Asks for exactly the size measured above. If the file has shrunk since, the read fails and
    // the caller gets nullopt instead of bytes padded with zeros.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
}

// Where a link to our own personal page points: the host the client used, when it
// looks like a host, else the address it reached.
std::string PersonalPageUrl(const httplib::Request& request) {
    std::string host = request.get_header_value("Host");
    bool usable = !host.empty() && host.size() < 100;
    for (char c : host) {
        usable = usable && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-' ||
                            c == '[' || c == ']');
    }
    if (!usable) {
        bool v6 = request.local_addr.find(':') != std::string::npos;
        host = (v6 ? "[" + request.local_addr + "]" : request.local_addr) + ":" + std::to_string(request.local_port);
    }
    return "http://" + host + "/ktr/";
}

}  // namespace

struct HttpService::Impl {
    const ServiceConfig& config;
    ContentCache& cache;
    UserStore& users;
    LoginSessions& sessions;
    std::ostream& log;
    std::mutex log_mutex;
    httplib::Server server;

    Impl(const ServiceConfig& c, ContentCache& ca, UserStore& u, LoginSessions& s, std::ostream& l)
        : config(c), cache(ca), users(u), sessions(s), log(l) {
        // Headers and body leave in separate writes; without this, delayed ACKs
        // hold each answer back by about 40 ms.
        server.set_tcp_nodelay(true);
        server.set_keep_alive_max_count(1000);
        server.set_payload_max_length(64 * 1024);
        server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
            Log(request, response);
        });
        server.Get("/bin/ktrlogin", [this](const auto& request, auto& response) { Login(request, response); });
        server.Get("/ktr/update", [this](const auto& request, auto& response) { Update(request, response); });
        server.Get("/ktr/", [this](const auto& request, auto& response) {
            std::optional<std::string> user = sessions.UserAt(request.remote_addr);
            std::optional<ContentSelection> selection;
            if (user) selection = users.Selection(*user);
            response.set_content(PersonalPage(user, selection, *cache.Snapshot()), TextHtml);
        });
        server.Get("/bin/search", [this](const auto& request, auto& response) {
            std::string terms;
            for (const auto& [key, value] : ParseQueryString(RawQuery(request))) {
                if (key == "p") terms = value.substr(0, 200);
            }
            response.set_content(SearchPage(terms, *cache.Snapshot()), TextHtml);
        });
        server.Get("/config/eval_register", [](const auto&, auto& response) {
            response.set_content(SignUpPage(), TextHtml);
        });
        server.Get("/lookup.html", [this](const auto&, auto& response) {
            response.set_content(QuoteLookupPage(*cache.Snapshot()), TextHtml);
        });
        server.Get("/partner/", [](const auto&, auto& response) { response.set_content(PartnerPage(), TextHtml); });
        server.Get("/", [](const auto&, auto& response) { response.set_content(IndexPage(), TextHtml); });
        server.Get(std::string(SponsorListPath), [this](const auto&, auto& response) { Sponsor(response); });
        server.Get("/ion/ticker.ex_", [this](const auto&, auto& response) { UpdateFile("ticker.ex_", response); });
        server.Get("/ion/ticker.ex_.sig",
                   [this](const auto&, auto& response) { UpdateFile("ticker.ex_.sig", response); });
    }

    void Login(const httplib::Request& request, httplib::Response& response) {
        std::optional<std::string> login, password;
        for (auto& [key, value] : ParseQueryString(RawQuery(request))) {
            if (key == "login") login = std::move(value);
            if (key == "passwd") password = std::move(value);
        }
        if (!login || !password) {
            response.status = 400;
            response.set_content("Login needs login= and passwd=\n", TextPlain);
            return;
        }
        // The failure text must not hold "OK": the ticker looks for it anywhere.
        if (users.CheckPassword(*login, *password)) {
            sessions.LoggedIn(request.remote_addr, *login);
            response.set_content("OK\n", TextPlain);
        } else {
            sessions.LoginFailed(request.remote_addr);
            response.set_content("Login failed: unknown user id or wrong password\n", TextPlain);
        }
    }

    void Update(const httplib::Request& request, httplib::Response& response) {
        std::string query = RawQuery(request);
        if (query.empty()) {
            std::optional<std::string> user = sessions.UserAt(request.remote_addr);
            std::optional<ContentSelection> selection;
            if (user) selection = users.Selection(*user);
            std::string answer = selection ? BuildAnswer(*selection, *cache.Snapshot())
                                           : BuildLoginNeededAnswer(PersonalPageUrl(request));
            response.set_content(answer, TextPlain);
            return;
        }
        if (query.size() > MaxQueryLength) {
            response.status = 400;
            response.set_content("Bad request: the query is longer than 2000 characters\n", TextPlain);
            return;
        }
        auto parsed = ParseContentSelection(ParseQueryString(query));
        if (auto* error = std::get_if<QueryError>(&parsed)) {
            response.status = 400;
            response.set_content("Bad request: " + error->message + "\n", TextPlain);
            return;
        }
        response.set_content(BuildAnswer(std::get<ContentSelection>(parsed), *cache.Snapshot()), TextPlain);
    }

    void Sponsor(httplib::Response& response) {
        std::optional<std::string> list;
        if (!config.sponsor.empty()) list = ReadWholeFile(config.sponsor, MaxSponsorListBytes);
        if (!list) {
            response.status = 404;
            response.set_content("No sponsor list\n", TextPlain);
            return;
        }
        response.set_content(*list, TextPlain);
    }

    void UpdateFile(std::string_view name, httplib::Response& response) {
        std::filesystem::path path = config.updates / name;
        std::optional<std::string> bytes;
        if (!config.updates.empty()) bytes = ReadWholeFile(path, MaxUpdateFileBytes);
        std::error_code error;
        auto time = std::filesystem::last_write_time(path, error);
        if (!bytes || error) {
            response.status = 404;
            response.set_content("No such file\n", TextPlain);
            return;
        }
        response.set_header("Last-Modified", HttpDate(time));
        response.set_content(*bytes, "application/octet-stream");
    }

    void Log(const httplib::Request& request, const httplib::Response& response) {
        std::string target = request.path == "/bin/ktrlogin" ? request.path : WithoutPasswords(request.target);
        std::ostringstream line;
        line << request.remote_addr << ' ' << Printable(request.method) << ' ' << Printable(target) << ' '
             << response.status << ' ' << response.body.size() << '\n';
        std::lock_guard lock(log_mutex);
        log << line.str() << std::flush;
    }
};

HttpService::HttpService(const ServiceConfig& config, ContentCache& cache, UserStore& users,
                         LoginSessions& sessions, std::ostream& log)
    : impl_(std::make_unique<Impl>(config, cache, users, sessions, log)) {}

// Defined here, where Impl is a complete type, as destroying the unique_ptr requires.
HttpService::~HttpService() = default;

std::optional<int> HttpService::Bind(const std::string& address, int port) {
    if (port == 0) {
        int bound = impl_->server.bind_to_any_port(address);
        if (bound <= 0) return std::nullopt;
        return bound;
    }
    if (!impl_->server.bind_to_port(address, port)) return std::nullopt;
    return port;
}

bool HttpService::Run() { return impl_->server.listen_after_bind(); }

void HttpService::Stop() { impl_->server.stop(); }

}  // namespace kestrane::service
