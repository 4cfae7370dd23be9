// ticker-service: the content service that the ticker talks to.
//
//   ticker-service [--config FILE | --sample] [--port N] [--listen ADDR] [--log FILE]
//                  [--max-connections N] [--max-per-address N]
//   ticker-service user add FILE USER [SELECTION] | passwd FILE USER | remove FILE USER | list FILE
//       (the password from the terminal, not shown, or a line of stdin; "adduser" is "user add")
//   ticker-service feeds list | add TOPIC URL | remove TOPIC URL | import FILE | export | test URL | reset
//   ticker-service [--config FILE | --sample] --print-config
//
// Without --config it serves the user's own configuration (UserConfigFile) when
// there is one, else the default (real feeds and weather, the sample's quotes); it
// reads the user's file again when it changes, and takes its sources without a
// restart. --sample serves the bundled invented sample, which needs no network.
// Started by socket activation (LISTEN_FDS), it serves the socket handed over
// and binds nothing itself. Logins are signed with the key in the state directory
// (the configuration's "state", else $XDG_STATE_HOME/kestrane-service), made there
// on the first start; instances given the same key serve the same users.
//
// SIGTERM (or SIGINT) stops it gracefully: no new connection, the requests in
// flight answered, then exit status 0. SIGHUP reloads the configuration (the
// sources and what HttpService::Reconfigure takes) and reopens the log file.
#include <pthread.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "kestrane/platform/program_directory.h"
#include "kestrane/platform/program_info.h"
#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/answers/content_query.h"
#include "kestrane/service/auth/user_store.h"
#include "kestrane/service/config_watcher.h"
#include "kestrane/service/http/socket_activation.h"
#include "kestrane/service/http_service.h"
#include "kestrane/service/log_file.h"
#include "kestrane/service/service_config.h"
#include "kestrane/service/sources/content_cache.h"
#include "kestrane/service/sources/on_demand_sources.h"
#include "kestrane/service/sources/url_fetcher.h"
#include "kestrane/service/user_feeds.h"

namespace {

using namespace kestrane::service;

constexpr const char* Usage =
    "usage: ticker-service [--config FILE | --sample] [--port N] [--listen ADDR] [--log FILE]\n"
    "                      [--max-connections N] [--max-per-address N] [--print-config]\n"
    "       ticker-service user add FILE USER [SELECTION] | passwd FILE USER | remove FILE USER | list FILE\n"
    "       ticker-service feeds list | add TOPIC URL | remove TOPIC URL | import FILE [TOPIC] | export\n"
    "                            | test URL | reset\n"
    "  --max-connections: open connections in all (default 1000); --max-per-address:\n"
    "  from one client address (default 128; a trusted proxy is not one, its clients are)\n"
    "  --log: the request log's file (default: standard error), reopened on SIGHUP\n"
    "  user add|passwd|remove|list: the accounts in FILE, an SQLite database (a text file when its\n"
    "  name ends in .txt); the password is read from the terminal without showing it, or from the\n"
    "  input; passwd ends the user's sessions\n"
    "  adduser FILE USER [SELECTION]: the same as user add\n"
    "  SELECTION is a query such as\n"
    "  \"stocks=IBM,MSFT&weather=f,JFK&news=10,rt,rb\" (default: the ticker's first-run choice)\n"
    "  without --config: your own configuration, else the default (real news and weather);\n"
    "  --sample: the bundled invented sample, which needs no network\n"
    "  --print-config: show the configuration in use, a \"key = value\" line each, and exit\n"
    "  feeds: the news feeds of your own configuration, $XDG_CONFIG_HOME/kestrane-service/service.conf;\n"
    "  TOPIC is rt rw rb rp rc rs or re, URL a feed or a site that names its feed, FILE an OPML list\n"
    "  --help: show this text and exit; --version: show the version and exit\n"
    "exit status: 0 stopped, 1 bad configuration, 2 usage, 3 cannot listen (the port in use)\n";

// The exit status when the port is taken or cannot be listened on.
constexpr int ListenFailed = 3;

// A file of the bundled sample directory (beside a build's program, in the data
// directory of an installed one), else of the sources.
std::filesystem::path SampleFile(const char* name) {
    using kestrane::platform::ProgramFile;
    std::filesystem::path bundled = kestrane::platform::CurrentProgramFiles().Path(ProgramFile::ServiceSample) / name;
    std::error_code error;
    if (std::filesystem::exists(bundled, error)) return bundled;
    return std::filesystem::path(KESTRANE_SERVICE_SAMPLE_DIR) / name;
}

// The invented sample, all local files: for offline use and the tests.
std::filesystem::path SampleConfig() { return SampleFile("service.conf"); }

// What a new user gets: real feeds and weather, the sample's quotes.
std::filesystem::path DefaultConfig() { return SampleFile("default.conf"); }

// The user's own configuration when there is one, else the default.
std::filesystem::path ConfigInUse() {
    std::error_code error;
    return std::filesystem::exists(UserConfigFile(), error) ? UserConfigFile() : DefaultConfig();
}

// A password from the terminal, not shown as it is typed, or a line of the input.
std::optional<std::string> ReadPassword(const std::string& prompt) {
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    const bool hidden = terminal && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) std::cerr << prompt << std::flush;
    if (hidden) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string password;
    const bool read = static_cast<bool>(std::getline(std::cin, password));
    if (hidden) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!read) return std::nullopt;
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

// ticker-service user add|passwd|remove|list FILE [USER [SELECTION]]; "adduser FILE
// USER [SELECTION]" is "user add".
int UserCommand(const std::vector<std::string>& args) {
    const std::string command = args.empty() ? std::string() : args[0];
    const std::size_t wanted = command == "list" ? 2 : 3;
    const bool takes_selection = command == "add";
    const bool known = command == "add" || command == "passwd" || command == "remove" || command == "list";
    if (!known || args.size() < wanted || args.size() > wanted + (takes_selection ? 1 : 0)) {
        std::cerr << Usage;
        return 2;
    }
    UserStore users(args[1]);
    if (command == "list") {
        auto listed = users.Users();
        if (auto* error = std::get_if<std::string>(&listed)) {
            std::cerr << "ticker-service: " << *error << "\n";
            return 1;
        }
        for (const std::string& user : std::get<std::vector<std::string>>(listed)) std::cout << user << "\n";
        return 0;
    }
    const std::string& user = args[2];
    if (command == "remove") {
        std::string error = users.RemoveAccount(user);
        if (!error.empty()) {
            std::cerr << "ticker-service: " << user << ": " << error << "\n";
            return 1;
        }
        std::cerr << "account " << user << " removed from " << args[1] << "\n";
        return 0;
    }
    if (command == "passwd" && !users.PasswordSetAt(user)) {
        std::cerr << "ticker-service: " << user << ": " << UserStore::NoSuchAccount << "\n";
        return 1;
    }
    std::optional<ContentSelection> selection;
    if (args.size() == 4) {
        auto parsed = ParseContentSelection(ParseQueryString(args[3]));
        if (auto* error = std::get_if<QueryError>(&parsed)) {
            std::cerr << "ticker-service: selection: " << error->message << "\n";
            return 2;
        }
        selection = std::get<ContentSelection>(parsed);
    }
    std::optional<std::string> password = ReadPassword("Password for " + user + ": ");
    if (!password) {
        std::cerr << "ticker-service: no password given\n";
        return 1;
    }
    std::string error = users.SetAccount(user, *password, selection);
    std::fill(password->begin(), password->end(), '\0');
    if (!error.empty()) {
        std::cerr << "ticker-service: " << error << "\n";
        return 1;
    }
    std::cerr << "account " << user << " saved in " << args[1]
              << (command == "passwd" ? "; its sessions have ended\n" : "\n");
    return 0;
}

// Each connection holds a file descriptor: allow as many as the hard limit lets,
// and no more connections than there are descriptors for (a few kept for files).
void FitOpenFileLimit(ServerLimits& limits) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    constexpr rlim_t Reserved = 64;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < limits.maxConnections + Reserved) {
        limits.maxConnections = limit.rlim_cur > 2 * Reserved ? static_cast<unsigned>(limit.rlim_cur - Reserved) : 64;
        std::cerr << "ticker-service: at most " << limits.maxConnections
                  << " connections, for the open-file limit of " << limit.rlim_cur << "\n";
    }
}

// A whole number within [low, high], or nullopt.
std::optional<unsigned> ParseCount(const std::string& text, unsigned low, unsigned high) {
    try {
        std::size_t used = 0;
        long value = std::stol(text, &used);
        if (used == text.size() && value >= static_cast<long>(low) && value <= static_cast<long>(high)) {
            return static_cast<unsigned>(value);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Takes the activated socket or binds, and says where it listens or why it cannot.
std::optional<int> Listen(HttpService& service, const ServiceConfig& config) {
    auto activated = TakeActivatedSocket();
    if (auto* error = std::get_if<ActivationError>(&activated)) {
        std::cerr << "ticker-service: " << error->message << "\n";
        return std::nullopt;
    }
    std::optional<int> bound;
    std::string where = config.listen + ":" + std::to_string(config.port);
    if (auto* socket = std::get_if<int>(&activated)) {
        where = "the activated socket";
        bound = service.Adopt(*socket);
    } else {
        bound = service.Bind(config.listen, config.port);
    }
    if (!bound) {
        std::cerr << "ticker-service: cannot listen on " << where << ": " << service.BindError() << "\n";
    } else if (std::holds_alternative<int>(activated)) {
        std::cerr << "ticker-service: listening on the activated socket, port " << *bound << std::endl;
    } else {
        std::cerr << "ticker-service: listening on " << config.listen << ":" << *bound << std::endl;
    }
    return bound;
}

// The signals that stop or reload the service, taken by one thread with sigwait;
// blocked in every other thread, which inherit the mask from the first.
sigset_t ControlSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
    return signals;
}

// What the strip says of the quotes; nothing when all of it is the invented sample.
std::string QuotesNotice(const ServiceConfig& config, bool sample) {
    return sample ? std::string() : SampleQuotesNotice(config, SampleFile("quotes.csv"));
}

// Reads the configuration again, after SIGHUP or a change of the file: the sources,
// the trusted proxies, the sponsor list and the update files change at once; one
// that does not read leaves the one in use.
void ReadAgain(const std::filesystem::path& config_file, bool sample, HttpService& service, ContentCache& cache,
               ContentRefresher& refresher) {
    auto loaded = LoadServiceConfig(config_file);
    if (auto* failed = std::get_if<ConfigError>(&loaded)) {
        std::cerr << "ticker-service: reload: " << failed->message << "; the configuration in use stays" << std::endl;
        return;
    }
    const ServiceConfig& config = std::get<ServiceConfig>(loaded);
    service.Reconfigure(config);
    cache.UseSources(config.sources);
    cache.UseQuotesNotice(QuotesNotice(config, sample));
    refresher.RefreshNow();
    std::cerr << "ticker-service: reloaded " << config_file.string()
              << " (listen, port, users, state and upstreams take a restart)" << std::endl;
}

// Until SIGTERM or SIGINT, which stop the service; SIGHUP reopens the log file, then
// reads the configuration again.
void AnswerSignals(LogFile* log, const std::function<void()>& read_again, HttpService& service) {
    const sigset_t signals = ControlSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        if (signal != SIGHUP) break;
        std::string error;
        if (log && !log->Reopen(error)) std::cerr << "ticker-service: " << error << "\n";
        read_again();
    }
    service.Stop();
}

int Serve(const std::vector<std::string>& args) {
    const sigset_t signals = ControlSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A log reader that has gone makes a failed write, which the log counts, not the end.
    std::signal(SIGPIPE, SIG_IGN);
    std::filesystem::path config_file;
    std::optional<int> port;
    std::optional<std::string> listen;
    std::filesystem::path log_file;
    ServerLimits limits;
    bool print_config = false;
    bool sample = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        bool has_value = i + 1 < args.size();
        if (args[i] == "--print-config") {
            print_config = true;
        } else if (args[i] == "--sample") {
            config_file = SampleConfig();
            sample = true;
        } else if (args[i] == "--config" && has_value) {
            config_file = args[++i];
            sample = false;
        } else if (args[i] == "--port" && has_value) {
            try {
                port = std::stoi(args[++i]);
            } catch (const std::exception&) {
                port = -1;
            }
            if (*port < 0 || *port > 65535) {
                std::cerr << "ticker-service: the port is 0 to 65535\n";
                return 2;
            }
        } else if (args[i] == "--listen" && has_value) {
            listen = args[++i];
        } else if (args[i] == "--log" && has_value) {
            log_file = args[++i];
        } else if ((args[i] == "--max-connections" || args[i] == "--max-per-address") && has_value) {
            std::optional<unsigned> count = ParseCount(args[i + 1], 1, 100000);
            if (!count) {
                std::cerr << "ticker-service: " << args[i] << " is 1 to 100000\n";
                return 2;
            }
            (args[i] == "--max-connections" ? limits.maxConnections : limits.maxPerAddress) = *count;
            ++i;
        } else {
            std::cerr << Usage;
            return 2;
        }
    }
    const bool users_own = config_file.empty();
    if (users_own) config_file = ConfigInUse();
    auto loaded = LoadServiceConfig(config_file);
    if (auto* error = std::get_if<ConfigError>(&loaded)) {
        std::cerr << "ticker-service: " << error->message << "\n";
        return 1;
    }
    ServiceConfig config = std::get<ServiceConfig>(loaded);
    std::unique_ptr<LogFile> log;
    if (!log_file.empty()) {
        std::string error;
        log = LogFile::Open(log_file, error);
        if (!log) {
            std::cerr << "ticker-service: " << error << "\n";
            return 1;
        }
    }
    if (port) config.port = *port;
    if (listen) config.listen = *listen;
    if (print_config) {
        std::cout << PrintServiceConfig(config);
        return 0;
    }

    const std::filesystem::path state = config.state.empty() ? DefaultStateDirectory() : config.state;
    auto key = LoadOrCreateSessionKey(state);
    if (auto* error = std::get_if<KeyError>(&key)) {
        std::cerr << "ticker-service: session key: " << error->message << "\n";
        return 1;
    }
    SessionCookies cookies(std::get<SessionKey>(std::move(key)));
    UserStore users(config.users);
    LoginLimiter limiter;
    LoginPool logins(users, limiter);
    // Declared before the cache, so that it outlives the on-demand sources it holds.
    std::unique_ptr<RedisClient> shared = config.cache.empty() ? nullptr : std::make_unique<RedisClient>(config.cache);
    ContentCache cache(config.sources, config.fetchTimeout, PrepareHeadlines);
    if (config.quoteUpstream || config.weatherUpstream)
        cache.UseOnDemand(std::make_shared<OnDemandSources>(config.quoteUpstream, config.weatherUpstream,
                                                            config.answerWait, &std::cerr, shared.get()));
    cache.UseQuotesNotice(QuotesNotice(config, sample));
    cache.Refresh();
    for (const SourceStatus& status : cache.Status()) {
        if (!status.lastError.empty()) std::cerr << "ticker-service: " << WithoutCredentials(status.url) << ": " << status.lastError << "\n";
    }
    ContentRefresher refresher(cache, config.refresh);
    FitOpenFileLimit(limits);
    HttpService service(config, cache, users, cookies, logins, log ? log->Stream() : std::cerr, limits);
    std::optional<int> bound = Listen(service, config);
    if (!bound) return ListenFailed;
    std::mutex reading;
    auto read_again = [&] {
        std::lock_guard lock(reading);
        ReadAgain(users_own ? ConfigInUse() : config_file, sample, service, cache, refresher);
    };
    // Without --config the user's own file may come, change or go while the service
    // runs (the feeds commands and Preferences write it); a file named with --config
    // is read again on SIGHUP, when its writer says it is complete.
    std::optional<ConfigWatcher> watcher;
    if (users_own) watcher.emplace(UserConfigFile(), std::chrono::seconds(1), read_again);
    std::thread answering([&] { AnswerSignals(log.get(), read_again, service); });
    bool served = service.Run();
    pthread_kill(answering.native_handle(), SIGTERM);  // ends it, when Run ended on its own
    answering.join();
    return served ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = kestrane::platform::AnswerInformationRequest(argc, argv, "ticker-service", Usage))
        return *answered;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "adduser") {
        std::vector<std::string> rest{"add"};
        rest.insert(rest.end(), args.begin() + 1, args.end());
        return UserCommand(rest);
    }
    if (!args.empty() && args[0] == "user") return UserCommand({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "feeds")
        return RunFeedsCommand({args.begin() + 1, args.end()}, DefaultConfig(), std::cout, std::cerr);
    return Serve(args);
}
