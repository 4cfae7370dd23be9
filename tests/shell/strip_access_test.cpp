// The ticker as a screen reader meets it: the real program on a private X server
// with the local service, on a session bus of its own (the test runs under
// dbus-run-session) where at-spi2-core's bus launcher and registry are started on
// demand. The accessibility tree is read and driven through libatspi (pyatspi, by
// atspi_probe.py); the strip's pixels are read back from the X server.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>
#include <thread>

#include "kestrane/linkout/browser_command.h"
#include "kestrane/platform/desktop_motion.h"
#include "kestrane/settings/settings_context.h"
#include "ticker_harness.h"

namespace kestrane::testing {
namespace {

using settings::SettingId;

constexpr auto StartWait = 15s;

struct Node {
    int depth = 0;
    std::string role, name, description, states;
    // Both sides are wrapped in commas so that only a whole state matches: "focusable,showing"
    // becomes ",focusable,showing,", which holds ",showing," but not ",focus,".
    bool Has(const std::string& state) const { return ("," + states + ",").find("," + state + ",") != std::string::npos; }
};

// Runs a command, its standard output returned; the exit status in *status.
std::string Output(const std::string& command, int* status = nullptr) {
    // When the command cannot be started the result is empty and *status is left alone, so a
    // caller sets it beforehand.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    // Read to the end before pclose, or a child with much to say could block on a full pipe.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int result = pclose(pipe);
    // A command ended by a signal has no exit status and gives -1.
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return out;
}

// Ends in a space so that callers can append the subcommand directly.
std::string Probe() { return "/usr/bin/python3 " KESTRANE_TESTS_DIR "/shell/atspi_probe.py "; }

// Makes one shell word of any text, as headlines may hold apostrophes. Inside single quotes a
// quote has to close, be escaped and reopen: it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class StripAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS")) << "runs under dbus-run-session";
        // Set in the test's own environment, which the ticker inherits; Qt then exposes its tree
        // without a screen reader having announced itself.
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        ASSERT_TRUE(server_.Ready()) << "Xvfb did not start";
        ASSERT_TRUE(service_.Ready()) << "ticker-service did not start";
        look_ = std::make_unique<XLook>();
        std::filesystem::create_directories(Runtime());
        std::filesystem::permissions(Runtime(), std::filesystem::perms::owner_all);
        settings::SettingsContext s = settings::OpenSettings(Hive());
        s.store.WriteText(settings::names::DataServer, service_.DataUrl());
        s.store.WriteText(settings::names::LoginServer, refusing_.Url("/bin/ktrlogin?login="));
        // The docked tests write 0 over this before they call Start.
        s.store.WriteSetting(SettingId::DockInTaskbar, 1);
        s.store.WriteSetting(SettingId::StockQuotes, 1);
        s.store.WriteSetting(SettingId::UsHeadlines, 1);
        s.store.WriteSetting(SettingId::Weather, 0);
        s.store.WriteSetting(SettingId::TickerSpeed, 2);
        // The pointer positions in the tests depend on this placement: 300,315 has to lie on the
        // strip and 900,700 off it.
        s.store.WritePlacement(100, 300, 700, 330, {1024, 768});
        const std::filesystem::path browser = dir_.Path() / "browser.sh";
        // Appends each argument on a line of its own, so one link opened with one argument leaves
        // exactly one line. The temporary stream is closed at the end of the statement, before the
        // script can be run.
        std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << Recorded() << "\n";
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
        s.hive->SetValue(linkout::HttpCommandKey, "",
                         platform::HiveValue::Sz(browser.string(), browser.string().size() + 1));
    }
    void TearDown() override { EXPECT_TRUE(EndTickerProcesses(server_.Display(), Hive(), 5s)); }

    // strip_ is a snapshot of the window as first found; TextArea and the click positions use its
    // size and place from then on.
    void Start() {
        ticker_ = std::make_unique<TickerProcess>(Hive(), Runtime(), std::vector<std::string>{"R"});
        ASSERT_TRUE(ticker_->Started());
        strip_ = look_->WaitForClass("Ticker", StartWait);
        ASSERT_TRUE(strip_);
    }

    // Each line of the probe is one node: depth, role, name, description and states, parted by
    // tabs. A probe that fails prints no lines and gives an empty tree, so a polling caller simply
    // tries again.
    std::vector<Node> Tree() {
        std::vector<Node> nodes;
        std::istringstream lines(Output(Probe() + "tree kestrane-ticker"));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string part; std::getline(fields, part, '\t');) f.push_back(part);
            // getline yields no last field when the line ends in a tab, so a node without states
            // splits into 4 parts; padding to 5 keeps f[4] valid and empty.
            f.resize(5);
            nodes.push_back({std::atoi(f[0].c_str()), f[1], f[2], f[3], f[4]});
        }
        return nodes;
    }
    // Polls the tree until `ready` holds, at most `wait`.
    std::vector<Node> TreeWhen(const std::function<bool(const std::vector<Node>&)>& ready,
                               std::chrono::milliseconds wait = 20s) {
        // The last tree read is returned whether or not `ready` held, so callers have to test the
        // result again. The deadline is checked between probe runs, and a slow run can overshoot
        // it.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::vector<Node> nodes = Tree();
        while (!ready(nodes) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(200ms);
            nodes = Tree();
        }
        return nodes;
    }
    // Keeps the tree's order, which front(), back() and the comparisons of name lists depend on.
    static std::vector<Node> Role(const std::vector<Node>& nodes, const std::string& role) {
        std::vector<Node> found;
        for (const Node& n : nodes) {
            if (n.role == role) found.push_back(n);
        }
        return found;
    }
    static bool HasLinks(const std::vector<Node>& nodes) { return !Role(nodes, "link").empty(); }
    int Act(const std::string& name, const std::string& action) {
        // Stays -1 if the probe could not be started; the tests take 0 as the action having been
        // done.
        int status = -1;
        Output(Probe() + "act kestrane-ticker " + Quoted(name) + " " + Quoted(action), &status);
        return status;
    }
    // The object events of the ticker over `seconds`, by type; after acting on
    // `name` when one is given.
    std::map<std::string, int> Events(double seconds, const std::string& name = "", const std::string& action = "") {
        std::string command = Probe() + "events kestrane-ticker " + std::to_string(seconds);
        if (!name.empty()) command += " " + Quoted(name) + " " + Quoted(action);
        std::map<std::string, int> counts;
        std::istringstream lines(Output(command));
        // A line is a type, a tab and a count: "object:children-changed:add", tab, "3" gives 3
        // under that type. Types that did not occur have no entry.
        for (std::string type, n; std::getline(lines, type, '\t') && std::getline(lines, n);) counts[type] = std::stoi(n);
        return counts;
    }
    // Right-clicks the strip and waits for the menu's items in the tree.
    std::vector<Node> OpenMenu() {
        // The click lands on the strip only where SetUp placed it; the app bar test works out its
        // own position.
        XLook::Run({"xdotool", "mousemove", "300", "315", "click", "3"});
        return TreeWhen([](const std::vector<Node>& nodes) { return !Role(nodes, "menu item").empty(); });
    }
    std::string Recorded() const { return (dir_.Path() / "browser.out").string(); }
    // Until the browser script has run there is no file, and that reads as an empty string.
    std::string RecordedUrls() const {
        std::ifstream in(Recorded());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The record is appended to and not cleared, so this waits only for the first URL of a test;
    // after that it returns at once with all recorded so far.
    std::string WaitForUrl(std::chrono::milliseconds wait = 10s) const {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (RecordedUrls().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        return RecordedUrls();
    }
    // Leaves out the rightmost 80 pixels, so a change there does not count as the text moving.
    std::vector<uint32_t> TextArea() { return look_->Capture(strip_->id, strip_->width - 80, strip_->height); }
    // Whether the text area changes within `wait`.
    bool Moves(std::chrono::milliseconds wait) {
        // Each later capture is compared with this first one, not with the one before it. True
        // comes back at the first difference, while false takes the whole `wait`.
        const std::vector<uint32_t> first = TextArea();
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            if (TextArea() != first) return true;
        }
        return false;
    }

    // Each item stands whole for a few seconds, then the next: no sliding.
    void ExpectSteps(bool inTheTree = true) {
        if (inTheTree) {
            TreeWhen(HasLinks);
        } else {
            // The text's arrival and the status line change the pixels, then an item stands.
            const auto deadline = std::chrono::steady_clock::now() + 15s;
            // Ends at the first full second without a change, or at the deadline.
            while (Moves(1s) && std::chrono::steady_clock::now() < deadline) {
            }
        }
        // Moves returns soon after the change, so the still second that follows falls within the
        // new item's stand. Scrolling text would pass this line and fail the next.
        ASSERT_TRUE(Moves(8s)) << "the next item came";
        EXPECT_FALSE(Moves(1s)) << "and stands still";
        EXPECT_TRUE(Moves(8s)) << "then the next";
    }

    // The test and the ticker open the same file, which is how settings written here reach the
    // program.
    std::filesystem::path Hive() const { return dir_.Path() / "registry.sqlite"; }
    std::filesystem::path Runtime() const { return dir_.Path() / "runtime"; }

    // The order matters: service_ takes its log path from dir_, so dir_ must be built first.
    // Destruction runs backwards, so the ticker's handle goes before the service, the X server and
    // the directory.
    TempDir dir_;
    PrivateXServer server_;
    LocalService service_{dir_.Path() / "service.log"};
    RefusingPort refusing_;
    std::unique_ptr<XLook> look_;
    std::unique_ptr<TickerProcess> ticker_;
    std::optional<WindowInfo> strip_;
};

TEST_F(StripAccessTest, TheTreeHoldsTheServedLinksAndQuotesWithTheirNames) {
    Start();
    const std::vector<Node> nodes = TreeWhen(HasLinks);
    const std::vector<Node> links = Role(nodes, "link");
    ASSERT_GE(links.size(), 3u);
    for (const Node& link : links) {
        EXPECT_FALSE(link.name.empty());
        EXPECT_EQ(link.description, "US News") << link.name;
    }
    std::vector<std::string> quotes;
    for (const Node& n : Role(nodes, "label")) {
        // rfind with position 0 tests for a prefix: "IBM " has to begin the name.
        if (n.name.rfind("MSFT ", 0) == 0 || n.name.rfind("IBM ", 0) == 0) quotes.push_back(n.name);
    }
    ASSERT_EQ(quotes.size(), 2u);
    for (const std::string& q : quotes) {
        EXPECT_TRUE(q.find(", up ") != std::string::npos || q.find(", down ") != std::string::npos ||
                    q.find(", unchanged") != std::string::npos)
            << q;
    }
    int showing = 0;
    // The strip's items sit at depth 3, and so may its buttons, which are left out by role. The
    // whole condition adds 0 or 1.
    for (const Node& n : nodes) showing += n.depth == 3 && n.Has("showing") && n.role != "push button";
    EXPECT_GT(showing, 0) << "the items in the text area";
    // Fewer showing than exist proves that items out of view stay in the tree without the state.
    EXPECT_LT(showing, int(links.size() + quotes.size())) << "not those off screen";
    const std::vector<Node> buttons = Role(nodes, "push button");
    std::vector<std::string> names;
    for (const Node& b : buttons) names.push_back(b.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Next Topic", "Search Window", "Taskbar Dock / UnDock", "Orvia!"}));
}

TEST_F(StripAccessTest, ALinksActionOpensItsUrlThroughTheBrowserCommand) {
    Start();
    const std::vector<Node> links = Role(TreeWhen(HasLinks), "link");
    ASSERT_FALSE(links.empty());
    // The last link need not be in view: the action goes through the tree, not through a click.
    ASSERT_EQ(Act(links.back().name, "Press"), 0);
    const std::string url = WaitForUrl();
    EXPECT_EQ(url.rfind("https://news.example.org/", 0), 0u) << url;
    // One newline means one run of the browser with one argument.
    EXPECT_EQ(std::count(url.begin(), url.end(), '\n'), 1) << url;
}

// A menu user sees no stderr: a link that no browser can take is told in the strip,
// until a browser opens one again.
TEST_F(StripAccessTest, ALinkNoBrowserTakesIsToldInTheStripUntilOneOpens) {
    // The settings are opened and closed again on each call. The second call comes while the
    // ticker runs, so the test also demands that the new command is used without a restart.
    auto setBrowser = [&](const std::filesystem::path& command) {
        settings::SettingsContext s = settings::OpenSettings(Hive());
        s.hive->SetValue(linkout::HttpCommandKey, "",
                         platform::HiveValue::Sz(command.string(), command.string().size() + 1));
    };
    auto told = [](const std::vector<Node>& nodes) {
        return std::any_of(nodes.begin(), nodes.end(),
                           [](const Node& n) { return n.name.find("No Web Browser") != std::string::npos; });
    };
    setBrowser(dir_.Path() / "no-such-browser");
    Start();
    const std::vector<Node> links = Role(TreeWhen(HasLinks), "link");
    ASSERT_FALSE(links.empty());
    // Checked before the action, so that the notice found later can only have come from it.
    EXPECT_FALSE(told(Tree()));
    ASSERT_EQ(Act(links.back().name, "Press"), 0);
    EXPECT_TRUE(told(TreeWhen(told))) << "the strip says no browser could be started";
    EXPECT_TRUE(HasLinks(Tree())) << "the content stays, the notice follows it";

    setBrowser(dir_.Path() / "browser.sh");
    ASSERT_EQ(Act(links.back().name, "Press"), 0);
    // The failed attempt wrote no record, so this waits for the second press.
    EXPECT_EQ(WaitForUrl().rfind("https://news.example.org/", 0), 0u);
    // The wait is for the notice to be absent; on a timeout the last tree still holds it and the
    // expectation fails.
    EXPECT_FALSE(told(TreeWhen([&](const std::vector<Node>& nodes) { return !told(nodes); })))
        << "a browser that opens takes the notice away";
}

TEST_F(StripAccessTest, TheMenusItemsAreReadAndExitEndsTheTicker) {
    Start();
    TreeWhen(HasLinks);
    std::vector<std::string> items;
    for (const Node& n : Role(OpenMenu(), "menu item")) items.push_back(n.name);
    // Compares the whole list, so an added, missing, renamed or reordered item fails here.
    EXPECT_EQ(items, (std::vector<std::string>{"Always On Top", "Preferences...", "Update Now", "Pause",
                                               "Search Window", "Taskbar Dock / UnDock", "About...", "Help...",
                                               "Exit"}));
    ASSERT_EQ(Act("Exit", "Press"), 0);
    EXPECT_TRUE(ticker_->WaitExit(10s)) << "Exit through AT-SPI ends the program";
}

// The menu's other windows as a screen reader meets them: About and Preferences
// are read and closed through their own buttons, Help opens its page in the browser.
TEST_F(StripAccessTest, TheMenuReachesAboutPreferencesAndHelp) {
    Start();
    TreeWhen(HasLinks);
    struct Case {
        const char* item;
        const char* shows;  // a control the opened window holds, by role and name
        const char* role;
        const char* closer;
    };
    for (const Case& c : {Case{"About...", "Quote data provided by Tallmarsh Market Data.", "label", "OK"},
                          Case{"Preferences...", "Pause on Mouse Over", "check box", "Cancel"}}) {
        // Opened anew for each window, as the item pressed in the last round belonged to a menu
        // that has closed.
        OpenMenu();
        ASSERT_EQ(Act(c.item, "Press"), 0) << c.item;
        auto shown = [&c](const std::vector<Node>& n) {
            // Role and name must match on the same node; the text alone could belong to another
            // kind of control.
            return std::any_of(n.begin(), n.end(), [&c](const Node& x) { return x.role == c.role && x.name == c.shows; });
        };
        ASSERT_TRUE(shown(TreeWhen(shown))) << c.item << " shows " << c.shows;
        ASSERT_EQ(Act(c.closer, "Press"), 0) << c.item;
        // Waiting for the window to go keeps the next menu click from meeting it still open.
        EXPECT_FALSE(shown(TreeWhen([&shown](const std::vector<Node>& n) { return !shown(n); }))) << c.item << " closed";
    }
    OpenMenu();
    // Neither window above opened a link, so the record is still empty and the URL found is the
    // help page's.
    ASSERT_EQ(Act("Help...", "Press"), 0);
    const std::string url = WaitForUrl();
    EXPECT_NE(url.find("ktrhelp.html"), std::string::npos) << url;
}

TEST_F(StripAccessTest, PauseHoldsThePixelsUntilChosenAgain) {
    Start();
    TreeWhen(HasLinks);
    ASSERT_TRUE(Moves(3s)) << "the text scrolls";
    OpenMenu();
    ASSERT_EQ(Act("Pause", "Press"), 0);
    std::this_thread::sleep_for(300ms);  // the menu's closing and the last step drawn
    EXPECT_FALSE(Moves(1500ms)) << "paused";
    // The menu opened to read the check mark stays open, and the second press of Pause below uses
    // it.
    const auto paused = Role(OpenMenu(), "menu item");
    const auto pause = std::find_if(paused.begin(), paused.end(), [](const Node& n) { return n.name == "Pause"; });
    ASSERT_NE(pause, paused.end());
    EXPECT_TRUE(pause->Has("checked"));
    ASSERT_EQ(Act("Pause", "Press"), 0);
    EXPECT_TRUE(Moves(3s)) << "moving again";
}

TEST_F(StripAccessTest, TabMovesTheFocusRingAndEnterOpensThatHeadline) {
    Start();
    const std::vector<Node> before = TreeWhen(HasLinks);
    {
        const std::vector<uint32_t> plain = TextArea();
        // A baseline: had the strip used this colour for anything else, counting its pixels later
        // would prove nothing about the ring.
        ASSERT_EQ(std::count(plain.begin(), plain.end(), uint32_t(0x308CC6)), 0) << "no ring before the keyboard";
    }
    // A click gives the strip the keyboard; Tab then walks its items.
    XLook::Run({"xdotool", "mousemove", "300", "315", "click", "1"});
    int tabs = 0;
    std::vector<Node> nodes = before;
    auto focusedLink = [](const std::vector<Node>& n) {
        for (const Node& node : n) {
            if (node.role == "link" && node.Has("focused")) return true;
        }
        return false;
    };
    // Tab stops at other items too, such as quotes, so it may take several presses to reach a
    // link; 20 bounds the search.
    while (!focusedLink(nodes) && tabs < 20) {
        XLook::Run({"xdotool", "key", "Tab"});
        ++tabs;
        nodes = TreeWhen(
            [](const std::vector<Node>& n) {
                return std::any_of(n.begin(), n.end(), [](const Node& x) { return x.Has("focused") && x.depth == 3; });
            },
            3s);
    }
    ASSERT_TRUE(focusedLink(nodes)) << "Tab reached a headline after " << tabs;
    // The ring is drawn in the palette's highlight, Qt's own blue without a desktop theme.
    constexpr uint32_t Ring = 0x308CC6;
    const std::vector<uint32_t> ringed = TextArea();
    // The ring's left and right sides alone come to about two columns: a strip 30 pixels high
    // needs at least 60 pixels of this colour.
    EXPECT_GE(std::count(ringed.begin(), ringed.end(), Ring), 2 * strip_->height) << "the focus ring shows";
    EXPECT_FALSE(Moves(1s)) << "the text stands still while an item has the focus";
    // Right and Left walk the items as Tab and Shift+Tab do; the focused one is in view.
    auto focused = [](const std::vector<Node>& n) {
        // Gives an empty Node when no item has the focus, which the callers recognise by its empty
        // name.
        const auto f = std::find_if(n.begin(), n.end(), [](const Node& x) { return x.depth == 3 && x.Has("focused"); });
        return f == n.end() ? Node{} : *f;
    };
    const Node first = focused(nodes);
    EXPECT_TRUE(first.Has("showing")) << first.name;
    // The keys go forward, back, forward, back, so the focus is on `first` again after the second
    // and the fourth, and Return below opens that item.
    for (const char* key : {"Right", "shift+Tab", "Tab", "Left"}) {
        const bool back = std::string(key) == "shift+Tab" || std::string(key) == "Left";
        XLook::Run({"xdotool", "key", key});
        const Node now = focused(TreeWhen(
            [&](const std::vector<Node>& n) {
                const Node f = focused(n);
                // Waits for the expected change, as a tree read right after the key may still show
                // the old focus.
                return !f.name.empty() && (back ? f.name == first.name : f.name != first.name);
            },
            5s));
        EXPECT_EQ(now.name == first.name, back) << key << ": " << now.name;
        // Also catches a lost focus: an empty Node has a name unlike the first and would pass the
        // forward check above, but it has no states.
        EXPECT_TRUE(now.Has("showing")) << key << ": " << now.name;
    }
    XLook::Run({"xdotool", "key", "Return"});
    const std::string url = WaitForUrl();
    EXPECT_EQ(url.rfind("https://news.example.org/", 0), 0u) << url;
    XLook::Run({"xdotool", "key", "shift+F10"});
    const std::vector<Node> menu =
        TreeWhen([](const std::vector<Node>& n) { return !Role(n, "menu item").empty(); }, 10s);
    EXPECT_FALSE(Role(menu, "menu item").empty()) << "Shift+F10 opens the menu";
    XLook::Run({"xdotool", "key", "Escape"});  // closes the menu
    // The first Escape was taken by the menu; this one reaches the strip.
    XLook::Run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(Moves(3s)) << "Escape gives the focus back and the text moves on";
    const std::vector<uint32_t> after = TextArea();
    EXPECT_EQ(std::count(after.begin(), after.end(), uint32_t(0x308CC6)), 0) << "and the ring goes";
}

TEST_F(StripAccessTest, DockedInATrayTheStripAndItsSearchBoxAreInTheTree) {
    Helper tray("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request"});
    ASSERT_TRUE(tray.Started());
    // The tray has to be up before the ticker starts, because without one the docked strip becomes
    // an app bar instead.
    ASSERT_TRUE(look_->WaitForClass("trayer", 10s)) << "trayer did not come up";
    // The temporary settings object is gone at the end of the statement, so the store is closed
    // before the ticker opens it.
    settings::OpenSettings(Hive()).store.WriteSetting(SettingId::DockInTaskbar, 0);
    Start();
    const std::vector<Node> nodes = TreeWhen(HasLinks);
    ASSERT_FALSE(Role(nodes, "link").empty()) << "the docked strip's headlines";
    ASSERT_EQ(Act("Search Window", "Press"), 0);
    const std::vector<Node> withBox = TreeWhen([](const std::vector<Node>& n) {
        return std::any_of(n.begin(), n.end(), [](const Node& x) { return x.name == "Search" && x.role == "text"; });
    });
    EXPECT_TRUE(std::any_of(withBox.begin(), withBox.end(),
                            [](const Node& x) { return x.name == "Search" && x.role == "text"; }))
        << "the search box, an editable text with a name";
}

// Docked where no tray exists the strip is an app bar along the screen's bottom:
// the same items, actions and menu.
TEST_F(StripAccessTest, DockedWithoutATrayTheAppBarIsReadOpensItsLinksAndItsMenu) {
    settings::OpenSettings(Hive()).store.WriteSetting(SettingId::DockInTaskbar, 0);
    Start();
    const std::vector<Node> links = Role(TreeWhen(HasLinks), "link");
    ASSERT_FALSE(links.empty()) << "the app bar's headlines";
    // 768 is the screen's height: a bar 30 pixels high would have to start at y 738.
    ASSERT_EQ(strip_->y + strip_->height, 768) << "along the bottom";
    ASSERT_EQ(Act(links.front().name, "Press"), 0);
    const std::string url = WaitForUrl();
    EXPECT_EQ(url.rfind("https://news.example.org/", 0), 0u) << url;
    // The app bar is not at the placement from SetUp, so the click aims at its middle: 738 + 15 =
    // 753 for a 30 pixel bar.
    XLook::Run({"xdotool", "mousemove", "300", std::to_string(strip_->y + strip_->height / 2), "click", "3"});
    const std::vector<Node> menu =
        TreeWhen([](const std::vector<Node>& n) { return !Role(n, "menu item").empty(); });
    EXPECT_TRUE(std::any_of(menu.begin(), menu.end(), [](const Node& n) { return n.name == "Exit"; }));
}

TEST_F(StripAccessTest, ANewTextSendsOneNotificationAndScrollingNone) {
    Start();
    TreeWhen(HasLinks);
    const std::map<std::string, int> scrolling = Events(2);
    // An empty map means no object event of any type in two seconds, not just none for the name.
    EXPECT_EQ(scrolling, (std::map<std::string, int>{})) << "the text scrolls and nothing is said";
    // Opened before the probe starts listening, so that the menu's appearance is not among the
    // events counted.
    OpenMenu();
    const std::map<std::string, int> updated = Events(5, "Update Now", "Press");
    // at() throws for a missing key, so a type that never came is turned into 0 and fails as a
    // plain mismatch.
    EXPECT_EQ(updated.count("object:property-change:accessible-name") ? updated.at("object:property-change:accessible-name")
                                                                       : 0,
              1)
        << "one notification for the new text";
    EXPECT_EQ(updated.count("object:children-changed:add"), 0u) << "none per item";
}

TEST_F(StripAccessTest, PauseOnMouseOverHoldsTheTextUnderThePointer) {
    settings::OpenSettings(Hive()).store.WriteSetting(SettingId::PauseOnMouseOver, 1);
    Start();
    TreeWhen(HasLinks);
    // The pointer's place is set explicitly, since resting on the strip would hold the text from
    // the start.
    XLook::Run({"xdotool", "mousemove", "900", "700"});
    ASSERT_TRUE(Moves(3s)) << "the pointer elsewhere";
    XLook::Run({"xdotool", "mousemove", "300", "315"});
    // Gives the ticker time to notice the pointer and draw a last step before the first capture.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(Moves(1500ms)) << "held under the pointer";
    XLook::Run({"xdotool", "mousemove", "900", "700"});
    EXPECT_TRUE(Moves(3s)) << "moving once the pointer has gone";
}

TEST_F(StripAccessTest, AnXSettingsOwnerWithAnimationsOffGivesStep) {
    const std::filesystem::path config = dir_.Path() / "xsettingsd.conf";
    std::ofstream(config) << "Gtk/EnableAnimations 0\n";
    Helper xsettings("xsettingsd", {"-c", config.string()});
    ASSERT_TRUE(xsettings.Started());
    // The manager owns its selection and publishes its settings before the ticker starts.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The result is an optional, and an empty one also differs from false, so the loop goes on
    // both while no manager answers and while animations are reported as on.
    while (platform::XSettingsAnimations() != false && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(platform::XSettingsAnimations(), false);
    Start();
    ExpectSteps();
}

// KDE's animation speed at 0 where neither XSETTINGS nor a portal says anything:
// this ticker is given a session bus that does not exist.
TEST_F(StripAccessTest, KdesAnimationSpeedAtZeroGivesStepWhereNoOtherDesktopSays) {
    const std::filesystem::path config = dir_.Path() / "home/.config";
    std::filesystem::create_directories(config);
    std::ofstream(config / "kdeglobals") << "[General]\nColorScheme=Breeze\n\n[KDE]\nAnimationDurationFactor=0\n";
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_.Path() / "no-bus").string()).c_str(), 1);
    Start();
    // Start has seen the ticker's window by now, so the process already has its environment. The
    // real address is put back for the rest of the test process.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    // The ticker is not on the session bus the probe uses, so its tree cannot be read and the
    // pixels alone have to tell.
    ExpectSteps(false);
}

// The GNOME setting through the real settings portal (xdg-desktop-portal with its
// GTK backend, reading GSettings from a key file in the test's XDG_CONFIG_HOME);
// where no XSETTINGS manager runs, as on a Wayland session. Its own ctest entry
// gives the session bus the backend and desktop it needs.
TEST_F(StripAccessTest, TheSettingsPortalWithAnimationsOffGivesStep) {
    const char* backend = std::getenv("GSETTINGS_BACKEND");
    // Without the keyfile backend the file written below would not be what GSettings reads, so the
    // ordinary run skips the test.
    if (!backend || std::string(backend) != "keyfile") GTEST_SKIP() << "run by strip_access_portal_test";
    const std::filesystem::path keyfile = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "glib-2.0/settings";
    std::filesystem::create_directories(keyfile);
    std::ofstream(keyfile / "keyfile") << "[org/gnome/desktop/interface]\nenable-animations=false\n";
    // An XSETTINGS manager could answer in the portal's place, and the steps would then prove
    // nothing about the portal.
    ASSERT_EQ(platform::XSettingsAnimations(), std::nullopt) << "no XSETTINGS manager";
    // The portal is started and answering before the ticker asks it, which waits little.
    ASSERT_EQ(Output(Probe() + "portal org.gnome.desktop.interface enable-animations"), "false\n");
    Start();
    ExpectSteps();
}

}  // namespace
}  // namespace kestrane::testing
