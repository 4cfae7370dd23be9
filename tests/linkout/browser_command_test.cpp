// The browser command: the cut at the start-page switch, the hive's command, the
// freedesktop default browser and its Exec line, and the last resort.
#include "kestrane/linkout/browser_command.h"

#include <gtest/gtest.h>

#include "kestrane/platform/hive.h"
#include "support/temp_dir.h"

namespace kestrane::linkout {
namespace {

using kestrane::testing::TempDir;

using Words = std::vector<std::string>;

// The cut is a plain text search in two passes: the first "-nohome" anywhere, and only if there is
// none, the first "-h". Everything from the match on goes, while the space before it stays. Word
// boundaries do not count, so "/opt/x-hyper/run" alone is cut to "/opt/x", yet the same path
// followed by -nohome survives whole.
TEST(CutAtStartPageSwitchTest, CutsAtTheFirstNohomeElseAtTheFirstDashH) {
    struct Case {
        std::string command, expected;
        const char* why;
    } cases[] = {
        {"C:\\PROGRA~1\\NETSCAPE\\NETSCAPE.EXE -nohome", "C:\\PROGRA~1\\NETSCAPE\\NETSCAPE.EXE ", "path, space, -nohome"},
        {"/usr/bin/browser -h \"%1\"", "/usr/bin/browser ", "-h before a placeholder"},
        {"/opt/x-hyper/run -nohome", "/opt/x-hyper/run ", "-nohome wins over an earlier -h"},
        {"/opt/x-hyper/run", "/opt/x", "-h inside the path"},
        {"/usr/bin/browser -H -NOHOME", "/usr/bin/browser -H -NOHOME", "case-sensitive"},
        {"/usr/bin/browser", "/usr/bin/browser", "no switch"},
    };
    for (const Case& c : cases) EXPECT_EQ(CutAtStartPageSwitch(c.command), c.expected) << c.why;
}

TEST(ExpandExecTest, FieldCodesQuotingAndTheUrlAsOneArgument) {
    // The space, quotes, semicolon and $(id) would show up as extra or altered words if the URL
    // were put in before the line is split, or were split again afterwards.
    const std::string url = "http://x.example/a b\"c';$(id)";
    // In order: the name for %c, the icon for %i and the desktop file's path for %k.
    const ExecFields fields{"Web", "web-icon", "/apps/web.desktop"};
    struct Case {
        std::string exec;
        // nullopt stands for a line that cannot be used at all, as opposed to a list with fewer
        // words. A malformed line yields no partial command.
        std::optional<Words> expected;
        const char* why;
    } cases[] = {
        {"web %u", Words{"web", url}, "%u"},
        {"web %U", Words{"web", url}, "%U with one URL"},
        {"web %f", Words{"web", url}, "%f"},
        {"web --new-window", Words{"web", "--new-window", url}, "no code: the URL is appended"},
        {"web --url=%u", Words{"web", "--url=" + url}, "%u inside a word"},
        {"\"/opt/my web/web\" %u", Words{"/opt/my web/web", url}, "quoted program with a space"},
        {"web \"a \\\"q\\\" \\$ \\\\ \\`\" %u", Words{"web", "a \"q\" $ \\ `", url}, "escapes inside quotes"},
        {"web \"%u\"", Words{"web", "%u", url}, "no codes inside quotes"},
        {"web 100%% %u", Words{"web", "100%", url}, "%% is a percent sign"},
        {"web %i %c %k %u", Words{"web", "--icon", "web-icon", "Web", "/apps/web.desktop", url}, "%i %c %k"},
        {"web %d %D %n %N %v %m %u", Words{"web", url}, "deprecated codes vanish"},
        {"web \"\" %u", Words{"web", "", url}, "an empty quoted argument stays"},
        {"web %x", std::nullopt, "unknown code"},
        {"web %", std::nullopt, "code cut off"},
        {"web \"open", std::nullopt, "unclosed quote"},
        {"%u", std::nullopt, "the URL must never be the program"},
        {"", std::nullopt, "no program"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandExec(c.exec, fields, url), c.expected) << c.why;
    // With an icon, %i becomes two words, "--icon" and the name; with an empty one it must vanish
    // altogether, not leave a lone "--icon". The parentheses around Words keep the macro from
    // splitting its arguments at the comma inside the braces.
    EXPECT_EQ(ExpandExec("web %i %u", ExecFields{}, url), (Words{"web", url})) << "%i without an icon";
}

TEST(UnescapeDesktopValueTest, StringEscapes) {
    // In the file's own characters the input is a\sb\\c\td\ne\rf, which covers the five escapes
    // that are decoded: space, backslash, tab, newline and carriage return.
    EXPECT_EQ(UnescapeDesktopValue("a\\sb\\\\c\\td\\ne\\rf"), "a b\\c\td\ne\rf");
    // Other escapes keep their backslash, because \" and \$ belong to the quoting that ExpandExec
    // undoes later. A single backslash at the very end is kept too.
    EXPECT_EQ(UnescapeDesktopValue("keep \\\" and \\$ for Exec\\"), "keep \\\" and \\$ for Exec\\");
}

// A user's freedesktop directories in a temp dir, and no system ones.
class BrowserCommandTest : public ::testing::Test {
protected:
    // Every directory the lookup consults lies in the temporary directory, so a browser installed
    // on the machine cannot decide a result.
    BrowserCommandTest() {
        environment_.Set("HOME", (dir_.Path() / "home").string());
        environment_.Set("XDG_CONFIG_DIRS", (dir_.Path() / "etc-xdg").string());
        environment_.Set("XDG_DATA_DIRS", (dir_.Path() / "usr-share").string());
        hive_ = platform::OpenHive(dir_.Path() / "registry.sqlite");
    }
    // The size counts a terminating zero, as registry string data does. A failing ASSERT leaves
    // only this helper, not the calling test.
    void SetHiveCommand(std::string_view text) {
        ASSERT_TRUE(hive_->SetValue(HttpCommandKey, "", platform::HiveValue::Sz(text, text.size() + 1)));
    }
    // The extra lines come last but still inside the [Desktop Entry] group, which is where Hidden=
    // and Icon= have to stand.
    void WriteDesktop(const std::string& relative, std::string_view exec, std::string_view extra = "") {
        dir_.Write(relative, "[Desktop Entry]\nType=Application\nName=Web\nExec=" + std::string(exec) + "\n" +
                                 std::string(extra));
    }
    // The two other.desktop lines are decoys, one in the wrong group and one for the wrong type;
    // no test installs that entry. Only the http line under [Default Applications] counts, and the
    // spaces around its equals sign must be accepted.
    void WriteMimeapps(const std::string& relative, std::string_view ids) {
        dir_.Write(relative, "[Added Associations]\nx-scheme-handler/http=other.desktop\n"
                             "[Default Applications]\ntext/html=other.desktop\nx-scheme-handler/http = " +
                                 std::string(ids) + "\n");
    }

    // Declared first and so destroyed last, after the hive whose database file lies in it.
    TempDir dir_;
    Environment environment_;
    std::unique_ptr<platform::Hive> hive_;
};

// The command's text keeps its quotes and the space left by the cut; BrowserArguments removes the
// quotes and makes no empty word of the space. Without a field code the URL is added as the last
// argument, its own space intact.
TEST_F(BrowserCommandTest, HiveCommandIsCutAndItsQuotedProgramKeptWhole) {
    ASSERT_TRUE(hive_);
    SetHiveCommand("\"/opt/my browser/run\" -nohome");
    const BrowserCommandLine command = BrowserCommand(hive_.get(), environment_);
    EXPECT_EQ(command.text, "\"/opt/my browser/run\" ");
    EXPECT_EQ(BrowserArguments(command, "http://a.example/x y"), (Words{"/opt/my browser/run", "http://a.example/x y"}));
}

TEST_F(BrowserCommandTest, AnUnusableHiveCommandGivesWayToTheFreedesktopBrowser) {
    ASSERT_TRUE(hive_);
    WriteMimeapps("home/.config/mimeapps.list", "web.desktop");
    WriteDesktop("home/.local/share/applications/web.desktop", "/opt/web/web %u");
    const std::string tooLong = "/usr/bin/" + std::string(MaxBrowserCommandLength, 'b');
    // After the cut, the first text is empty and the second blank; the third has a quote that is
    // never closed, and the fourth is nine characters over the bound. Each must lead on to the
    // desktop entry instead of failing.
    for (std::string_view text : {std::string_view("-nohome"), std::string_view("  -h %1"),
                                  std::string_view("\"/opt/unclosed -nohome"), std::string_view(tooLong)}) {
        SetHiveCommand(text);
        EXPECT_EQ(BrowserCommand(hive_.get(), environment_).text, "/opt/web/web %u") << text;
    }
    hive_->SetValue(HttpCommandKey, "", platform::HiveValue::Dword(7));
    EXPECT_EQ(BrowserCommand(hive_.get(), environment_).text, "/opt/web/web %u") << "not a text value";
}

// The steps build on one another: files stay in place, and each step adds or replaces a list that
// ranks above the one that answered before. Running a step alone would test something else.
TEST_F(BrowserCommandTest, FreedesktopDefaultFollowsTheListOrderAndSkipsWhatIsNotInstalled) {
    // The colon separates desktop names in order of preference. In lower case they become the list
    // names, xfce-mimeapps.list before gnome-mimeapps.list.
    environment_.Set("XDG_CURRENT_DESKTOP", "XFCE:GNOME");
    WriteMimeapps("etc-xdg/mimeapps.list", "system.desktop");
    WriteDesktop("usr-share/applications/system.desktop", "/usr/bin/system-web %U");
    EXPECT_EQ(BrowserCommand(nullptr, environment_).text, "/usr/bin/system-web %U") << "the system's list";

    // gone.desktop has no file, and Hidden=true makes an entry count as deleted. With both passed
    // over, the search goes on to the system's list.
    WriteMimeapps("home/.config/mimeapps.list", "gone.desktop;hidden.desktop;");
    WriteDesktop("home/.local/share/applications/hidden.desktop", "/usr/bin/hidden", "Hidden=true\n");
    EXPECT_EQ(BrowserCommand(nullptr, environment_).text, "/usr/bin/system-web %U")
        << "a list whose entries are not installed is passed over";

    // The user's list may name an entry from the system's data directory: lists and entries are
    // searched separately.
    WriteMimeapps("home/.config/mimeapps.list", "gone.desktop;mine.desktop;");
    WriteDesktop("usr-share/applications/mine.desktop", "/usr/bin/mine --new-window %u");
    EXPECT_EQ(BrowserCommand(nullptr, environment_).text, "/usr/bin/mine --new-window %u") << "user's list first";

    // Pointing back at system.desktop makes the change visible, since the plain user list would
    // still answer with mine.desktop.
    WriteMimeapps("home/.config/gnome-mimeapps.list", "system.desktop");
    EXPECT_EQ(BrowserCommand(nullptr, environment_).text, "/usr/bin/system-web %U") << "desktop's own list first";

    // XFCE is named first, so this list is consulted before GNOME's. Its only name contains a
    // path, yields no browser, and GNOME's list answers as before.
    WriteMimeapps("home/.config/xfce-mimeapps.list", "../escape.desktop");
    EXPECT_EQ(BrowserCommand(nullptr, environment_).text, "/usr/bin/system-web %U") << "not a desktop id";
}

// The cut applies to a desktop entry's Exec line as well, and "-hide" is removed because it begins
// with "-h". The text keeps %u, which BrowserArguments replaces, so the URL is not appended a
// second time.
TEST_F(BrowserCommandTest, DesktopExecGetsTheCutAndItsFieldCodes) {
    WriteMimeapps("home/.config/mimeapps.list", "web.desktop");
    WriteDesktop("home/.local/share/applications/web.desktop", "/opt/web/web --private %u -hide", "Icon=web\n");
    const BrowserCommandLine command = BrowserCommand(nullptr, environment_);
    EXPECT_EQ(command.text, "/opt/web/web --private %u ");
    EXPECT_EQ(BrowserArguments(command, "http://a.example/"), (Words{"/opt/web/web", "--private", "http://a.example/"}));
}

TEST_F(BrowserCommandTest, LastResortIsXdgOpen) {
    // With the program before it and " %u" after it, the line is 16 characters over the bound, so
    // the only installed entry is unusable.
    const std::string tooLong = "/usr/bin/web " + std::string(MaxBrowserCommandLength, 'a') + " %u";
    WriteMimeapps("home/.config/mimeapps.list", "long.desktop;");
    WriteDesktop("home/.local/share/applications/long.desktop", tooLong);
    // A missing hive and a hive without the value must behave alike. The cast gives both list
    // elements the same type, without which the list's type cannot be deduced.
    for (platform::Hive* hive : {static_cast<platform::Hive*>(nullptr), hive_.get()}) {
        const BrowserCommandLine command = BrowserCommand(hive, environment_);
        EXPECT_EQ(command.text, "xdg-open");
        EXPECT_EQ(BrowserArguments(command, "http://a.example/"), (Words{"xdg-open", "http://a.example/"}));
    }
}

}  // namespace
}  // namespace kestrane::linkout
