// ticker-service as a process: a taken port or a bad limit is a clear error and exit status,
// under socket activation it serves the socket handed over instead of binding, and it
// fetches feeds from a loopback site as a publisher expects.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrane/service/auth/user_store.h"
#include "kestrane/service/http/socket_activation.h"

#include "support/postgres_server.h"
#include "support/temp_dir.h"

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;

// Runs the ticker-service program as a separate process and judges it from outside, by its exit
// status, standard error, log file and answers over loopback HTTP. Child holds a long-running
// service and gathers its errors through a pipe, while RunService runs a short command through the
// shell and returns what it wrote. A test learns the port from the service's own message or picks
// a free one with Port beforehand, then polls within a time limit, since start-up, reloads and
// refreshes take their own time. Feeds come from small httplib sites on threads of the test. The
// last test calls ActivatedSocket directly.
const std::string ServiceProgram = std::string(KESTRANE_BIN_DIR) + "/ticker-service";

// A child process whose standard error the test reads; killed at the end if still running.
class Child {
public:
    // Forks and runs argv[0], which execvp looks up in PATH when it is a bare name such as
    // systemd-socket-activate. The vector is taken by value because execvp wants pointers to
    // writable strings.
    explicit Child(std::vector<std::string> argv) {
        int pipe_ends[2];
        // Both ends close on exec, so a child started later does not keep a copy. The duplicate
        // made by dup2 lacks that flag and stays open as the program's standard error.
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipe_ends[1], STDERR_FILENO);
            std::vector<char*> args;
            for (std::string& arg : argv) args.push_back(arg.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            // Reached only when execvp failed; 127 is the shell's status for a command not found.
            // _exit skips the exit handlers and output buffers copied from the test process, which
            // would otherwise run or print twice.
            _exit(127);
        }
        // With the write end still open here, the pipe would not reach end of file when the child
        // ends.
        close(pipe_ends[1]);
        stderr_ = pipe_ends[0];
    }
    ~Child() {
        // Once Wait has reaped the child, its process number may belong to another program, so no
        // signal is sent then. Otherwise the blocking waitpid after SIGKILL makes sure no zombie
        // is left.
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stderr_ >= 0) close(stderr_);
    }
    // The exit status once the child has ended, within the bound.
    std::optional<int> Wait(std::chrono::milliseconds bound) {
        for (auto until = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < until;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // A death by signal is reported as 128 plus its number, as shells do: SIGTERM, 15,
                // gives 143, which a test for status 0 can tell from an orderly stop.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    void Terminate() { kill(pid_, SIGTERM); }
    void Signal(int signal) { kill(pid_, signal); }
    // Stops reading the child's standard error: its next writes there fail with EPIPE.
    void CloseErrors() {
        close(stderr_);
        // With -1 here, Errors returns only what it has gathered so far and the destructor does
        // not close the descriptor a second time.
        stderr_ = -1;
    }
    // Reads the standard error until text appears in it, within the bound.
    bool WaitForErrors(const std::string& text, std::chrono::milliseconds bound) {
        for (auto until = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < until;) {
            // Errors returns all text since the start, so a message that came earlier matches at
            // once. This cannot be used to wait for a second copy of the same message.
            if (Errors().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // What the child wrote to its standard error so far.
    std::string Errors() {
        if (stderr_ < 0) return errors_;
        char chunk[4096];
        pollfd ready{stderr_, POLLIN, 0};
        // The timeout of 0 takes what is there without blocking. After the child has ended, poll
        // still reports the pipe as ready, so a read of 0 bytes must leave the loop, or it would
        // spin for ever.
        while (poll(&ready, 1, 0) > 0) {
            ssize_t got = read(stderr_, chunk, sizeof chunk);
            if (got <= 0) break;
            errors_.append(chunk, static_cast<std::size_t>(got));
        }
        return errors_;
    }

private:
    pid_t pid_ = -1;
    int stderr_ = -1;
    std::optional<int> status_;
    std::string errors_;
};

// A loopback socket bound to a free port; listening or not.
struct Port {
    explicit Port(bool listening) {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port in the zeroed address is 0, so the system picks a free one on bind; getsockname
        // then reads it back, in network byte order.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (listening) listen(socket, 4);
        socklen_t length = sizeof address;
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        number = ntohs(address.sin_port);
    }
    ~Port() { close(socket); }
    int socket = -1;
    int number = 0;
};

TEST(ServiceProgram, RefusesToStartWithAClearMessageAndExitStatus) {
    Port taken(true);
    const std::string port = std::to_string(taken.number);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--sample", "--listen", "127.0.0.1", "--port", port}, 3,
         "ticker-service: cannot listen on 127.0.0.1:" + port + ": the port is in use by another program"},
        {{"--sample", "--port", "0", "--max-per-address", "0"}, 2, "ticker-service: --max-per-address is 1 to 100000"},
        {{"--sample", "--port", "0", "--max-connections", "many"}, 2, "ticker-service: --max-connections is 1 to 100000"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {ServiceProgram};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child service(argv);
        // No exit within 20 s gives an empty optional, which equals no status, so a service that
        // starts after all fails here too.
        EXPECT_EQ(service.Wait(20s), c.status) << c.message;
        EXPECT_NE(service.Errors().find(c.message), std::string::npos) << service.Errors();
    }
}

TEST(ServiceProgram, ServesTheSocketHandedOverByActivation) {
    int port = Port(false).number;  // free once closed; the activator binds it at once
    // The activator listens at once but runs the service only when the first connection arrives,
    // in place of itself in the same process. The request below is thus what starts the service,
    // and a signal sent to this child later reaches the service.
    Child activator({"systemd-socket-activate", "-l", "127.0.0.1:" + std::to_string(port), ServiceProgram, "--sample"});
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    std::optional<httplib::Response> answer;
    for (int attempt = 0; attempt < 100 && !answer; ++attempt) {  // at most about 10 s
        if (auto result = client.Get("/ktr/update?news=1,rt")) {
            answer = *result;
        } else {
            std::this_thread::sleep_for(100ms);
        }
    }
    ASSERT_TRUE(answer) << activator.Errors();
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(answer->body.starts_with("\x0E")) << "a content answer";
    std::this_thread::sleep_for(100ms);
    EXPECT_NE(activator.Errors().find("ticker-service: listening on the activated socket, port " +
                                      std::to_string(port)),
              std::string::npos)
        << activator.Errors();
    activator.Terminate();
    EXPECT_TRUE(activator.Wait(10s));
}

// The port a service started with "--port 0" says it listens on; 0 when it did not say.
int ListeningPort(Child& service) {
    const std::string said = "ticker-service: listening on 127.0.0.1:";
    if (!service.WaitForErrors(said, 20s)) return 0;
    std::string errors = service.Errors();
    return std::atoi(errors.c_str() + errors.find(said) + said.size());
}

// Requests answered 200 of count, on one keep-alive connection.
int Answered(int port, int count) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    client.set_keep_alive(true);
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        auto result = client.Get("/lookup.html");
        if (result && result->status == 200) ++answered;
    }
    return answered;
}

TEST(ServiceProgram, ALogThatIsNotReadOrClosedNeverHoldsUpRequests) {
    Child service({ServiceProgram, "--sample", "--listen", "127.0.0.1", "--port", "0"});
    int port = ListeningPort(service);
    ASSERT_NE(port, 0) << service.Errors();
    // Far more log lines than a pipe holds, none of them read.
    constexpr int Requests = 3000;
    // Nothing may call Errors while this runs, since that would empty the pipe and give the log a
    // reader again.
    EXPECT_EQ(Answered(port, Requests), Requests) << "a reader that stops reading holds nothing up";
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process, so the
    // service has to outlive the signal as well as the failed write.
    service.CloseErrors();
    EXPECT_EQ(Answered(port, 200), 200) << "nor a log whose reader has gone";
    EXPECT_FALSE(service.Wait(0ms)) << "the service still runs";
}

std::string ReadFile(const std::filesystem::path& path) {
    // A file that is not there yet gives an empty text, so a loop can call this until the log
    // appears.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// a test sends the signal to reread it.
void WriteFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string SponsorList(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    auto result = client.Get("/sponsor/news.txt");
    return result ? result->body : "(no answer)";
}

TEST(ServiceProgram, HangUpReloadsAndReopensTheLogAndTermStopsWithStatus0) {
    kestrane::testing::TempDir dir;
    const auto config = dir.Path() / "service.conf";
    const auto log = dir.Path() / "requests.log";
    const auto log_link = dir.Path() / "log";
    WriteFile(dir.Path() / "a.txt", "first list\n");
    WriteFile(dir.Path() / "b.txt", "second list\n");
    // The relative paths count from the directory of the configuration file, where a.txt and b.txt
    // lie, and not from the directory the test runs in.
    const std::string settings = "listen = 127.0.0.1\nport = 0\nusers = users.txt\nstate = state\n";
    WriteFile(config, settings + "sponsor = a.txt\n");
    // The log starts on a full disk.
    std::filesystem::create_symlink("/dev/full", log_link);
    Child service({ServiceProgram, "--config", config.string(), "--log", log_link.string()});
    int port = ListeningPort(service);
    ASSERT_NE(port, 0) << service.Errors();
    EXPECT_EQ(SponsorList(port), "first list\n");
    EXPECT_EQ(Answered(port, 50), 50) << "a log on a full disk holds nothing up";

    WriteFile(config, settings + "sponsor = b.txt\n");
    // The service knows the log by the link's name, so pointing the link at a real file moves the
    // log when it is next opened. Until then each write goes to /dev/full and fails for lack of
    // space. Configuration and link must both be in place before the signal, which makes the
    // service read them again.
    std::filesystem::remove(log_link);
    std::filesystem::create_symlink(log, log_link);
    service.Signal(SIGHUP);
    EXPECT_TRUE(service.WaitForErrors("ticker-service: reloaded", 20s)) << service.Errors();
    EXPECT_EQ(SponsorList(port), "second list\n") << "the reloaded configuration applies";
    EXPECT_FALSE(service.Wait(0ms)) << "a hang-up never ends the service";
    std::string written;
    for (auto until = std::chrono::steady_clock::now() + 20s;
         written.find("/sponsor/news.txt 200") == std::string::npos && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
        written = ReadFile(log);
    }
    ASSERT_NE(written.find("/sponsor/news.txt 200"), std::string::npos) << "writing resumed in the reopened log";
    // Each of the 51 requests before the hang-up is either counted as lost on the full
    // disk or, when its line was still waiting at the reopen, in the new file (how
    // many of each depends on the writer's thread; the counting itself is the
    // LineWriter tests').
    int dropped = written.find(" log lines dropped") == std::string::npos ? 0 : std::atoi(written.c_str());
    auto count = [&](const std::string& what) {
        int found = 0;
        for (std::size_t at = written.find(what); at != std::string::npos; at = written.find(what, at + 1)) ++found;
        return found;
    };
    // The number of dropped lines is read by atoi from the very start of the file. One sponsor
    // line is taken off for the request made after the reload. With 50 dropped and one lookup line
    // kept, the file holds that line and the later sponsor line: 50 + (1 + 1 - 1) = 51, for the 50
    // lookups and one sponsor request made before.
    int kept_before = count("/lookup.html 200") + count("/sponsor/news.txt 200") - 1;
    EXPECT_EQ(dropped + kept_before, 51) << written;

    // The sources change on a hang-up too.
    WriteFile(dir.Path() / "news.rss", "<rss><channel><item><title>Reloaded headline</title>"
                                       "<link>https://r.example/1</link></item></channel></rss>");
    WriteFile(config, settings + "sponsor = b.txt\nfeed rt = news.rss\n");
    service.Signal(SIGHUP);
    bool reloaded_feed = false;
    // The word "reloaded" is already among the gathered errors from the first hang-up, so waiting
    // for it again would return at once. The content itself is asked for until the new headline is
    // in it.
    for (auto until = std::chrono::steady_clock::now() + 20s; !reloaded_feed && std::chrono::steady_clock::now() < until;) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(10, 0);
        auto result = client.Get("/ktr/update?news=10,rt");
        reloaded_feed = result && result->body.find("Reloaded headline") != std::string::npos;
        if (!reloaded_feed) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(reloaded_feed) << service.Errors();

    WriteFile(config, "this is not a setting\n");
    service.Signal(SIGHUP);
    EXPECT_TRUE(service.WaitForErrors("the configuration in use stays", 20s)) << service.Errors();
    EXPECT_EQ(SponsorList(port), "second list\n") << "a configuration that does not read changes nothing";

    service.Terminate();
    // Status 0 shows that the service caught SIGTERM and stopped by itself; the signal's default
    // action would give 143.
    EXPECT_EQ(service.Wait(20s), 0) << service.Errors();
}

// The answer to a content request, or nullopt while the service is not up.
std::optional<std::string> Ask(int port, const std::string& query) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    auto result = client.Get(query.c_str());
    if (!result || result->status != 200) return std::nullopt;
    return result->body;
}

TEST(ServiceProgram, FetchesFeedsAsPublishersExpect) {
    std::atomic<int> full = 0, conditional = 0, busy = 0, huge = 0;
    httplib::Server site;
    site.Get("/news.rss", [&](const httplib::Request& request, httplib::Response& response) {
        // The request brings back the ETag sent with the full answer. The 304 has no body, so the
        // service must still have the stories it read before.
        if (request.get_header_value("If-None-Match") == "\"n1\"") {
            ++conditional;
            response.status = 304;
            return;
        }
        ++full;
        response.set_header("ETag", "\"n1\"");
        response.set_content("<rss><channel><item><title>Kept headline</title><link>https://n.example/1</link>"
                             "</item></channel></rss>",
                             "application/rss+xml");
    });
    site.Get("/busy.rss", [&](const httplib::Request&, httplib::Response& response) {
        ++busy;
        response.status = 429;
        response.set_header("Retry-After", "3600");
    });
    // The redirect leads to a JSON feed whose item has the link /j/1, without a host, so the
    // answer must show it with the site's address in front.
    site.Get("/moved", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect("/moved2"); });
    site.Get("/moved2", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": "
                             "[{\"id\": \"1\", \"url\": \"/j/1\", \"title\": \"Moved headline\"}]}",
                             "application/feed+json");
    });
    site.Get("/huge.rss", [&](const httplib::Request&, httplib::Response& response) {
        ++huge;
        response.set_content(std::string(6 * 1024 * 1024, ' '), "application/rss+xml");
    });
    int site_port = site.bind_to_any_port("127.0.0.1");
    ASSERT_GT(site_port, 0);
    std::thread serving([&] { site.listen_after_bind(); });
    const std::string at = "http://127.0.0.1:" + std::to_string(site_port);

    // Lookup finds kestrane::testing before GoogleTest's own ::testing, where TempDir is a
    // function and not a type.
    testing::TempDir dir;
    std::ofstream(dir.Path() / "service.conf") << "refresh = 1\nstate = state\n"
                                                  "feed rt = " << at << "/news.rss\nfeed rw = " << at << "/busy.rss\n"
                                                  "feed rb = " << at << "/moved\nfeed rp = " << at << "/huge.rss\n";
    int port = Port(false).number;
    Child service({ServiceProgram, "--config", (dir.Path() / "service.conf").string(), "--port", std::to_string(port)});

    // Several refreshes: the news feed is asked conditionally each time.
    auto until = std::chrono::steady_clock::now() + 60s;
    while (conditional < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    // When this holds, the news feed has been asked at least four times, once in full and three or
    // more times with a 304, so a single request to busy.rss means that later rounds left it out.
    EXPECT_GE(conditional, 3) << service.Errors();
    EXPECT_EQ(full, 1) << "the feed is fetched whole once, then answered 304";
    EXPECT_EQ(busy, 1) << "a 429 with Retry-After: 3600 is not asked again";
    EXPECT_GE(huge, 3) << "an oversized feed is tried again at the next refresh";
    std::optional<std::string> answer;
    for (auto ask_until = std::chrono::steady_clock::now() + 20s; !answer && std::chrono::steady_clock::now() < ask_until;)
        if (!(answer = Ask(port, "/ktr/update?news=10,rt,rb,rp"))) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(answer) << service.Errors();
    EXPECT_NE(answer->find("Kept headline"), std::string::npos) << "304s keep the stories";
    EXPECT_NE(answer->find("Moved headline"), std::string::npos);
    EXPECT_NE(answer->find(at + "/j/1"), std::string::npos) << "a relative link resolved where the feed was found";
    EXPECT_NE(service.Errors().find("huge.rss: larger than 5 MB"), std::string::npos) << service.Errors();
    EXPECT_NE(service.Errors().find("busy.rss: HTTP status 429"), std::string::npos) << service.Errors();
    // The service ends before the site stops, so no refresh runs into a site that is gone.
    service.Terminate();
    EXPECT_TRUE(service.Wait(10s));
    site.stop();
    serving.join();
}

// The status stays -1 when the command could not be started, and is -1 as well when a signal ended
// it.
struct Ran {
    int status = -1;
    std::string output;
};

// A command of the service's program, its standard output and exit status (the
// arguments are the test's own: plain words and paths without spaces).
// errors: what it writes on its standard error, in place of its output.
Ran RunService(const std::string& args, bool errors = false) {
    Ran ran;
    // The order of the redirections matters: 2>&1 first ties the errors to the pipe, and only then
    // does the output go to /dev/null. The other way round, both would be thrown away.
    FILE* pipe = popen((ServiceProgram + " " + args + (errors ? " 2>&1 >/dev/null" : " 2>/dev/null")).c_str(), "r");
    if (!pipe) return ran;
    char chunk[4096];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) ran.output.append(chunk, got);
    int status = pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// Asks until the answer to the query passes the check, within the bound.
bool AnswerBecomes(int port, const std::string& query, const std::function<bool(const std::string&)>& check,
                   std::chrono::seconds bound) {
    for (auto until = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < until;) {
        // No answer, or a status other than 200, counts as not yet. A check that a headline is
        // gone thus needs a real answer without it, and a service that is merely silent does not
        // pass.
        if (auto answer = Ask(port, query); answer && check(*answer)) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Accounts added by programs running at once are all kept, in every store; the user
// commands list, change and remove them.
TEST(ServiceProgram, UsersAddedAtOnceAreAllKept) {
    kestrane::testing::PostgresServer postgres;
    ASSERT_TRUE(postgres.Started()) << "PostgreSQL (scripts/setup --tests) did not start";
    for (const std::string name : {"users.txt", "users.db", "postgresql"}) {
        SCOPED_TRACE(name);
        kestrane::testing::TempDir dir;
        // The two file names lie in a new directory on each pass, while the third place is a
        // database address shared by the whole test. Such an address may hold characters special
        // to the shell, hence the quotes on the next line.
        const std::string place = name == "postgresql" ? postgres.Uri() : (dir.Path() / name).string();
        const std::string file = "'" + place + "'";  // for the shell
        constexpr int Adders = 8;
        std::vector<std::thread> adders;
        std::atomic<int> failed = 0;
        for (int i = 0; i < Adders; ++i) {
            // The number is captured by value, as the loop changes it while the threads run; the
            // names captured by reference live until after the join.
            adders.emplace_back([&, i] {
                const std::string command = "printf 'pw" + std::to_string(i) + "\\n' | " + ServiceProgram +
                                            " user add " + file + " user" + std::to_string(i) + " 2>/dev/null";
                // The password goes in on standard input. The status of a pipeline is that of its
                // last command, here the service program.
                const int status = std::system(command.c_str());
                failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            });
        }
        for (std::thread& adder : adders) adder.join();
        EXPECT_EQ(failed, 0);
        Ran listed = RunService("user list " + file);
        EXPECT_EQ(listed.status, 0);
        std::string expected;
        // The threads finish in any order, yet the listing is expected from user0 to user7, so it
        // has to come sorted by name. With more than ten adders this string would no longer be in
        // text order, where user10 comes before user2.
        for (int i = 0; i < Adders; ++i) expected += "user" + std::to_string(i) + "\n";
        EXPECT_EQ(listed.output, expected) << "no account lost";

        EXPECT_EQ(std::system(("printf 'new\\n' | " + ServiceProgram + " user passwd " + file + " user3 2>/dev/null").c_str()), 0);
        EXPECT_TRUE(UserStore(place).CheckPassword("user3", "new"));
        EXPECT_NE(std::system(("printf 'x\\n' | " + ServiceProgram + " user passwd " + file + " nobody 2>/dev/null").c_str()), 0)
            << "passwd changes an account there is";
        EXPECT_EQ(RunService("user remove " + file + " user0").status, 0);
        // A second removal finds no such account and ends with 1; a command that is not known ends
        // with 2.
        EXPECT_EQ(RunService("user remove " + file + " user0").status, 1);
        EXPECT_EQ(RunService("user list " + file).output.find("user0"), std::string::npos);
        EXPECT_EQ(RunService("user frobnicate " + file).status, 2);
    }
}

TEST(ServiceProgram, TakesTheReadersOwnFeedsWithoutARestart) {
    httplib::Server site;
    site.Get("/mine.rss", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("<rss><channel><title>Mine</title><item><title>My own headline</title><link>https://m.example/1</link>"
                             "</item></channel></rss>",
                             "application/rss+xml");
    });
    // This page is not a feed but names one in its alternate link. The address atom.xml is
    // relative, so it leads to /blog/atom.xml.
    site.Get("/blog/", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><head><link rel=\"alternate\" type=\"application/atom+xml\" href=\"atom.xml\">"
                             "</head></html>",
                             "text/html");
    });
    site.Get("/blog/atom.xml", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>Blog headline</title>"
                             "<link href=\"post\"/></entry></feed>",
                             "application/atom+xml");
    });
    int site_port = site.bind_to_any_port("127.0.0.1");
    ASSERT_GT(site_port, 0);
    std::thread serving([&] { site.listen_after_bind(); });
    const std::string mine = "http://127.0.0.1:" + std::to_string(site_port) + "/mine.rss";
    const std::string blog = "http://127.0.0.1:" + std::to_string(site_port) + "/blog/";

    // The test's HOME and XDG directories are its own (see tests/support/private-home).
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // The test writes service.conf under this directory and later resets the feeds in it, so it
    // must not go on in the real home of whoever runs it.
    ASSERT_TRUE(config_home && std::string(config_home).find("kestrane.home.") != std::string::npos)
        << "run by ctest, in a private home";
    const std::filesystem::path user_config = std::filesystem::path(config_home) / "kestrane-service/service.conf";
    ASSERT_FALSE(std::filesystem::exists(user_config));
    // A new user's feeds are the default's public ones (shown, never fetched here).
    Ran defaults = RunService("feeds list");
    EXPECT_EQ(defaults.status, 0);
    EXPECT_NE(defaults.output.find("rt https://"), std::string::npos) << defaults.output;
    EXPECT_EQ(defaults.output.find("file://"), std::string::npos) << defaults.output;
    EXPECT_NE(RunService("--print-config").output.find("\nweather upstream = https://"), std::string::npos);

    // Offline, the sample as the user's own configuration: its feeds are local files.
    Ran sample = RunService("--sample --print-config");
    ASSERT_EQ(sample.status, 0);
    std::filesystem::create_directories(user_config.parent_path());
    // Written before the service starts, because the service is given no --config and so reads
    // this file.
    std::ofstream(user_config) << sample.output;

    int port = Port(false).number;
    Child service({ServiceProgram, "--port", std::to_string(port)});
    ASSERT_TRUE(AnswerBecomes(port, "/ktr/update?news=10,rt", [](const std::string&) { return true; }, 20s))
        << service.Errors();

    Ran added = RunService("feeds add rt " + mine);
    EXPECT_EQ(added.status, 0);
    EXPECT_TRUE(std::filesystem::exists(user_config));
    // The query asks for 50 stories and not 10, so that the new headline is not cut off behind
    // those of the sample's feed.
    EXPECT_TRUE(AnswerBecomes(port, "/ktr/update?news=50,rt",
                              [](const std::string& answer) { return answer.find("My own headline") != std::string::npos; },
                              20s))
        << "taken within seconds, without a restart: " << service.Errors();
    Ran listed = RunService("feeds list");
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.output.find("rt " + mine + "\n"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("rw file://"), std::string::npos) << "the feeds there stay: " << listed.output;

    Ran exported = RunService("feeds export");
    EXPECT_EQ(exported.status, 0);
    EXPECT_NE(exported.output.find("xmlUrl=\"" + mine + "\""), std::string::npos) << exported.output;

    EXPECT_EQ(RunService("feeds remove rt " + mine).status, 0);
    EXPECT_TRUE(AnswerBecomes(port, "/ktr/update?news=50,rt",
                              [](const std::string& answer) { return answer.find("My own headline") == std::string::npos; },
                              20s));
    EXPECT_EQ(RunService("feeds remove rt " + mine).status, 1) << "no longer there";

    // The exported list imported again, and a site's address read through its feed.
    testing::TempDir dir;
    std::ofstream(dir.Path() / "feeds.opml") << exported.output;
    EXPECT_EQ(RunService("feeds import " + (dir.Path() / "feeds.opml").string()).status, 0);
    // The page's address is what gets stored, as the printed configuration shows further down; the
    // feed is found through the page.
    EXPECT_EQ(RunService("feeds add rc " + blog).status, 0);
    EXPECT_TRUE(AnswerBecomes(port, "/ktr/update?news=50,rt,rc",
                              [](const std::string& answer) {
                                  return answer.find("My own headline") != std::string::npos &&
                                         answer.find("Blog headline") != std::string::npos;
                              },
                              20s))
        << service.Errors();

    const std::pair<std::string, int> refused[] = {
        {"feeds add xx " + mine, 1}, {"feeds add rt 'javascript:alert(1)'", 1}, {"feeds add rt", 2}, {"feeds", 2},
        {"feeds import /nonexistent.opml", 1}};
    // Status 1 means a value that was refused or a file that could not be read, 2 a command with
    // parts missing. The javascript: address is quoted because parentheses mean something to the
    // shell.
    for (const auto& [command, status] : refused) EXPECT_EQ(RunService(command).status, status) << command;

    // A feed tried now: its title and stories, through the feed a page names, or why not.
    Ran tested = RunService("feeds test " + mine);
    EXPECT_EQ(tested.status, 0);
    EXPECT_EQ(tested.output, "Mine: 1 story\n");
    tested = RunService("feeds test " + blog);
    EXPECT_EQ(tested.status, 0);
    // The Atom feed has no title of its own, only its entry has one, and the address after "from"
    // is the one the page named.
    EXPECT_EQ(tested.output, "(no title): 1 story, from " + blog + "atom.xml\n");
    Ran missing = RunService("feeds test " + blog + "gone.rss", true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("gone.rss: HTTP status 404"), std::string::npos) << missing.output;

    Ran printed = RunService("--print-config --port 1234");
    EXPECT_EQ(printed.status, 0);
    // The option changes the port in what is printed but is not stored: the user's file still says
    // 8421 at the end.
    EXPECT_NE(printed.output.find("port = 1234\n"), std::string::npos) << printed.output;
    EXPECT_NE(printed.output.find("feed rc = " + blog + "\n"), std::string::npos) << printed.output;
    std::ofstream(dir.Path() / "printed.conf") << printed.output;
    EXPECT_EQ(RunService("--config " + (dir.Path() / "printed.conf").string() + " --print-config").output,
              printed.output)
        << "what it prints is a configuration that reads back the same";
    service.Terminate();
    EXPECT_TRUE(service.Wait(10s));

    // Back to the default's feeds (no service runs to fetch them); the rest stays.
    EXPECT_EQ(RunService("feeds reset").status, 0);
    EXPECT_EQ(RunService("feeds list").output, defaults.output);
    EXPECT_NE(ReadFile(user_config).find("port = 8421\n"), std::string::npos) << "the other lines stay";
    site.stop();
    serving.join();
}

TEST(SocketActivation, TakesTheSocketOnlyWhenMeantForThisProcess) {
    struct Case {
        const char* pid;
        const char* fds;
        std::variant<NotActivated, int, ActivationError> expected;
        const char* why;
    };
    const std::string self = std::to_string(getpid());
    const std::string other = std::to_string(getpid() + 1);
    // Variables that name another process, as a child may inherit them, count as no activation and
    // not as an error. Once the number is this process's own, a count other than 1 is an error, so
    // a wrong set-up is not passed over in silence.
    const Case cases[] = {
        {nullptr, nullptr, NotActivated{}, "no variables"},
        {other.c_str(), "1", NotActivated{}, "meant for another process"},
        {"12x", "1", NotActivated{}, "no process number"},
        {self.c_str(), "1", FirstActivatedSocket, "one socket, fd 3"},
        {self.c_str(), "2", ActivationError{}, "several sockets"},
        {self.c_str(), "0", ActivationError{}, "no socket"},
        {self.c_str(), "one", ActivationError{}, "not a count"},
    };
    for (const Case& c : cases) {
        auto found = ActivatedSocket(c.pid, c.fds, getpid());
        // Only the kind of result is compared, so an ActivationError may carry any message.
        EXPECT_EQ(found.index(), c.expected.index()) << c.why;
        if (auto* socket = std::get_if<int>(&found)) {
            EXPECT_EQ(*socket, FirstActivatedSocket) << c.why;
        }
    }
}

}  // namespace
}  // namespace kestrane::service
