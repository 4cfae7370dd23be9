// The ticker test harness: private X server, processes and window look-ups.
#include "ticker_harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>


#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

// Starts the processes a ticker test needs and looks at what they show on an X display. Spawn is
// the base of every child started here: the X server, the service, helpers, the ticker and the
// commands XLook::Run waits for. The PrivateXServer has to come first, because it puts its display
// name into this process's environment, from which later children and XLook's own connection take
// it. A test's files lie next to its hive, and the ticker learns of hive, home and proxy through
// environment variables. TickerProcesses later finds tickers again in /proc by their DISPLAY and
// TICKER_REGISTRY.
extern char** environ;

namespace kestrane::testing {
namespace {

// Returns the child's id, or -1 if it could not be started. The program is looked up in PATH
// unless its name holds a slash, and without `actions` the child simply inherits the open
// descriptors. Whoever calls this has to reap the child.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& extraEnvironment, posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not grow or change from here until the
    // spawn; the same holds for envp and env below.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        bool overridden = false;
        for (const std::string& extra : extraEnvironment) {
            // Compares the name together with its '=', so that "HOME=/tmp/a" (5 characters
            // compared) replaces HOME but leaves HOMEPAGE alone. Each extra entry must therefore
            // contain an '='.
            if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) overridden = true;
        }
        if (!overridden) env.push_back(entry);
    }
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

void KillAndReap(pid_t pid) {
    // An id of -1 from a failed Spawn must not reach kill(), which would take it as every process
    // it may signal, and 0 as the caller's own group.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

// Xvfb chooses a free display number itself and writes it, with a newline, to the pipe named by
// -displayfd once it takes connections; test programs running side by side thus get different
// displays. On failure display_ and DISPLAY stay as they were.
PrivateXServer::PrivateXServer(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_ = Spawn("Xvfb", {"-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp", "-screen", "0", screen},
                 {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy of the write end closed, a server that dies early ends the pipe, and the read
    // below returns 0 at once instead of the poll waiting out its 10 seconds.
    close(fds[1]);
    std::string number;
    pollfd descriptor{fds[0], POLLIN, 0};
    // Reads byte by byte up to the newline: "99\n" becomes display ":99".
    while (pid_ > 0 && poll(&descriptor, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

PrivateXServer::~PrivateXServer() {
    if (pid_ > 0) {
        // SIGTERM rather than SIGKILL lets the server remove its lock file and socket, which would
        // otherwise keep the display number taken.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

LocalService::LocalService(const std::filesystem::path& logFile, const std::filesystem::path& config) {
    // Its log goes to a file: a pipe nobody reads would stop it once full.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC matters: the port is read from this file below, and a line left by an earlier run
    // would give a wrong one.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> arguments = {"--listen", "127.0.0.1", "--port", "0"};
    if (config.empty()) arguments.push_back("--sample");
    else arguments.insert(arguments.end(), {"--config", config.string()});
    pid_ = Spawn(std::string(KESTRANE_BIN_DIR) + "/ticker-service", arguments, {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    const std::string marker = "listening on 127.0.0.1:";
    // Port 0 leaves the choice of port to the system, so the real one is taken from the log, which
    // is read afresh every 50 ms for about 10 seconds at most. After that port_ stays 0.
    for (int i = 0; pid_ > 0 && port_ == 0 && i < 200; ++i) {
        std::this_thread::sleep_for(50ms);
        std::ifstream log(logFile);
        std::string line;
        while (std::getline(log, line)) {
            if (const size_t at = line.find(marker); at != std::string::npos) {
                port_ = std::atoi(line.c_str() + at + marker.size());
            }
        }
    }
}

LocalService::~LocalService() { KillAndReap(pid_); }

// By the name "localhost", which the test tickers reach past their proxy.
std::string LocalService::DataUrl() const { return "http://localhost:" + std::to_string(port_) + "/ktr/update"; }

// Runs with the test's own environment and output. It need not end by itself, since the destructor
// kills it.
Helper::Helper(const std::string& program, const std::vector<std::string>& arguments)
    : pid_(Spawn(program, arguments, {})) {}

Helper::~Helper() { KillAndReap(pid_); }

// Binds a loopback port but does not listen on it: connections are refused at once, and while the
// socket is open no other process can be given the port. The zero port in the address lets the
// system choose, so getsockname has to tell which it became.
RefusingPort::RefusingPort() {
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (socket_ >= 0) close(socket_);
}

std::string RefusingPort::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// A hive at /tmp/t/registry.sqlite gives /tmp/t/program, so tests with hives in different
// directories share neither program nor cache files.
std::filesystem::path TickerProcess::ProgramDirectory(const std::filesystem::path& hive) {
    return hive.parent_path() / "program";
}

std::filesystem::path TickerProcess::TickerLog(const std::filesystem::path& hive) {
    return hive.parent_path() / "ticker-stderr.log";
}

// The program keeps its cache files beside itself, so each test's ticker runs from a
// directory of its own (next to its hive) rather than from the shared build directory,
// with its HTTP helper beside it.
static std::filesystem::path InstallProgram(const std::filesystem::path& hive) {
    namespace fs = std::filesystem;
    const fs::path dir = TickerProcess::ProgramDirectory(hive);
    std::error_code error;
    fs::create_directories(dir, error);
    for (const char* name : {"ticker-http", "ticker"}) {
        const fs::path file = dir / name;
        // A later ticker on the same hive finds the program already here and runs beside the files
        // the first one left.
        if (fs::exists(file)) continue;
        // A hard link keeps /proc/PID/exe inside this directory, where a symbolic link would
        // resolve to the build directory. It cannot cross file systems, hence the copy as the
        // second way.
        fs::create_hard_link(fs::path(KESTRANE_BIN_DIR) / name, file, error);
        if (error) fs::copy_file(fs::path(KESTRANE_BIN_DIR) / name, file, error);
    }
    return dir / "ticker";
}

// The read-only folder is made with a mount in a separate mount namespace, which an ordinary user
// may not create.
bool TickerProcess::CanMountReadOnly() { return geteuid() == 0; }

// Builds the command line from the inside out: the ticker and its arguments, then `unshare` if
// file rights or a read-only folder are asked for, then the launcher around it all. pid_ is the
// outermost program's, so it becomes the ticker's only if each wrapper replaces itself by exec.
TickerProcess::TickerProcess(const std::filesystem::path& hive, const std::filesystem::path& runtimeDir,
                             const std::vector<std::string>& arguments, bool boundByFileRights,
                             bool readOnlyProgramFolder, const std::vector<std::string>& launcher,
                             const std::string& programFile) {
    const std::filesystem::path home = hive.parent_path() / "home";
    std::error_code ignored;
    std::filesystem::create_directories(home, ignored);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, TickerLog(hive).c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::string program = (InstallProgram(hive).parent_path() / programFile).string();
    std::vector<std::string> argv = arguments;
    // Root passes over file modes. In a new user namespace without an id mapping the program has
    // no such power after exec, so the modes count again; for any other user they count anyway.
    // This case goes before the read-only folder if both are asked for.
    if (boundByFileRights && geteuid() == 0) {
        argv.insert(argv.begin(), {"--user", program});
        program = "unshare";
    } else if (readOnlyProgramFolder) {
        // The same process becomes the ticker (exec), so pid_ stays its id.
        const std::string folder = ProgramDirectory(hive).string();
        // The folder is first bound onto itself because only a mount point can be remounted
        // read-only, and private propagation keeps that from the rest of the system. For `sh -c`
        // the first argument after the script is $0, here the folder, and "$@" are the ticker's
        // arguments.
        argv.insert(argv.begin(), {"--mount", "--propagation", "private", "sh", "-c",
                                   "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" && "
                                   "exec \"$0/ticker\" \"$@\"",
                                   folder});
        program = "unshare";
    }
    if (!launcher.empty()) {
        // The program goes in first, so that the launcher's arguments land before it: launcher
        // {"nice", "-n", "19"} gives `nice -n 19 PROGRAM ARGUMENTS`.
        argv.insert(argv.begin(), program);
        argv.insert(argv.begin(), launcher.begin() + 1, launcher.end());
        program = launcher.front();
    }
    // Whatever the ticker asks of a host that is built into it (the program-update
    // check, say) goes to a proxy that refuses; only "localhost" is reached directly.
    static const RefusingPort proxy;
    const std::string refusingProxy = proxy.Url("");
    // DISPLAY is not set here but inherited from the test. The home and XDG directories keep the
    // ticker off the user's own files, and the proxy variables come in both spellings because
    // programs differ in which they read.
    pid_ = Spawn(program, argv,
                 {"TICKER_REGISTRY=" + hive.string(), "XDG_RUNTIME_DIR=" + runtimeDir.string(),
                  "QT_QPA_PLATFORM=xcb", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                  "XDG_CACHE_HOME=" + (home / ".cache").string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
                  "XDG_STATE_HOME=" + (home / ".local/state").string(), "http_proxy=" + refusingProxy,
                  "HTTP_PROXY=" + refusingProxy, "https_proxy=" + refusingProxy, "HTTPS_PROXY=" + refusingProxy,
                  "no_proxy=localhost", "NO_PROXY=localhost"},
                 &actions);
    posix_spawn_file_actions_destroy(&actions);
}

TickerProcess::~TickerProcess() {
    // Once reaped, the id may belong to a new process, which must not be killed.
    if (!reaped_) KillAndReap(pid_);
}

// Polls, since waitpid has no time limit of its own. The first call that sees the end reaps the
// process and keeps its exit code; later calls answer from reaped_.
bool TickerProcess::WaitExit(std::chrono::milliseconds wait) {
    if (reaped_) return true;
    // At least one look, so that a wait of 0 asks whether it has ended.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            // An end by signal is reported as a shell does it: SIGKILL (9) gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// If the process has ended, asking also reaps it and stores its exit code.
bool TickerProcess::Running() { return !WaitExit(0ms); }

// Connects to the display named by DISPLAY at this moment, so a PrivateXServer must be up before.
XLook::XLook() : display_(XOpenDisplay(nullptr)), messages_(platform::InstanceMessages::Open()) {}

XLook::~XLook() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<WindowInfo> XLook::Info(platform::XWindowId window) {
    auto* display = static_cast<Display*>(display_);
    Window root = 0, parent = 0, child = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame; this gives the one on the screen.
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    return WindowInfo{window, parent, x, y, attributes.width, attributes.height};
}

// The rectangle must lie within the window and on the screen, or the server answers with an error.
// Pixel (x, y) is at index y * width + x of the result, which is empty if there is no image.
std::vector<uint32_t> XLook::Capture(platform::XWindowId window, int width, int height) {
    auto* display = static_cast<Display*>(display_);
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        // Only the 24 colour bits are kept, so a differing top byte cannot make equal colours
        // unequal: 0xFF102030 becomes 0x102030.
        for (int x = 0; x < width; ++x) pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu);
    }
    XDestroyImage(image);
    return pixels;
}
platform::XWindowId XLook::Root() const { return DefaultRootWindow(static_cast<Display*>(display_)); }

void XLook::Cover(int x, int y, int width, int height, std::chrono::milliseconds time) {
    auto* display = static_cast<Display*>(display_);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the cover. The server paints its background
    // itself, so no drawing is needed.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    const Window cover = XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), 0,
                                       CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    // Without this the requests could wait in Xlib's buffer during the sleep, and nothing would be
    // covered.
    XSync(display, False);
    std::this_thread::sleep_for(time);
    // Taking the cover away makes the server send expose events to the windows that were under it.
    XDestroyWindow(display, cover);
    XSync(display, False);
}

// Searches the window tree breadth first, so the match nearest the root wins. Upper and lower case
// count as equal in the class name.
std::optional<WindowInfo> XLook::FindClass(const std::string& className) {
    auto* display = static_cast<Display*>(display_);
    std::deque<Window> pending{DefaultRootWindow(display)};
    // The server's saver window is not among the root's children; look in it too.
    if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
        XWindowAttributes attributes;
        if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) && info->state == ScreenSaverOn &&
            XGetWindowAttributes(display, info->window, &attributes)) {
            pending.push_back(info->window);
        }
        XFree(info);
    }
    while (!pending.empty()) {
        Window window = pending.front();
        pending.pop_front();
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            // Compared before the strings are freed, as hint.res_class is gone afterwards.
            bool same = hint.res_class && strcasecmp(hint.res_class, className.c_str()) == 0;
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            if (same) return Info(window);
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
            pending.insert(pending.end(), children, children + count);
            XFree(children);
        }
    }
    return std::nullopt;
}

// Looks at least once, even with a wait of 0, and then every 50 ms.
std::optional<WindowInfo> XLook::WaitForClass(const std::string& className, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    do {
        if (auto found = FindClass(className)) return found;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool XLook::WaitForNoClass(const std::string& className, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    do {
        if (!FindClass(className)) return true;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Nothing here destroys the window: it lasts until the destructor closes the connection, with
// which the server removes it.
platform::XWindowId XLook::CreateForeignWindow(const std::string& className) {
    auto* display = static_cast<Display*>(display_);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 40, 0, 0, 0);
    std::string instance = "foreign";
    XClassHint hint{instance.data(), const_cast<char*>(className.c_str())};
    // Set before mapping, so that whoever sees the window appear can already read its class.
    XSetClassHint(display, window, &hint);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// PF_FORKNOEXEC in the flags of /proc/PID/stat (field 9): the process was forked
// and has not run a program of its own yet. A ticker starting its helper leaves such
// a child for a while, which still shows the ticker's program file; at the idle
// priority on a busy machine that while can be long.
namespace {
bool ForkedWithoutExec(const std::filesystem::path& process) {
    constexpr unsigned long ForkNoExec = 0x40;
    std::ifstream stat(process / "stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the program's name in parentheses and may itself hold spaces or a ')',
    // so counting starts after the last one. A process that is gone gives an empty line and false.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(line.substr(close + 1));
    std::string skipped;
    // Skips fields 3 to 8. In "412 (ticker) S 1 412 412 0 -1 4194368" that is "S" to "-1"; the
    // flags 4194368 are 0x400040, which contains 0x40, so the result is true.
    for (int field = 3; field < 9; ++field) fields >> skipped;
    unsigned long flags = 0;
    return fields >> flags && (flags & ForkNoExec) != 0;
}
}  // namespace

// Finds tickers whoever started them, also those that another ticker launched with its own
// environment. The hive must be spelled as it was in TICKER_REGISTRY, since the text is compared.
std::vector<pid_t> TickerProcesses(const std::string& display, const std::filesystem::path& hive) {
    namespace fs = std::filesystem;
    const std::string wantedDisplay = "DISPLAY=" + display;
    const std::string wantedHive = "TICKER_REGISTRY=" + hive.string();
    std::vector<pid_t> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code gone;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", gone);
        if (gone || exe.filename() != "ticker") continue;  // a zombie has no program file any more
        if (ForkedWithoutExec(entry.path())) continue;       // a ticker's child on its way to another program
        std::ifstream environment(entry.path() / "environ", std::ios::binary);
        bool onDisplay = false, onHive = false;
        // Variables in environ are separated by NUL. Comparing them whole keeps display ":1" from
        // matching ":10".
        for (std::string variable; std::getline(environment, variable, '\0');) {
            onDisplay = onDisplay || variable == wantedDisplay;
            onHive = onHive || variable == wantedHive;
        }
        if (onDisplay && onHive) found.push_back(pid_t(std::stol(pid)));
    }
    return found;
}

// Looks again after each round of kills, because a ticker may have started another in between;
// true means that a look found none. With a wait of 0 it looks once and kills nothing. Reaping is
// left to the parent.
bool EndTickerProcesses(const std::string& display, const std::filesystem::path& hive,
                        std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const std::vector<pid_t> left = TickerProcesses(display, hive);
        if (left.empty()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        for (pid_t pid : left) kill(pid, SIGKILL);
        std::this_thread::sleep_for(50ms);
    }
}

// Waits without a time limit and returns the exit code, or -1 if the program did not start or was
// ended by a signal. argv must hold at least the program's name.
int XLook::Run(const std::vector<std::string>& argv) {
    pid_t pid = Spawn(argv.front(), {argv.begin() + 1, argv.end()}, {});
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace kestrane::testing
