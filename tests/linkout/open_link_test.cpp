// OpenLink end to end: DDE first ("NETSCAPE" before "Iexplore"), else the browser
// command with the URL; and the real start of a recording script, which must see a
// hostile URL as one argument and no shell may run any part of it.
#include "kestrane/linkout/open_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "kestrane/linkout/browser_command.h"
#include "kestrane/platform/hive.h"
#include "kestrane/platform/process_spawn.h"
#include "support/temp_dir.h"

namespace kestrane::linkout {
namespace {

using kestrane::testing::TempDir;

using Words = std::vector<std::string>;

// Stands in for browsers that serve DDE, which no Linux browser does.
class RecordingDde final : public DdeTransport {
public:
    // The set names the services that accept a connection. By default it is empty, which is a
    // machine where no browser serves DDE.
    explicit RecordingDde(std::set<std::string> running = {}) : running_(std::move(running)) {}
    // The attempt is logged before it is decided, so refused connections appear in the log as
    // well. An accepted one leaves its name for the Request and Disconnect entries.
    bool Connect(std::string_view service, std::string_view topic) override {
        log.push_back("connect " + std::string(service) + " " + std::string(topic));
        if (!running_.count(std::string(service))) return false;
        connected_ = service;
        return true;
    }
    // Every request succeeds. The timeout goes into the log in milliseconds so that a test can
    // check it along with the item.
    bool Request(std::string_view item, std::chrono::milliseconds timeout) override {
        log.push_back("request " + connected_ + " " + std::string(item) + " " + std::to_string(timeout.count()));
        return true;
    }
    // The entry needs the service's name, so it is written before the name is cleared.
    void Disconnect() override {
        log.push_back("disconnect " + connected_);
        connected_.clear();
    }
    std::vector<std::string> log;

private:
    std::set<std::string> running_;
    std::string connected_;
};

// Keeps each argument list and starts nothing. Returning true tells the caller that a browser is
// running, so no failure is reported.
class RecordingStarter final : public ProcessStarter {
public:
    bool Start(const std::vector<std::string>& arguments) override {
        started.push_back(arguments);
        return true;
    }
    std::vector<Words> started;
};

class OpenLinkTest : public ::testing::Test {
protected:
    // No desktop entry exists in these directories, so the value in the hive is the only
    // configured browser; once a test deletes it, the search ends at xdg-open. The default command
    // carries -nohome so that the cut is part of each run.
    OpenLinkTest() {
        environment_.Set("HOME", (dir_.Path() / "home").string());
        environment_.Set("XDG_CONFIG_DIRS", (dir_.Path() / "xdg").string());
        environment_.Set("XDG_DATA_DIRS", (dir_.Path() / "share").string());
        hive_ = platform::OpenHive(dir_.Path() / "registry.sqlite");
        SetBrowserCommand("/opt/browser/run -nohome");
        links_.Append(100, "http://news.example/first", true);
        links_.Append(200, "http://news.example/second", false);
        view_.clientWidth = 800;
        view_.links = &links_;
    }
    void SetBrowserCommand(std::string_view text) {
        hive_->SetValue(HttpCommandKey, "", platform::HiveValue::Sz(text, text.size() + 1));
    }
    // OpenLink works on the caller's own dde and starter, which is how the tests can read their
    // records afterwards. The endpoints and the report stream keep their defaults here.
    LinkOut MakeLinkOut(DdeTransport& dde, ProcessStarter& starter) {
        return LinkOut(hive_.get(), environment_, platform::ProgramFiles::Beside(dir_.Path()), dde, starter);
    }

    // Members are destroyed in reverse order, so the hive goes before the directory that holds its
    // file. view_ points at links_, and a test that replaces the table must keep its own alive
    // through the call.
    TempDir dir_;
    Environment environment_;
    std::unique_ptr<platform::Hive> hive_;
    display::LinkTable links_;
    OpenLinkView view_;
    RecordingStarter starter_;
};

// Both services are tried in order and refuse, and only then does the starter run. A refused
// connection is not followed by a disconnect, which the exact log would show.
TEST_F(OpenLinkTest, WithoutADdeServerTheBrowserCommandGetsTheUrl) {
    RecordingDde dde;
    MakeLinkOut(dde, starter_).OpenLink(150, 5, view_);  // P = 139: the second headline
    EXPECT_EQ(dde.log, (Words{"connect NETSCAPE WWW_OpenURL", "connect Iexplore WWW_OpenURL"}));
    EXPECT_EQ(starter_.started, (std::vector<Words>{{"/opt/browser/run", "http://news.example/second"}}))
        << "a command registered as path, space, -nohome runs as the path and the URL";

    // starter_ still holds the first run, so only the last entry is compared. The directory is
    // passed without a final separator, and the help path still gets one.
    NoDdeTransport noDde;
    MakeLinkOut(noDde, starter_).OpenLink(-2, -2, view_);
    EXPECT_EQ(starter_.started.back(), (Words{"/opt/browser/run", dir_.Path().string() + "/ktrhelp.html"}));
}

TEST_F(OpenLinkTest, ARunningBrowserGetsTheUrlByDdeAndNetscapeIsAskedFirst) {
    const std::string url = "http://news.example/first";
    for (const std::set<std::string>& running :
         {std::set<std::string>{"NETSCAPE", "Iexplore"}, std::set<std::string>{"NETSCAPE"}}) {
        RecordingDde dde(running);
        MakeLinkOut(dde, starter_).OpenLink(20, 5, view_);
        EXPECT_EQ(dde.log, (Words{"connect NETSCAPE WWW_OpenURL", "request NETSCAPE " + url + ",,0xFFFFFFFF,0x03 10000",
                                  "disconnect NETSCAPE", "connect NETSCAPE WWW_Activate",
                                  "request NETSCAPE \"0xFFFFFFFF\",\"0\" 10000", "disconnect NETSCAPE"}));
    }
    RecordingDde iexplore({"Iexplore"});
    EXPECT_EQ(MakeLinkOut(iexplore, starter_).OpenLink(20, 5, view_), LinkOutcome::Opened);
    EXPECT_EQ(iexplore.log.at(1), "connect Iexplore WWW_OpenURL");
    EXPECT_EQ(iexplore.log.at(2), "request Iexplore " + url + ",,0xFFFFFFFF,0x03 10000");
    EXPECT_TRUE(starter_.started.empty()) << "a browser that answered DDE is not started again";
}

TEST_F(OpenLinkTest, NothingIsOpenedWhereNoUrlBelongsOrForAnOptionLikeUrl) {
    RecordingDde dde({"NETSCAPE"});
    LinkOut linkOut = MakeLinkOut(dde, starter_);
    EXPECT_EQ(linkOut.OpenLink(300, 5, view_), LinkOutcome::NothingToOpen);  // P = 289: past the last headline
    display::LinkTable hostile;
    hostile.Append(100, "--renderer-cmd-prefix=/bin/sh", false);
    view_.links = &hostile;
    EXPECT_EQ(linkOut.OpenLink(20, 5, view_), LinkOutcome::NothingToOpen);
    EXPECT_TRUE(dde.log.empty());
    EXPECT_TRUE(starter_.started.empty());
}

TEST_F(OpenLinkTest, WithNoBrowserToStartOneLineSaysWhatWasLookedForAndHowToSetOne) {
    hive_->DeleteValue(HttpCommandKey, "");
    NoDdeTransport noDde;
    DetachedProcessStarter nothingOnThePath((dir_.Path() / "empty-bin").string());
    std::ostringstream report;
    EXPECT_EQ(LinkOut(hive_.get(), environment_, platform::ProgramFiles::Beside(dir_.Path()), noDde, nothingOnThePath,
                      Endpoints::FromBuild(), report)
                  .OpenLink(20, 5, view_),
              LinkOutcome::NoBrowser)
        << "the caller is told, so the strip can say so";
    EXPECT_EQ(report.str(),
              "ticker: no web browser could be started for http://news.example/first (looked for \"xdg-open\"); "
              "choose one with \"xdg-settings set default-web-browser NAME.desktop\", or install xdg-utils for "
              "xdg-open\n");

    std::ostringstream quiet;
    EXPECT_EQ(LinkOut(hive_.get(), environment_, platform::ProgramFiles::Beside(dir_.Path()), noDde, starter_,
                      Endpoints::FromBuild(), quiet)
                  .OpenLink(20, 5, view_),
              LinkOutcome::Opened);
    EXPECT_EQ(quiet.str(), "") << "a browser that starts is not reported";
}

// A name containing a slash is taken as a path and needs no search path; other names are looked up
// entry by entry.
TEST(FindProgramTest, PathSearchLikeTheShellsButNeverTheWorkingDirectory) {
    TempDir dir;
    const std::filesystem::path program = dir.Write("bin/web", "#!/bin/sh\n");
    chmod(program.c_str(), 0755);
    dir.Write("bin/plain", "not executable");
    const std::string bin = (dir.Path() / "bin").string();
    // The hit comes third, after a missing directory and an empty entry. A shell reads an empty
    // entry as the working directory; here it is skipped.
    EXPECT_EQ(platform::FindProgram("web", "/nonexistent::" + bin), program.string());
    EXPECT_EQ(platform::FindProgram(program.string(), ""), program.string());
    EXPECT_EQ(platform::FindProgram("plain", bin), std::nullopt) << "not executable";
    // A directory has execute bits too, so testing those alone would accept it.
    EXPECT_EQ(platform::FindProgram("bin", dir.Path().string()), std::nullopt) << "a directory";
    EXPECT_EQ(platform::FindProgram("web", ":"), std::nullopt) << "empty entries are skipped";
    EXPECT_EQ(platform::FindProgram("", bin), std::nullopt);
}

// A script that stands in for the browser: it writes its arguments, each ended by a
// zero byte, to "args" beside itself.
class RecordingBrowser {
public:
    // The space in the directory's name makes the script's path one that breaks unless the quoted
    // program is kept as one word.
    explicit RecordingBrowser(const TempDir& dir) : home_(dir.Path() / "my browser") {
        // The arguments are written to args.tmp and then renamed within the same directory, so a
        // reader that sees "args" sees all of it. Zero bytes separate them because an argument can
        // contain any other character, even a newline.
        script_ = dir.Write("my browser/record.sh",
                            "#!/bin/sh\n"
                            "here=$(dirname \"$0\")\n"
                            "printf '%s\\0' \"$@\" > \"$here/args.tmp\"\n"
                            "mv \"$here/args.tmp\" \"$here/args\"\n");
        // The script is started directly, not handed to a shell as a file to read, so it needs its
        // execute bits.
        chmod(script_.c_str(), 0755);
    }
    const std::filesystem::path& Script() const { return script_; }

    // The arguments once the script has run; empty after 10 s without them.
    Words WaitForArguments() const {
        // The program is started detached, so there is no exit to wait for and the file is the
        // only sign that it ran. The steady clock keeps the limit at 10 s even if the system time
        // changes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(home_ / "args") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(home_ / "args", std::ios::binary);
        Words words;
        // Reading up to each zero byte keeps newlines and empty arguments as they were. If the
        // file never came, the stream is in a failed state and the list stays empty.
        for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
        return words;
    }

private:
    std::filesystem::path home_;
    std::filesystem::path script_;
};

// Each numbered marker belongs to one shell construct: 1 to the semicolon, 2 to $( ), 3 to the
// backquotes and 4 to the pipe with its redirection. A file pwned1 to pwned4 therefore tells which
// one was run. The quotes, the backslash and %u at the end would change if the URL were unquoted
// or expanded as part of a command.
std::string HostileUrl(const std::filesystem::path& dir) {
    const std::string marker = (dir / "pwned").string();
    return "http://evil.example/a b;touch " + marker + "1 $(touch " + marker + "2) `touch " + marker +
           "3` \"q\" 'q' | > " + marker + "4 & \\ %u";
}

TEST(DetachedProcessStarterTest, AHostileUrlReachesTheProgramAsOneArgument) {
    TempDir dir;
    RecordingBrowser browser(dir);
    const std::string url = HostileUrl(dir.Path());
    DetachedProcessStarter starter("/usr/bin:/bin");
    ASSERT_TRUE(starter.Start({browser.Script().string(), url}));
    // Waiting comes before looking for the markers, because checked earlier they could be absent
    // merely because nothing had run yet.
    EXPECT_EQ(browser.WaitForArguments(), (Words{url}));
    for (const char* n : {"1", "2", "3", "4"}) EXPECT_FALSE(std::filesystem::exists(dir.Path() / ("pwned" + std::string(n))));
}

TEST(DetachedProcessStarterTest, ReportsAProgramThatCannotRun) {
    TempDir dir;
    // The file starts like an ELF program and is executable, so the lookup accepts it and the
    // failure comes only from exec. Start has to learn of that and return false. The literal is
    // split because the E would otherwise count as a hex digit of the escape.
    const std::filesystem::path notProgram = dir.Write("garbage", "\x7f" "ELF garbage");
    chmod(notProgram.c_str(), 0755);
    DetachedProcessStarter starter("/usr/bin:/bin");
    EXPECT_FALSE(starter.Start({notProgram.string(), "http://a.example/"})) << "exec failed";
    EXPECT_FALSE(starter.Start({"no-such-browser-anywhere", "http://a.example/"})) << "not in PATH";
    EXPECT_FALSE(starter.Start({}));
}

// The whole path with nothing recorded in between: the table's URL, the hive's command, the cut,
// the quoted program and a real start. The cut removes the "%1" as well, so the URL is appended as
// the only argument. The click at 50 gives P 39, inside the single headline.
TEST_F(OpenLinkTest, DoubleClickOnAHeadlineStartsTheBrowserCommandWithItsUrl) {
    RecordingBrowser browser(dir_);
    // "-nohome" is found before any "-h" that the temp path may hold.
    SetBrowserCommand("\"" + browser.Script().string() + "\" -nohome \"%1\"");
    const std::string url = HostileUrl(dir_.Path());
    display::LinkTable links;
    links.Append(100, url, false);
    view_.links = &links;
    NoDdeTransport dde;
    DetachedProcessStarter starter(environment_.Get("PATH"));
    MakeLinkOut(dde, starter).OpenLink(50, 7, view_);
    EXPECT_EQ(browser.WaitForArguments(), (Words{url}));
    for (const char* n : {"1", "2", "3", "4"}) EXPECT_FALSE(std::filesystem::exists(dir_.Path() / ("pwned" + std::string(n))));
}

}  // namespace
}  // namespace kestrane::linkout
