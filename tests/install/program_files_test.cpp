// Where the program's files live: beside a build's program, or split over the XDG
// directories and the data directory when installed.
#include "kestrane/platform/program_directory.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace kestrane::platform {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Nothing creates this directory, so the expected paths follow from the given folder alone and no
// file has to exist for Path() to name it.
TEST(ProgramFiles, BesideTheProgramEveryFileIsInItsDirectory) {
    const ProgramFiles files = ProgramFiles::Beside("/opt/ticker/");
    EXPECT_EQ(files.Path(ProgramFile::NewsCache), "/opt/ticker/News.Dat");
    EXPECT_EQ(files.Path(ProgramFile::SponsorCache), "/opt/ticker/Sponsor.Dat");
    EXPECT_EQ(files.Path(ProgramFile::SponsorIni), "/opt/ticker/sponsor.ini");
    EXPECT_EQ(files.Path(ProgramFile::HelpPage), "/opt/ticker/ktrhelp.html");
    EXPECT_EQ(files.Path(ProgramFile::ServiceSample), "/opt/ticker/service-sample");
    EXPECT_EQ(files.Path(ProgramFile::HttpHelper), "/opt/ticker/ticker-http");
    EXPECT_TRUE(files.SelfUpdateAllowed());
    EXPECT_FALSE(files.IsInstalled());
}

TEST(ProgramFiles, InstalledSplitsByKindAndDoesNotUpdateItself) {
    // The system configuration directory is passed in, so the result doesn't depend on what the
    // machine running the test has under its own /etc.
    const ProgramFiles files = ProgramFiles::Installed("/usr/bin/", {"/home/u/.cache", "/home/u/.config"},
                                                       "/nonexistent/etc/kestrane");
    EXPECT_EQ(files.Path(ProgramFile::NewsCache), "/home/u/.cache/kestrane/News.Dat");
    EXPECT_EQ(files.Path(ProgramFile::SponsorCache), "/home/u/.cache/kestrane/Sponsor.Dat");
    EXPECT_EQ(files.Path(ProgramFile::SponsorIni), "/nonexistent/etc/kestrane/sponsor.ini") << "the user has none";
    // The data directory is derived from the program's: /usr/bin/ gives the prefix /usr, and from
    // that /usr/share/kestrane.
    EXPECT_EQ(files.Path(ProgramFile::HelpPage), "/usr/share/kestrane/ktrhelp.html");
    EXPECT_EQ(files.Path(ProgramFile::ServiceSample), "/usr/share/kestrane/service-sample");
    // Path() would pick by which helper exists on the machine, so the whole ordered list is
    // compared instead.
    EXPECT_EQ(files.Candidates(ProgramFile::HttpHelper),
              (std::vector<fs::path>{"/usr/bin/ticker-http", "/usr/libexec/kestrane/ticker-http"}));
    // In std::filesystem the parent of "/usr/bin/" is "/usr/bin", but the parent of "/usr/bin" is
    // "/usr". Both spellings must still lead to the prefix /usr.
    EXPECT_EQ(ProgramFiles::Installed("/usr/bin", {}).Path(ProgramFile::HelpPage), "/usr/share/kestrane/ktrhelp.html")
        << "without a final separator";
    EXPECT_FALSE(files.SelfUpdateAllowed());
    EXPECT_TRUE(files.IsInstalled());
}

// A read-only portable folder: the cache in the user's cache directory, the rest beside.
TEST(ProgramFiles, AReadOnlyFolderKeepsItsCacheInTheUsersDirectoryAndDoesNotUpdateItself) {
    const ProgramFiles files = ProgramFiles::BesideReadOnly("/media/stick/ticker/", {"/home/u/.cache", "/home/u/.config"});
    EXPECT_EQ(files.Path(ProgramFile::NewsCache), "/home/u/.cache/kestrane/News.Dat");
    EXPECT_EQ(files.Path(ProgramFile::SponsorCache), "/home/u/.cache/kestrane/Sponsor.Dat");
    EXPECT_EQ(files.Path(ProgramFile::SponsorIni), "/media/stick/ticker/sponsor.ini");
    EXPECT_EQ(files.Path(ProgramFile::HelpPage), "/media/stick/ticker/ktrhelp.html");
    EXPECT_EQ(files.Candidates(ProgramFile::HttpHelper).front(), "/media/stick/ticker/ticker-http");
    EXPECT_FALSE(files.SelfUpdateAllowed());
    EXPECT_TRUE(files.InReadOnlyFolder());
    EXPECT_FALSE(files.IsInstalled());
}

TEST(ProgramFiles, TheHttpHelperIsLookedForBesideTheProgramFirstThenInTheInstalledPlace) {
    // `found` is relative to the row's temporary directory, and null means that neither place has
    // a usable helper.
    struct Case { bool beside, installed; const char* found; const char* why; };
    const Case cases[] = {
        {true, true, "prefix/bin/ticker-http", "both: the one beside the program"},
        {false, true, "prefix/libexec/kestrane/ticker-http", "only the installed one"},
        {true, false, "prefix/bin/ticker-http", "only the one beside"},
        {false, false, nullptr, "neither: missing"},
    };
    // Each row gets a fresh directory, so a helper made for one row can't be found by the next.
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir / "prefix/bin");
        // A file that cannot be run is no helper.
        dir.Write("prefix/bin/ticker-http", "");
        // The empty file beside the program exists in every row; `beside` only decides whether it
        // may be executed. The second row therefore proves that a file without execute permission
        // is passed over for the installed one.
        if (c.beside) fs::permissions(dir / "prefix/bin/ticker-http", fs::perms::owner_all);
        if (c.installed) {
            dir.Write("prefix/libexec/kestrane/ticker-http", "");
            fs::permissions(dir / "prefix/libexec/kestrane/ticker-http", fs::perms::owner_all);
        }
        const ProgramFiles files = ProgramFiles::Beside(dir / "prefix/bin/");
        EXPECT_EQ(files.Present(ProgramFile::HttpHelper), c.found != nullptr) << c.why;
        if (c.found) {
            EXPECT_EQ(files.Path(ProgramFile::HttpHelper), dir / c.found) << c.why;
        }
        // The candidates are the same in every row: the list names where to look, and only Path()
        // and Present() depend on what is there.
        EXPECT_EQ(files.Candidates(ProgramFile::HttpHelper),
                  (std::vector<fs::path>{dir / "prefix/bin/ticker-http", dir / "prefix/libexec/kestrane/ticker-http"}))
            << c.why;
    }
}

TEST(ProgramFiles, TheUsersSponsorIniWinsAndIsLookedForAtEachUse) {
    TempDir dir;
    dir.Write("etc/sponsor.ini", "[Sponsor]\n");
    // Built before the user's file exists and used again after it appears, so a path looked up
    // once and remembered would fail the last check.
    const ProgramFiles files = ProgramFiles::Installed("/usr/bin/", {dir / "cache", dir / "config"}, dir / "etc");
    EXPECT_EQ(files.Path(ProgramFile::SponsorIni), dir / "etc/sponsor.ini");
    dir.Write("config/kestrane/sponsor.ini", "[Sponsor]\n");
    EXPECT_EQ(files.Path(ProgramFile::SponsorIni), dir / "config/kestrane/sponsor.ini");
}

TEST(ProgramFiles, TheCacheDirectoryIsMadeOwnerOnly) {
    TempDir dir;
    // Neither deep nor deep/cache exists yet, so the missing parents have to be made as well.
    const ProgramFiles files = ProgramFiles::Installed("/usr/bin/", {dir / "deep/cache", dir / "config"});
    ASSERT_TRUE(files.MakeCacheDirectory());
    struct stat info {};
    ASSERT_EQ(stat((dir / "deep/cache/kestrane").c_str(), &info), 0);
    // The mask leaves only the permission bits. With a common umask of 022, a directory made with
    // default permissions would show 0755 here.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(files.MakeCacheDirectory()) << "an existing directory is fine";
    // A regular file stands where the cache home should be. No directory can be made below it,
    // even by root, so the call has to report failure.
    dir.Write("file", "");
    EXPECT_FALSE(ProgramFiles::Installed("/usr/bin/", {dir / "file", dir / "config"}).MakeCacheDirectory());
}

// Each row sets the two variables; HOME is the temporary directory.
TEST(XdgDirectories, AbsoluteValuesAreTakenAndOthersFallBackToHome) {
    TempDir home;
    setenv("HOME", home.Path().c_str(), 1);
    // A null value means the variable is unset, while "" means it is set but empty; the rows cover
    // both.
    struct Case {
        const char* cache;
        const char* config;
        fs::path cacheHome, configHome;
        const char* why;
    } cases[] = {
        {nullptr, nullptr, home / ".cache", home / ".config", "unset: the defaults under HOME"},
        {"/x/cache", "/x/config", "/x/cache", "/x/config", "absolute values are used"},
        {"rel/cache", "", home / ".cache", home / ".config", "relative and empty values are ignored"},
    };
    for (const Case& c : cases) {
        // Both variables are set or removed in every row, so no value is left over from the row
        // before.
        if (c.cache) setenv("XDG_CACHE_HOME", c.cache, 1); else unsetenv("XDG_CACHE_HOME");
        if (c.config) setenv("XDG_CONFIG_HOME", c.config, 1); else unsetenv("XDG_CONFIG_HOME");
        const XdgDirectories xdg = XdgDirectories::FromEnvironment();
        EXPECT_EQ(xdg.cacheHome, c.cacheHome) << c.why;
        EXPECT_EQ(xdg.configHome, c.configHome) << c.why;
    }
}

TEST(RunsInstalled, ABuildTreeRunsBesideItselfAndAPackagesBinDoesNot) {
    TempDir dir;
    dir.Write("build/bin/ktrhelp.html", "help");
    dir.Write("prefix/share/kestrane/ktrhelp.html", "help");
    fs::create_directories(dir / "prefix/bin");
    fs::create_directories(dir / "plain");
    EXPECT_FALSE(RunsInstalled(dir / "build/bin/")) << "a build tree keeps its files beside the program";
    EXPECT_TRUE(RunsInstalled(dir / "prefix/bin/")) << "the help page is in the prefix's data directory";
    // Neither place has a help page here, so its absence beside the program isn't enough to count
    // as installed.
    EXPECT_FALSE(RunsInstalled(dir / "plain/")) << "an unpacked folder of its own is a portable install";
}

// Drops the capabilities that let root write anywhere, so a mode without write
// bits binds this process as it binds a user.
void DropFileOverrides() {
    // Pid 0 means the calling thread. Version 3 of the interface passes 64 capability bits as two
    // 32-bit halves, hence the array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) _exit(3);
    // The current sets are read first and only these three bits cleared. CAP_FOWNER is 3, so it is
    // bit 3 of data[0], mask 0x8. Each bit leaves both sets because the kernel rejects an
    // effective capability that isn't permitted.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    if (syscall(SYS_capset, &header, data) != 0) _exit(3);
}

TEST(RunsInstalled, ADirectoryTheUserCannotWriteIsStillPortable) {
    TempDir dir;
    dir.Write("bin/ktrhelp.html", "help");
    ASSERT_EQ(chmod((dir / "bin").c_str(), 0555), 0);
    // Dropped capabilities can't be regained, so a child gives them up and the test process keeps
    // its own. _exit ends the child without running local destructors or exit handlers, leaving
    // the temporary directory to the parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DropFileOverrides();
        _exit(RunsInstalled(dir / "bin/") ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Write permission is restored before the assertion below, which may leave the test early, so
    // the directory's contents can be removed again.
    chmod((dir / "bin").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    // The child exits with 1 for portable, 0 for installed and 3 when the capabilities couldn't be
    // changed, so a failed setup isn't mistaken for an answer.
    EXPECT_EQ(WEXITSTATUS(status), 1) << "a read-only folder with the help page beside the program";
}

}  // namespace
}  // namespace kestrane::platform
