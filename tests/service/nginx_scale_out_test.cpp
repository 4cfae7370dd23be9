// ticker-service behind nginx: two instances sharing one session key, nginx ending
// TLS (a self-signed certificate made here with openssl) and spreading the requests.
// A login answered by one instance lets the other serve the personal page.
//
// Everything runs on loopback ports the system hands out, from a private directory,
// and every process started here is stopped here.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "kestrane/service/answers/content_query.h"
#include "kestrane/service/auth/user_store.h"

#include "support/temp_dir.h"

// Starts openssl, two ticker-service processes and nginx out of one temporary directory, then
// drives them over HTTPS with libcurl. The order matters: the account and the certificate exist
// before the servers start, the first instance is listening before the second is spawned, and
// nginx's configuration is filled in once both instance ports are known. Each program writes to a
// file of its own, and the test reads those files back, to learn an instance's port, to explain a
// failed start and to tell which instance took a request. Locals are destroyed in reverse order,
// so nginx stops before the instances it forwards to, and the directory goes last.
extern char** environ;

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;
using kestrane::testing::TempDir;

// A child process with its output in a file; stopped and reaped with the object.
class Child {
public:
    // posix_spawn wants an array of mutable char pointers that ends in null, so the command is
    // copied and the copies must stay alive until the spawn call is done. A spawn that fails
    // leaves pid_ at -1; then Wait returns -1 and the destructor has nothing to stop.
    Child(const std::vector<std::string>& command, const std::filesystem::path& output) {
        std::vector<std::string> args = command;
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // File actions run in the child in the order they were added: standard output is opened
        // onto the file first, then standard error is pointed at the same descriptor. Swapped,
        // errors would go to the parent's old output instead of the log that the failure messages
        // print.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // The p variant searches PATH for a name without a slash, which is how "openssl" and
        // "nginx" are found; ticker-service is given with its directory.
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Asks politely first: SIGTERM, then up to 100 polls of 20 ms, about two seconds. waitpid with
    // WNOHANG returns 0 while the child still runs, so any other result ends the polling.
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
        // After a successful poll the child is reaped and this kill finds no process, so the
        // blocking wait is skipped. A child that ignored SIGTERM is killed here and then reaped,
        // leaving no zombie behind.
        if (kill(pid_, SIGKILL) == 0) waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Runs to its end; the exit status, or -1.
    int Wait() {
        int status = 0;
        const bool exited = pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status);
        // Forgetting the pid keeps the destructor from signalling a process that is already
        // reaped, and makes a second Wait return -1. A child ended by a signal also counts as -1,
        // since it has no exit status.
        pid_ = -1;
        return exited ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

// A file that can't be opened reads as empty text rather than an error, so callers may poll a log
// before anything is in it.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A port nothing listens on now, for nginx to take.
int FreePort() {
    // The address is zeroed, so bind sees port 0 and the system picks a free one, which
    // getsockname then reports. The socket is closed without ever listening; nothing holds the
    // port for nginx in the meantime.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Makes a bare TCP connection and drops it again. No TLS is spoken, so success means that
// something listens on the port, not that the certificate works.
bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Counts the request lines for path in an instance's log.
int Served(const std::filesystem::path& log, std::string_view path) {
    // Reads the whole log anew and counts a line once if the path occurs anywhere in it. A request
    // with a query string after the path counts too, so callers compare counts taken before and
    // after their own requests.
    std::istringstream lines(ReadFile(log));
    int count = 0;
    for (std::string line; std::getline(lines, line);) count += line.find(path) != std::string::npos;
    return count;
}

// Runs one ticker-service and learns its port from its log. Two of these made from the same
// directory differ in name, configuration and log, but name the same users file and state
// directory, which is what lets them share accounts and sessions.
class Instance {
public:
    Instance(const TempDir& dir, const std::string& name) : log_(dir / (name + ".log")) {
        const std::filesystem::path sample(SERVICE_SAMPLE_DIR);
        const std::filesystem::path config = dir.Write(name + ".conf", "listen = 127.0.0.1\nport = 0\n"
                                                                       "users = users.txt\nstate = state\n"
                                                                       "trusted proxy = 127.0.0.1\n"
                                                                       "quotes = " + (sample / "quotes.csv").string() +
                                                                       "\nfeed rt = " + (sample / "news-us.rss").string() + "\n");
        child_ = std::make_unique<Child>(
            std::vector<std::string>{std::string(KESTRANE_BIN_DIR) + "/ticker-service", "--config", config.string()},
            log_);
        const std::string marker = "listening on 127.0.0.1:";
        for (int i = 0; i < 200 && port_ == 0; ++i) {
            std::this_thread::sleep_for(25ms);
            const std::string text = ReadFile(log_);
            if (const std::size_t at = text.find(marker); at != std::string::npos)
                port_ = std::atoi(text.c_str() + at + marker.size());
        }
    }
    int Port() const { return port_; }
    const std::filesystem::path& Log() const { return log_; }

private:
    std::filesystem::path log_;
    // Held by pointer because a Child can be neither copied nor moved, and its command needs the
    // configuration file that the constructor body writes first.
    std::unique_ptr<Child> child_;
    int port_ = 0;
};

// One client of the run, as the ticker is: one cookie jar in memory for every request.
class TlsClient {
public:
    TlsClient(int port, const std::filesystem::path& certificate)
        : base_("https://127.0.0.1:" + std::to_string(port)), certificate_(certificate.string()) {
        // Setting this option turns on the handle's cookie engine. Without it the session cookie
        // from the login would be dropped and the next request would arrive as a stranger's.
        curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");
    }
    ~TlsClient() { curl_easy_cleanup(curl_); }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Returns the body whatever the HTTP status, or "curl: " and the reason when the transfer
    // itself failed, so a failed transfer doesn't pass for a page and a printed result explains
    // itself.
    std::string Get(const std::string& target) {
        std::string body;
        curl_easy_setopt(curl_, CURLOPT_URL, (base_ + target).c_str());
        // The self-signed certificate serves as its own authority. libcurl's default checks of the
        // chain and the host name stay on, so the client accepts this certificate and no other.
        curl_easy_setopt(curl_, CURLOPT_CAINFO, certificate_.c_str());
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 20L);
        // The unary plus turns the lambda into a plain function pointer, which a variadic call
        // like curl_easy_setopt needs. Returning fewer bytes than were handed over would make
        // libcurl abort the transfer.
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
        // Set again on each call because it points at this call's local string; the pointer left
        // from an earlier call would be dangling.
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body);
        const CURLcode result = curl_easy_perform(curl_);
        return result == CURLE_OK ? body : std::string("curl: ") + curl_easy_strerror(result);
    }

    // The jar's lines in libcurl's cookie-file form: domain, subdomains, path, secure,
    // expiry, name, value; an HttpOnly cookie's line begins "#HttpOnly_".
    std::vector<std::string> Cookies() {
        // libcurl allocates the list and the caller must free it, so the lines are copied out
        // first. A jar without cookies gives a null list, which both the loop and the free accept.
        curl_slist* list = nullptr;
        curl_easy_getinfo(curl_, CURLINFO_COOKIELIST, &list);
        std::vector<std::string> lines;
        for (curl_slist* item = list; item != nullptr; item = item->next) lines.emplace_back(item->data);
        curl_slist_free_all(list);
        return lines;
    }

private:
    CURL* curl_ = curl_easy_init();
    std::string base_;
    std::string certificate_;
};

std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>>& places) {
    for (const auto& [place, value] : places) {
        // The search resumes behind the inserted value, so a value that contains its own
        // placeholder can't loop forever. With "listen @PORT@;" and 8443, the match at 7 becomes
        // "listen 8443;" and the search goes on from 11.
        for (std::size_t at = text.find(place); at != std::string::npos; at = text.find(place, at + value.size()))
            text.replace(at, place.size(), value);
    }
    return text;
}

TEST(ScaleOut, ALoginThroughNginxAtOneInstanceServesThePersonalPageAtTheOther) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    auto selection = ParseContentSelection(ParseQueryString("stocks=GOOG&news=1,rt"));
    // The account is stored before an instance starts. Its GOOG selection is the mark by which the
    // personal page is recognised further down.
    ASSERT_EQ(UserStore(dir / "users.txt").SetAccount("ann", "pw", std::get<ContentSelection>(selection)), "");

    Child openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                   (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()},
                  dir / "openssl.log");
    ASSERT_EQ(openssl.Wait(), 0) << ReadFile(dir / "openssl.log");

    // The first instance makes the key in the shared state directory; the second reads it.
    Instance a(dir, "a");
    // The port is non-zero once the instance has reported that it listens, so this check also
    // holds back the second instance until the first is up.
    ASSERT_NE(a.Port(), 0) << ReadFile(a.Log());
    Instance b(dir, "b");
    ASSERT_NE(b.Port(), 0) << ReadFile(b.Log());

    // A free port may be taken by someone else before nginx binds it: a few tries.
    std::filesystem::create_directories(dir / "temp");
    const std::string config = ReadFile(std::filesystem::path(SERVICE_FIXTURES) / "nginx-ticker.conf");
    std::unique_ptr<Child> nginx;
    int port = 0;
    // Port 0 marks the first pass, where there is nothing to probe yet. Later passes run just if
    // nothing accepts on the port chosen before, and pick a new one.
    for (int attempt = 0; attempt < 3 && (port == 0 || !Accepts(port)); ++attempt) {
        // Stops the nginx of a failed try before its configuration file is overwritten for the
        // next.
        nginx.reset();
        port = FreePort();
        dir.Write("nginx.conf", Filled(config, {{"@DIR@", dir.Path().string()},
                                                {"@PORT_A@", std::to_string(a.Port())},
                                                {"@PORT_B@", std::to_string(b.Port())},
                                                {"@PORT@", std::to_string(port)}}));
        nginx = std::make_unique<Child>(std::vector<std::string>{"nginx", "-p", dir.Path().string(), "-e",
                                                                 (dir / "error.log").string(), "-c",
                                                                 (dir / "nginx.conf").string()},
                                        dir / "nginx.out");
        for (int i = 0; i < 200 && !Accepts(port); ++i) std::this_thread::sleep_for(25ms);
    }
    ASSERT_TRUE(Accepts(port)) << ReadFile(dir / "error.log") << ReadFile(dir / "nginx.out");

    // Has its own cookie jar and never logs in, so the session that the other client gets later
    // can't leak into these checks.
    TlsClient stranger(port, dir / "cert.pem");
    const std::string restart = stranger.Get("/ktr/update");
    EXPECT_NE(restart.find("Please restart"), std::string::npos) << "no session: the personal page asks for a restart";
    EXPECT_NE(restart.find("https://127.0.0.1:" + std::to_string(port) + "/ktr/"), std::string::npos)
        << "its link leads to the personal page through the proxy, over TLS";
    EXPECT_NE(stranger.Get("/ktr/update?stocks=ORCL&news=1,").find("ORCL"), std::string::npos)
        << "no session: a query gets its public answer";

    // nginx takes turns; a pair whose two requests met the same instance is tried again.
    TlsClient ticker(port, dir / "cert.pem");
    bool crossed = false;
    for (int attempt = 0; attempt < 6 && !crossed; ++attempt) {
        // Counts are taken per instance before the pair of requests, because the stranger's
        // requests and earlier rounds are in the logs too.
        const int a_logins = Served(a.Log(), "/bin/ktrlogin"), b_pages = Served(b.Log(), "/ktr/update");
        const int b_logins = Served(b.Log(), "/bin/ktrlogin"), a_pages = Served(a.Log(), "/ktr/update");
        ASSERT_EQ(ticker.Get("/bin/ktrlogin?login=ann&passwd=pw").rfind("OK", 0), 0u);
        const std::string page = ticker.Get("/ktr/update");
        ASSERT_NE(page.find("GOOG"), std::string::npos) << "the personal selection, wherever it was served";
        ASSERT_EQ(page.find("Please restart"), std::string::npos);
        // An instance writes a request's log line once it has answered it.
        const int logins = a_logins + b_logins, pages = a_pages + b_pages;
        for (int i = 0; i < 200; ++i) {
            if (Served(a.Log(), "/bin/ktrlogin") + Served(b.Log(), "/bin/ktrlogin") > logins &&
                Served(a.Log(), "/ktr/update") + Served(b.Log(), "/ktr/update") > pages)
                break;
            std::this_thread::sleep_for(10ms);
        }
        // Crossed means that the login count grew at one instance and the page count at the other.
        // If a's logins go from 0 to 1 and b's pages from 1 to 2, it is true; if both requests
        // went to a, b's count stands still and another round follows.
        crossed = (Served(a.Log(), "/bin/ktrlogin") > a_logins && Served(b.Log(), "/ktr/update") > b_pages) ||
                  (Served(b.Log(), "/bin/ktrlogin") > b_logins && Served(a.Log(), "/ktr/update") > a_pages);
    }
    EXPECT_TRUE(crossed) << "a:\n" << ReadFile(a.Log()) << "b:\n" << ReadFile(b.Log());
    const std::vector<std::string> jar = ticker.Cookies();
    // Repeated logins, at either instance, must replace the same cookie rather than add a second
    // one.
    ASSERT_EQ(jar.size(), 1u);
    EXPECT_TRUE(jar[0].starts_with("#HttpOnly_127.0.0.1\tFALSE\t/\tTRUE\t")) << jar[0] << ": HttpOnly and Secure";
    EXPECT_NE(jar[0].find("\tktr_session\t"), std::string::npos) << jar[0];
}

}  // namespace
}  // namespace kestrane::service
