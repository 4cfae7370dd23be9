// The Debian package as a user's system meets it: built by scripts/package from the
// working tree, its files, names, version and maintainer scripts, the programs'
// --help and --version, the collisions with Debian's own packages, the Debian,
// desktop and AppStream validators, the service unit's sandbox, and a second build
// that must come out the same.
#include <sys/stat.h>

#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>

#include "package_fixture.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each program as the package installs it and as --help calls it.
struct InstalledProgram {
    // Relative to the unpacked root, with no leading slash: the tests join it as Root() / path,
    // and an absolute right-hand side would replace the root and run the machine's own installed
    // program.
    const char* path;
    // The word the program prints of itself: --version must give "name version" and --help must
    // begin with "usage: name".
    const char* name;
};
// The version and help tests walk this table, while the file and mode test and the man page test
// keep lists of their own, so a program added here belongs in those too.
constexpr InstalledProgram Programs[] = {
    {"usr/bin/kestrane-ticker", "kestrane-ticker"},   {"usr/bin/kestrane-service", "kestrane-service"},
    {"usr/bin/kestrane-reg", "kestrane-reg"},         {"usr/bin/kestrane-feed", "kestrane-feed"},
    {"usr/bin/kestrane-sign", "kestrane-sign"},       {"usr/libexec/kestrane/ticker-http", "ticker-http"},
};

// Only line ends and spaces at the end go; a tab or a leading space stays. The empty check comes
// first because back() on an empty string is undefined.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// VERSION and the number of commits, as the project numbers its builds.
std::string ProjectVersion(const fs::path& scratch) {
    // With "1.4\n" in VERSION and "212\n" from git the result is "1.4.212"; untrimmed, the line
    // ends would land inside the version and no file name could match it.
    const std::string release = Trimmed(ReadFile(fs::path(KESTRANE_SOURCE_DIR) / "VERSION"));
    // The count is taken when the test runs, not when the package was built, so a commit made in
    // between gives a higher number than the package carries and the version test fails.
    const RunResult commits = RunCommand({"git", "-C", KESTRANE_SOURCE_DIR, "rev-list", "--count", "HEAD"}, scratch);
    return release + "." + Trimmed(commits.output);
}

// A set, so that an option named twice, or in another order, in one of two texts makes no
// difference when they are compared.
std::set<std::string> LongOptions(const std::string& text) {
    // The match ends on a letter: "--output=FILE" gives "--output", and a dash left at the end of
    // a word is not taken in. At least two letters must follow the dashes, and digits end the
    // match.
    static const std::regex option("--[a-z][a-z-]*[a-z]");
    std::set<std::string> found;
    // The iterator refers to both the text and the expression while it runs, so each has to
    // outlive the loop; the default-constructed one marks the end.
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) found.insert(it->str());
    return found;
}

TEST_F(PackageTest, HoldsTheProgramsUnderTheProjectsName_TheirDataAndTheDesktopsFilesWithTheirModes) {
    struct Entry {
        const char* path;
        unsigned mode;
    } entries[] = {
        {"usr/bin/kestrane-ticker", 0755},
        {"usr/bin/kestrane-service", 0755},
        {"usr/bin/kestrane-reg", 0755},
        {"usr/bin/kestrane-feed", 0755},
        {"usr/bin/kestrane-sign", 0755},
        {"usr/libexec/kestrane/ticker-http", 0755},
        {"usr/share/kestrane/ktrhelp.html", 0644},
        {"usr/share/kestrane/service-sample/service.conf", 0644},
        {"usr/share/applications/com.kestrane.Ticker.desktop", 0644},
        {"usr/share/metainfo/com.kestrane.Ticker.metainfo.xml", 0644},
        {"usr/share/icons/hicolor/scalable/apps/com.kestrane.Ticker.svg", 0644},
        {"etc/xdg/autostart/com.kestrane.Ticker.desktop", 0644},
        {"usr/lib/systemd/user/kestrane-service.socket", 0644},
        {"usr/lib/systemd/user/kestrane-service.service", 0644},
        {"usr/share/doc/kestrane-ticker/copyright", 0644},
        {"usr/share/doc/kestrane-ticker/changelog.gz", 0644},
    };
    // symlink_status does not follow links, so a symbolic link at one of these paths fails the
    // type check even if its target is a regular file.
    for (const Entry& e : entries) {
        const fs::file_status status = fs::symlink_status(Root() / e.path);
        EXPECT_EQ(status.type(), fs::file_type::regular) << e.path;
        // The comparison is of the whole permission value, set-user-ID, set-group-ID and sticky
        // bits included: 04755 is not 0755.
        EXPECT_EQ(unsigned(status.permissions()), e.mode) << e.path;
    }
    for (const char* size : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
        const fs::path icon = Root() / "usr/share/icons/hicolor" / size / "apps/com.kestrane.Ticker.png";
        EXPECT_TRUE(fs::is_regular_file(icon)) << icon;
    }
    for (const char* program : {"ticker", "ticker-service", "ticker-reg", "ticker-feed", "ticker-sign"})
        EXPECT_FALSE(fs::exists(Root() / "usr/bin" / program)) << program << ": the build tree's name only";
    EXPECT_FALSE(fs::exists(Root() / "usr/local")) << "nothing for the local administrator's tree";
    EXPECT_FALSE(fs::exists(Root() / "usr/lib/systemd/user/sockets.target.wants"))
        << "the maintainer scripts enable the socket, so that disable and mask work";

    // Depends is searched by name, since the version bounds behind each library come from the
    // build; Recommends is short enough to be compared whole, with the line end dpkg-deb prints.
    const RunResult control = RunCommand({"dpkg-deb", "-f", deb_, "Depends"}, dir_.Path());
    for (const char* dependency : {"libqt6widgets6", "libcurl4", "libsqlite3-0", "qt6-qpa-plugins", "fonts-liberation2"})
        EXPECT_NE(control.output.find(dependency), std::string::npos) << control.output;
    EXPECT_EQ(RunCommand({"dpkg-deb", "-f", deb_, "Recommends"}, dir_.Path()).output, "xdg-utils\n")
        << "the default browser is reached through xdg-open";

    // The line ends on both sides make each match a whole line: "#SocketMode=0600" or
    // "SocketMode=06000" would not count. The same form is used for the service unit and the
    // desktop entries below.
    const std::string socketUnit = ReadFile(Root() / "usr/lib/systemd/user/kestrane-service.socket");
    for (const char* line : {"\nListenStream=%t/kestrane/service.socket\n", "\nSocketMode=0600\n", "\nDirectoryMode=0700\n",
                             "\nWantedBy=sockets.target\n"})
        EXPECT_NE(socketUnit.find(line), std::string::npos) << "the user's own socket, no TCP port\n" << socketUnit;
    // The first and the last occurrence are at the same place only when there is one. With none
    // both would be npos and equal too, which the loop above has already ruled out.
    EXPECT_EQ(socketUnit.find("\nListenStream="), socketUnit.rfind("\nListenStream=")) << "one address, no port" << socketUnit;
    const std::string serviceUnit = ReadFile(Root() / "usr/lib/systemd/user/kestrane-service.service");
    EXPECT_NE(serviceUnit.find("\nExecStart=/usr/bin/kestrane-service\n"), std::string::npos) << serviceUnit;
    EXPECT_NE(serviceUnit.find("\nRestart=on-failure\n"), std::string::npos) << serviceUnit;
    for (const char* entry : {"usr/share/applications/com.kestrane.Ticker.desktop", "etc/xdg/autostart/com.kestrane.Ticker.desktop"}) {
        const std::string desktop = ReadFile(Root() / entry);
        // The autostart entry is a conffile, which dpkg leaves in place when a package is removed
        // but not purged; a desktop ignores an entry whose TryExec program is not found.
        EXPECT_NE(desktop.find("\nTryExec=kestrane-ticker\n"), std::string::npos) << "a removed program's leftover entry starts nothing";
        EXPECT_NE(desktop.find("\nExec=kestrane-ticker\n"), std::string::npos) << entry;
        EXPECT_NE(desktop.find("\nStartupWMClass=SSBar\n"), std::string::npos) << "the floating window's class";
    }
    const std::string metainfo = ReadFile(Root() / "usr/share/metainfo/com.kestrane.Ticker.metainfo.xml");
    for (const char* part : {"<url type=\"homepage\">https://", "<screenshot type=\"default\">", "<binary>kestrane-ticker</binary>"})
        EXPECT_NE(metainfo.find(part), std::string::npos) << part;
}

TEST_F(PackageTest, MaintainerScriptsEnableTheSocketForEveryUserAndStopTheUnitsOnRemoval) {
    // dpkg-deb -e unpacks the control files, the maintainer scripts among them, apart from the
    // files that Root() holds.
    const fs::path control = dir_ / "control";
    ASSERT_EQ(RunCommand({"dpkg-deb", "-e", deb_, control}, dir_.Path()).status, 0);
    // Compared whole, so a second conffile fails the test as well: each one is a file dpkg keeps
    // the user's edits of and may ask about on upgrade.
    EXPECT_EQ(ReadFile(control / "conffiles"), "/etc/xdg/autostart/com.kestrane.Ticker.desktop\n");
    struct Script {
        const char* name;
        // A piece of text the script must contain, not a whole line; a script may have several
        // rows, as prerm does.
        const char* holds;
    } scripts[] = {
        {"postinst", "deb-systemd-helper --user enable 'kestrane-service.socket'"},
        {"prerm", "deb-systemd-invoke --user stop kestrane-service.socket kestrane-service.service"},
        {"prerm", "= /usr/bin/kestrane-ticker ]"},
        {"postrm", "deb-systemd-helper --user purge 'kestrane-service.socket'"},
    };
    for (const Script& s : scripts) {
        const std::string text = ReadFile(control / s.name);
        EXPECT_NE(text.find(s.holds), std::string::npos) << s.name << " lacks " << s.holds << "\n" << text;
        // sh -n parses the script without running it, which finds syntax errors while leaving the
        // machine's units alone.
        EXPECT_EQ(RunCommand({"sh", "-n", control / s.name}, dir_.Path()).status, 0) << s.name;
    }
}

TEST_F(PackageTest, VersionComesFromTheProjectIntoThePackageAndEveryProgram) {
    const std::string version = ProjectVersion(dir_.Path());
    ASSERT_NE(version.find('.'), std::string::npos);
    // The name's version is checked here because BuiltPackage accepts any version; it only insists
    // that there is one package of that name.
    EXPECT_EQ(deb_.filename(), "kestrane-ticker_" + version + "_amd64.deb");
    EXPECT_EQ(RunCommand({"dpkg-deb", "-f", deb_, "Version"}, dir_.Path()).output, version + "\n");
    const RunResult changelog =
        RunCommand({"zcat", Root() / "usr/share/doc/kestrane-ticker/changelog.gz"}, dir_.Path());
    // rfind with position 0 asks whether the text begins this way, so it is the newest entry, the
    // first in a Debian changelog, that must carry the version.
    EXPECT_EQ(changelog.output.rfind("kestrane-ticker (" + version + ") ", 0), 0u) << changelog.output;
    EXPECT_NE(ReadFile(Root() / "usr/share/metainfo/com.kestrane.Ticker.metainfo.xml")
                  .find("<release version=\"" + version + "\""),
              std::string::npos);
    for (const InstalledProgram& p : Programs) {
        // Standard error is kept apart so that a message there cannot spoil the exact comparison
        // of the output; it is shown only when that comparison fails.
        const RunResult shown = RunSeparately({Root() / p.path, "--version"}, dir_.Path());
        EXPECT_EQ(shown.status, 0) << p.path;
        EXPECT_EQ(shown.output, std::string(p.name) + " " + version + "\n") << p.path << shown.errors;
    }
    const fs::path debug = BuiltPackage("kestrane-ticker-dbgsym");
    ASSERT_FALSE(debug.empty()) << "the debug symbols' package";
    // The dependency is on exactly this version, because debug symbols fit only the binaries of
    // the build they came from.
    EXPECT_EQ(RunCommand({"dpkg-deb", "-f", debug, "Depends"}, dir_.Path()).output, "kestrane-ticker (= " + version + ")\n");
}

// No display, no Wayland, no hive: --help and --version need none of them.
TEST_F(PackageTest, EveryProgramAnswersHelpOnStandardOutputWithoutADisplay) {
    // RunCommand can add or replace variables but not take them away, and an empty DISPLAY is
    // still a set one; hence this list, handed straight to Process.
    const std::vector<std::string> bare =
        EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "TICKER_REGISTRY"});
    for (const InstalledProgram& p : Programs) {
        const fs::path output = dir_ / "help.out";
        const fs::path errors = dir_ / "help.err";
        Process help({(Root() / p.path).string(), "--help"}, bare, output, errors);
        EXPECT_EQ(help.Wait(), 0) << p.path << ReadFile(errors);
        EXPECT_EQ(ReadFile(output).rfind("usage: " + std::string(p.name), 0), 0u) << ReadFile(output);
        EXPECT_EQ(ReadFile(errors), "") << p.path;
        // Process appends to its output file but truncates its error file, so only the output has
        // to go before the next program; otherwise its usage line would follow the last one's and
        // the check at position 0 would see the wrong name.
        fs::remove(output);
    }
    // XDG_CONFIG_HOME must be set where the tests run. The bare environment keeps it, so this is
    // the directory the programs above were given too.
    EXPECT_FALSE(fs::exists(fs::path(getenv("XDG_CONFIG_HOME")) / "kestrane")) << "no hive made for --help";
}

// The sections of a man page as man shows it, whose headings are the lines that start
// with a capital letter.
std::string ManSections(const std::string& page, const std::set<std::string>& headings) {
    std::string text;
    // Text before the first heading is dropped.
    bool wanted = false;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        // Only a line that starts with a capital changes the state; indented and empty lines
        // belong to the section they stand in. With SYNOPSIS wanted, its indented lines are kept
        // until a line such as DESCRIPTION turns the copying off. The cast is needed because
        // isupper is undefined for a negative char, which UTF-8 text can hold.
        if (!line.empty() && std::isupper(static_cast<unsigned char>(line[0]))) wanted = headings.count(line) > 0;
        if (wanted) text += line + "\n";
    }
    return text;
}

// Every option the help names is in the man page's synopsis and options, and the
// other way round, and each sub-command is in both.
TEST_F(PackageTest, ManPagesDocumentWhatTheHelpShows) {
    struct Page {
        const char* name;
        std::vector<const char*> commands;
    } pages[] = {
        {"kestrane-ticker", {}},
        {"kestrane-service", {"user", "adduser", "feeds"}},
        {"kestrane-reg", {"list", "query", "add", "delete", "export"}},
        {"kestrane-feed", {"parse", "query", "fetch", "render"}},
        {"kestrane-sign", {"keygen", "sign", "verify"}},
    };
    for (const Page& page : pages) {
        const fs::path manPage = Root() / "usr/share/man/man1" / (std::string(page.name) + ".1.gz");
        // Width and the two --no options keep man from breaking or stretching lines: an option
        // hyphenated at a line's end would be read by LongOptions as a shorter one that the help
        // does not name.
        const RunResult shown = RunCommand({"man", "--warnings", "--no-hyphenation", "--no-justification", "-l", manPage},
                                           dir_.Path(), {"MANWIDTH=200"});
        EXPECT_EQ(shown.status, 0) << manPage;
        // man writes its formatting warnings to standard error, which RunCommand puts in with the
        // page. The search covers both, so a page's own text must not contain the lower-case word
        // either.
        EXPECT_EQ(shown.output.find("warning"), std::string::npos) << shown.output;
        const RunResult help = RunCommand({Root() / "usr/bin" / page.name, "--help"}, dir_.Path());
        // Without this, a help and a page that both yielded no options would compare as equal
        // below.
        EXPECT_FALSE(LongOptions(help.output).empty()) << page.name;
        // Only these two sections count, so a page may mention another program's options
        // elsewhere. Equal sets prove both directions at once.
        EXPECT_EQ(LongOptions(ManSections(shown.output, {"SYNOPSIS", "OPTIONS"})), LongOptions(help.output)) << page.name;
        // A command is a word that begins a line, or follows the program's name.
        auto names = [](const std::string& text, const std::string& program, const char* command) {
            // For "add", the lines "  add KEY" and "  kestrane-reg add KEY" match, while "
            // address" and "  to add a key" do not. The names go into the expression unescaped, so
            // they must hold no characters special to it.
            const std::regex use("(^|\n)\\s*(" + program + " )?" + command + "(\\s|$)");
            return std::regex_search(text, use);
        };
        for (const char* command : page.commands) {
            EXPECT_TRUE(names(shown.output, page.name, command)) << page.name << " " << command << " in the man page";
            EXPECT_TRUE(names(help.output, page.name, command)) << page.name << " " << command << " in the help";
        }
    }
}

// Every path of Debian 12's packages, from the archive's Contents indexes that apt-file keeps.
std::set<std::string> DebianPaths(const std::set<std::string>& wanted, const fs::path& scratch) {
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/var/lib/apt/lists")) {
        const std::string file = entry.path().filename().string();
        if (file.find("_Contents-") == std::string::npos) continue;
        const fs::path text = scratch / "contents.txt";
        // The paths go in as $1 and $2 rather than being pasted into the script; the word "sh"
        // before them fills $0. The index goes to a file of its own, so RunCommand reads back only
        // error messages and the index is read line by line.
        const RunResult unpacked =
            RunCommand({"sh", "-c", "/usr/lib/apt/apt-helper cat-file \"$1\" > \"$2\"", "sh", entry.path(), text}, scratch);
        EXPECT_EQ(unpacked.status, 0) << unpacked.output;
        std::ifstream in(text);
        for (std::string line; std::getline(in, line);) {
            // A line is a path, blanks and a package column, and the path itself may hold blanks,
            // so the split is made from the right. In "bin/x  misc/x" the last blank before the
            // final word is at 6, the last character before the blanks is at 4, and the path is
            // the first 5 characters. An empty line gives an empty path.
            const size_t end = line.find_last_of(" \t", line.find_last_not_of(" \t"));
            const std::string path = line.substr(0, line.find_last_not_of(" \t", end) + 1);
            // Only wanted paths are stored, so the set stays as small as the package's list
            // however large the indexes are.
            if (wanted.count(path)) found.insert(path);
        }
        fs::remove(text);
    }
    return found;
}

TEST_F(PackageTest, NoFileCollidesWithAFileOfADebian12Package) {
    std::set<std::string> paths;
    const RunResult names = RunCommand({"sh", "-c", "dpkg-deb --fsys-tarfile \"$1\" | tar -t", "sh", deb_}, dir_.Path());
    ASSERT_EQ(names.status, 0) << names.output;
    std::istringstream lines(names.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.back() == '/') continue;  // directories are shared
        // tar lists "./usr/bin/x" where the indexes have "usr/bin/x"; without the cut nothing
        // would ever match.
        std::string path = line.substr(line.rfind("./", 0) == 0 ? 2 : 0);
        paths.insert(path);
        // With /usr merged, usr/bin/x and bin/x are one file.
        if (path.rfind("usr/", 0) == 0) paths.insert(path.substr(4));
    }
    // The pipeline's status is that of tar alone, so a list that came out too short is caught by
    // its length.
    ASSERT_GT(paths.size(), 20u);
    paths.insert("usr/bin/ticker");  // a name Debian's own packages hold: the index must know it
    const std::set<std::string> taken = DebianPaths(paths, dir_.Path());
    ASSERT_TRUE(taken.count("usr/bin/ticker")) << "no Contents index in /var/lib/apt/lists (scripts/setup --tests)";
    std::set<std::string> collisions = taken;
    // The probe name was added above and is no collision. Taking it out hides nothing, because the
    // first test checks that the package has no usr/bin/ticker.
    collisions.erase("usr/bin/ticker");
    EXPECT_EQ(collisions, std::set<std::string>{});
}

TEST_F(PackageTest, PassesLintianPedanticAndTheDesktopAndAppStreamValidators) {
    // With --fail-on, the lesser tags named here change the exit status too, so the status alone
    // decides. The debug symbols' package is held to the same standard.
    const RunResult lintian = RunCommand({"lintian", "--pedantic", "--fail-on", "error,warning,info,pedantic", deb_,
                                          BuiltPackage("kestrane-ticker-dbgsym")},
                                         dir_.Path());
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    for (const char* entry :
         {"usr/share/applications/com.kestrane.Ticker.desktop", "etc/xdg/autostart/com.kestrane.Ticker.desktop"}) {
        const RunResult desktop = RunCommand({"desktop-file-validate", Root() / entry}, dir_.Path());
        EXPECT_EQ(desktop.status, 0) << entry << ": " << desktop.output;
        // desktop-file-validate can print warnings and still exit with 0, so silence is asked for
        // as well.
        EXPECT_EQ(desktop.output, "") << entry;
    }
    // With --no-net the links in the file are not fetched, and the result does not depend on the
    // network.
    const RunResult metainfo = RunCommand(
        {"appstreamcli", "validate", "--no-net", "--pedantic", Root() / "usr/share/metainfo/com.kestrane.Ticker.metainfo.xml"},
        dir_.Path());
    EXPECT_EQ(metainfo.status, 0) << metainfo.output;
}

TEST_F(PackageTest, ServiceUnitsExposureIsAtMostFive) {
    // Offline, the unit file is judged as it lies in the unpacked tree, without being installed or
    // loaded by a running systemd.
    const RunResult analysed = RunCommand({"systemd-analyze", "security", "--offline=true", "--user",
                                           Root() / "usr/lib/systemd/user/kestrane-service.service"},
                                          dir_.Path());
    // The match points into analysed.output, which must therefore live as long as level is used.
    std::smatch level;
    // From "Overall exposure level for kestrane-service.service: 2.3 OK" the group takes "2.3".
    // The scale runs from 0 to 10, and lower means less exposed.
    ASSERT_TRUE(std::regex_search(analysed.output, level, std::regex("Overall exposure level for [^:]+: ([0-9.]+)")))
        << analysed.output;
    const double exposure = std::stod(level[1]);
    RecordProperty("exposure", level[1].str());
    EXPECT_LE(exposure, 5.0) << analysed.output;
}

// A user of this machine for one test, with a home and XDG directories of its own
// (runtime 0700, as logind makes it), removed with the test.
class TestUser {
public:
    // The user has to exist before chown can name it, and the directories before they can be given
    // away. A failed useradd does not stop the constructor, so callers must check Added() first.
    TestUser(const std::string& name, const fs::path& dir) : name_(name), home_(dir / name) {
        added_ = RunCommand({"useradd", "--no-create-home", "--home-dir", home_, "--shell", "/usr/sbin/nologin",
                             "--user-group", name_},
                            dir)
                     .status == 0;
        for (const char* d : {"runtime/kestrane", "state", "config", "cache"}) fs::create_directories(home_ / d);
        RunCommand({"chown", "-R", name_ + ":" + name_, home_}, dir);
        // Mode 0700 on the runtime directories, not on the socket alone, is what keeps the other
        // test user out; state, config and cache lie under the home, which is closed in the same
        // way.
        for (const fs::path& d : {home_, home_ / "runtime", home_ / "runtime/kestrane"}) fs::permissions(d, fs::perms::owner_all);
    }
    ~TestUser() {
        // Only a user made here is removed. The home stays for the temporary directory's own
        // clean-up, and the command's scratch is its parent, which must still exist at this point.
        if (added_) RunCommand({"userdel", name_}, home_.parent_path());
    }
    bool Added() const { return added_; }
    fs::path ServiceSocket() const { return home_ / "runtime/kestrane/service.socket"; }
    // The runtime directory is a parameter so that a test can point this user at another's socket
    // while everything else stays their own. PATH is given because env -i leaves none.
    std::vector<std::string> Environment(const fs::path& runtime) const {
        return {"HOME=" + home_.string(),
                "XDG_RUNTIME_DIR=" + runtime.string(),
                "XDG_STATE_HOME=" + (home_ / "state").string(),
                "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                "XDG_CACHE_HOME=" + (home_ / "cache").string(),
                "PATH=/usr/bin:/bin"};
    }
    std::vector<std::string> Environment() const { return Environment(home_ / "runtime"); }
    // The command as this user, with only the given environment.
    std::vector<std::string> As(std::vector<std::string> command, const std::vector<std::string>& environment) const {
        // The result reads env -i NAME=value... setpriv ... command. The assignments must come
        // before setpriv, as env takes its first word without "=" as the command. Both tools
        // replace themselves with what they start, so the process id Process holds becomes the
        // command's own and its SIGKILL reaches it.
        std::vector<std::string> argv{"env", "-i"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        for (const char* part : {"setpriv", "--init-groups"}) argv.push_back(part);
        argv.push_back("--reuid=" + name_);
        argv.push_back("--regid=" + name_);
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }
    const fs::path& Home() const { return home_; }

private:
    std::string name_;
    fs::path home_;
    bool added_ = false;
};

// Two users, each with the unpacked service on the socket in their own runtime
// directory: each user's programs reach that user's service, and neither can reach
// the other's.
TEST_F(PackageTest, EachUserReachesOnlyTheirOwnService) {
    if (geteuid() != 0) GTEST_SKIP() << "adding users needs root";
    // Mode 0711: the two users can pass through to their homes and the unpacked programs by path,
    // but cannot list the directory.
    fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // The process id keeps the names of two runs on one machine apart, as in kestranet4321a and
    // kestranet4321b.
    const std::string prefix = "kestranet" + std::to_string(getpid());
    TestUser first(prefix + "a", dir_.Path());
    TestUser second(prefix + "b", dir_.Path());
    ASSERT_TRUE(first.Added() && second.Added());
    // Declared after the users so that it is destroyed first: userdel refuses a user who still has
    // a running process.
    std::vector<std::unique_ptr<Process>> services;
    for (const TestUser* user : {&first, &second}) {
        // The log is opened by the spawned child while it is still root, beside the home and not
        // in it; the service then writes through the descriptor it inherits.
        services.push_back(std::make_unique<Process>(
            user->As({"systemd-socket-activate", "-l", user->ServiceSocket().string(),
                      (Root() / "usr/bin/kestrane-service").string(), "--sample"},
                     user->Environment()),
            std::vector<std::string>{}, user->Home().parent_path() / (user->Home().filename().string() + ".log")));
        // Run as the user, so that what the command writes belongs to them and not to root.
        const RunResult chosen = RunCommand(
            user->As({(Root() / "usr/bin/kestrane-reg").string(), "add", "Ticker", "US Headlines", "dword", "1"},
                     user->Environment()),
            dir_.Path());
        ASSERT_EQ(chosen.status, 0) << chosen.output;
    }
    auto log = [&](const TestUser& user) { return ReadFile(user.Home().parent_path() / (user.Home().filename().string() + ".log")); };
    auto requests = [&](const TestUser& user) {
        const std::string text = log(user);
        size_t count = 0;
        // Stepping one past each hit is what moves the search on; from the same position it would
        // find the same request for ever.
        for (size_t at = 0; (at = text.find(" GET /ktr/update", at)) != std::string::npos; ++at) ++count;
        return count;
    };
    // A request's log line is written behind its answer: waited for, for a while.
    auto requests_reach = [&](const TestUser& user, size_t count) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             requests(user) < count && std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(20ms)) {
        }
        // The log is read once more, and the true count is returned even when the time ran out or
        // more requests came than awaited, so the callers' comparison with 1 also catches a second
        // one.
        return requests(user);
    };
    // The services bind nothing until their first connection; the sockets exist at once.
    for (const TestUser* user : {&first, &second}) {
        // The file is looked for rather than connected to, since a connection would already start
        // the service.
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             !fs::exists(user->ServiceSocket()) && std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(50ms)) {
        }
        ASSERT_TRUE(fs::exists(user->ServiceSocket())) << log(*user);
    }
    const std::vector<std::string> fetch{(Root() / "usr/bin/kestrane-feed").string(), "fetch"};
    const RunResult own = RunCommand(first.As(fetch, first.Environment()), dir_.Path());
    EXPECT_EQ(own.status, 0) << own.output;
    EXPECT_NE(own.output.find("US News"), std::string::npos) << own.output;
    EXPECT_EQ(requests_reach(first, 1), 1u) << log(first);
    // Nothing is waited for here, as an absence has no moment to wait for; a request logged late
    // would still raise the second user's count above 1 at the end.
    EXPECT_EQ(requests(second), 0u) << log(second);

    // The first user, with only XDG_RUNTIME_DIR changed to the second's: the 0700 directories
    // refuse them before any service is asked.
    const RunResult others = RunCommand(first.As(fetch, first.Environment(second.Home() / "runtime")), dir_.Path());
    EXPECT_EQ(others.status, 1) << "the other user's socket is out of reach\n" << others.output;
    EXPECT_EQ(requests(second), 0u) << log(second);

    EXPECT_EQ(RunCommand(second.As(fetch, second.Environment()), dir_.Path()).status, 0);
    EXPECT_EQ(requests_reach(second, 1), 1u) << log(second);
    // Still one: neither the refused attempt nor the second user's fetch came to the first user's
    // service.
    EXPECT_EQ(requests(first), 1u) << log(first);
}

// A new user's service, as the socket unit starts it, with the default configuration
// of real feeds: in a network namespace of its own, so that no test reaches them
// (they fail at once), and reached through its Unix socket. A feed the user adds is
// served at the next refresh, without a restart.
TEST_F(PackageTest, ANewUsersServiceServesTheFeedTheyAddWithoutARestart) {
    // Being root is not enough in every container, so a namespace is tried out with a command that
    // does nothing.
    if (geteuid() != 0 || RunCommand({"unshare", "-n", "true"}, dir_.Path()).status != 0)
        GTEST_SKIP() << "a network namespace of its own needs root";
    const fs::path home = dir_ / "home";
    for (const char* d : {"runtime/kestrane", "state", "config", "cache"}) fs::create_directories(home / d);
    for (const fs::path& d : {home / "runtime", home / "runtime/kestrane"}) fs::permissions(d, fs::perms::owner_all);
    const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                          "XDG_STATE_HOME=" + (home / "state").string(),
                                          "XDG_CONFIG_HOME=" + (home / "config").string(),
                                          "XDG_CACHE_HOME=" + (home / "cache").string()};
    const fs::path feed = dir_ / "mine.rss";
    // The stream is a temporary, closed at the end of this statement, so the feed is whole on disk
    // before any service can read it.
    std::ofstream(feed) << "<rss><channel><title>Mine</title><item><title>My own headline</title>"
                           "<link>https://m.example/1</link></item></channel></rss>";
    const fs::path socket = home / "runtime/kestrane/service.socket";
    // The activator hands on only the environment it is told to, as the user's
    // systemd hands on HOME and the XDG directories.
    std::vector<std::string> activate = {"unshare", "-n", "systemd-socket-activate", "-l", socket.string()};
    for (const std::string& entry : env) activate.push_back("--setenv=" + entry);
    activate.push_back((Root() / "usr/bin/kestrane-service").string());
    Process service(activate, Environment(env), dir_ / "service.log");
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !fs::exists(socket) && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
    }
    ASSERT_TRUE(fs::exists(socket)) << ReadFile(dir_ / "service.log");
    const RunResult chosen =
        RunCommand({(Root() / "usr/bin/kestrane-reg").string(), "add", "Ticker", "US Headlines", "dword", "1"},
                   dir_.Path(), env);
    ASSERT_EQ(chosen.status, 0) << chosen.output;
    const std::vector<std::string> fetch{(Root() / "usr/bin/kestrane-feed").string(), "fetch"};
    // This first connection starts the service. The fetch must succeed although the public feeds
    // cannot be reached.
    const RunResult first = RunCommand(fetch, dir_.Path(), env);
    EXPECT_EQ(first.status, 0) << first.output << ReadFile(dir_ / "service.log");
    EXPECT_NE(ReadFile(dir_ / "service.log").find("https://feeds."), std::string::npos)
        << "the default's public feeds were tried: " << ReadFile(dir_ / "service.log");

    // The same program, run as a command beside the service already running, which is not
    // restarted and has to pick up the change by itself.
    const RunResult added =
        RunCommand({(Root() / "usr/bin/kestrane-service").string(), "feeds", "add", "rt", "file://" + feed.string()},
                   dir_.Path(), env);
    ASSERT_EQ(added.status, 0) << added.output;
    EXPECT_TRUE(fs::exists(home / "config/kestrane-service/service.conf"));
    RunResult later;
    // The text starts out empty, so at least one fetch is made. A fetch before the refresh simply
    // lacks the headline and is repeated; only the last answer is judged.
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         later.output.find("My own headline") == std::string::npos && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(200ms)) {
        later = RunCommand(fetch, dir_.Path(), env);
    }
    EXPECT_NE(later.output.find("My own headline"), std::string::npos) << later.output << ReadFile(dir_ / "service.log");
}

// A second build, compiled afresh in other directories, makes the same bytes.
TEST(PackageBuildTest, TwoBuildsOfOneCommitAreTheSameBytes) {
    const fs::path first = BuiltPackage("kestrane-ticker");
    ASSERT_FALSE(first.empty()) << "the fixture package_build makes it";
    TempDir dir;
    // The compiler cache is off, since objects taken from the first build would be the same
    // without proving anything, and the separate work directory lets a build path left in the
    // binaries show up as a difference.
    const RunResult built = RunCommand({fs::path(KESTRANE_SOURCE_DIR) / "scripts/package", "--output", dir / "debs", "--work",
                                        dir / "work"},
                                       dir.Path(), {"CCACHE_DISABLE=1", "DEB_BUILD_OPTIONS=parallel=4"});
    ASSERT_EQ(built.status, 0) << built.output;
    for (const char* name : {"kestrane-ticker", "kestrane-ticker-dbgsym"}) {
        // BuiltPackage puts "_" behind the name, so "kestrane-ticker" does not also find the
        // dbgsym package. An empty path means none or several.
        const fs::path again = BuiltPackage(name, dir / "debs");
        ASSERT_FALSE(again.empty()) << name;
        EXPECT_EQ(again.filename(), BuiltPackage(name).filename());
        // EXPECT_TRUE on a comparison, not EXPECT_EQ, which would print both packages' bytes on a
        // failure.
        EXPECT_TRUE(ReadFile(again) == ReadFile(BuiltPackage(name))) << name << " differs between two builds";
    }
}

}  // namespace
}  // namespace kestrane::testing
