// The Debian package as a user's system meets it: built with CPack from this build,
// its files and modes, and the Debian, desktop and AppStream validators.
#include <sys/stat.h>

#include "package_fixture.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;

// Inspects the unpacked package and then hands it to the outside validators. PackageTest builds
// and unpacks the .deb anew for each test, so neither test depends on the other; deb_ serves for
// questions about the control data, Root() for the installed files. Tools run through RunCommand,
// which returns the exit status together with standard output and standard error, so a failed
// check can print what the tool said.
TEST_F(PackageTest, HoldsThePrograms_TheirDataAndTheDesktopsFilesWithTheirModes) {
    EXPECT_EQ(deb_.filename(), "kestrane-ticker_" KESTRANE_VERSION "_amd64.deb") << "named for the project's version";
    struct Entry {
        const char* path;
        fs::file_type type;
        unsigned mode;
    } entries[] = {
        {"usr/bin/ticker", fs::file_type::regular, 0755},
        {"usr/bin/ticker-service", fs::file_type::regular, 0755},
        {"usr/bin/ticker-reg", fs::file_type::regular, 0755},
        {"usr/bin/ticker-feed", fs::file_type::regular, 0755},
        {"usr/bin/ticker-sign", fs::file_type::regular, 0755},
        {"usr/share/kestrane/ktrhelp.html", fs::file_type::regular, 0644},
        {"usr/share/kestrane/service-sample/service.conf", fs::file_type::regular, 0644},
        {"usr/share/applications/com.kestrane.Ticker.desktop", fs::file_type::regular, 0644},
        {"usr/share/metainfo/com.kestrane.Ticker.metainfo.xml", fs::file_type::regular, 0644},
        {"etc/xdg/autostart/com.kestrane.Ticker.desktop", fs::file_type::regular, 0644},
        {"usr/lib/systemd/user/kestrane-service.socket", fs::file_type::regular, 0644},
        {"usr/lib/systemd/user/kestrane-service.service", fs::file_type::regular, 0644},
        {"usr/lib/systemd/user/sockets.target.wants/kestrane-service.socket", fs::file_type::symlink, 0777},
        {"usr/share/doc/kestrane-ticker/copyright", fs::file_type::regular, 0644},
    };
    for (const Entry& e : entries) {
        // symlink_status does not follow links, so the entry under sockets.target.wants is judged
        // as the link itself and not as the unit it points to.
        const fs::file_status status = fs::symlink_status(Root() / e.path);
        EXPECT_EQ(status.type(), e.type) << e.path;
        // Compared as a whole, so an extra bit such as setuid fails as well as a missing one.
        EXPECT_EQ(unsigned(status.permissions()), e.mode) << e.path;
    }
    for (const char* size : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
        const fs::path icon = Root() / "usr/share/icons/hicolor" / size / "apps/com.kestrane.Ticker.png";
        EXPECT_TRUE(fs::is_regular_file(icon)) << icon;
    }
    for (const char* program : {"ticker", "ticker-service", "ticker-reg", "ticker-feed", "ticker-sign"}) {
        const fs::path page = Root() / "usr/share/man/man1" / (std::string(program) + ".1.gz");
        // The fixed width keeps the page layout, and with it any warnings about long lines,
        // independent of the terminal the tests run in.
        const RunResult shown = RunCommand({"man", "--warnings", "-l", page}, dir_.Path(), {"MANWIDTH=80"});
        EXPECT_EQ(shown.status, 0) << page;
        EXPECT_NE(shown.output.find("NAME"), std::string::npos) << page;
        // Warnings need not change the exit status of man, so the captured output is searched for
        // them too.
        EXPECT_EQ(shown.output.find("warning"), std::string::npos) << shown.output;
    }
    EXPECT_FALSE(fs::exists(Root() / "usr/local")) << "nothing for the local administrator's tree";
    EXPECT_TRUE(fs::is_regular_file(Root() / "usr/libexec/kestrane/ticker-http")) << "where the ticker looks for it";

    const RunResult control = RunCommand({"dpkg-deb", "-f", deb_, "Depends"}, dir_.Path());
    // Searched as parts of the field, so version bounds and longer package names that begin the
    // same way, such as libcurl4t64, also match.
    for (const char* dependency : {"libqt6widgets6", "libcurl4", "libsqlite3-0", "qt6-qpa-plugins", "fonts-liberation2"})
        EXPECT_NE(control.output.find(dependency), std::string::npos) << control.output;
    // Compared in full with its line end, so a second recommended package would fail here.
    EXPECT_EQ(RunCommand({"dpkg-deb", "-f", deb_, "Recommends"}, dir_.Path()).output, "xdg-utils\n")
        << "the default browser is reached through xdg-open";

    // readlink prints the stored target without resolving it. The target must be relative: it then
    // leads from sockets.target.wants to the unit one directory up, wherever the tree is unpacked.
    EXPECT_EQ(RunCommand({"readlink", Root() / "usr/lib/systemd/user/sockets.target.wants/kestrane-service.socket"},
                  dir_.Path()).output, "../kestrane-service.socket\n")
        << "the socket starts with every user's session";
    const std::string socketUnit = ReadFile(Root() / "usr/lib/systemd/user/kestrane-service.socket");
    // The line ends on both sides make this match a whole line, so a longer port number or a
    // commented-out entry does not pass.
    EXPECT_NE(socketUnit.find("\nListenStream=127.0.0.1:8421\n"), std::string::npos) << socketUnit;
    EXPECT_NE(socketUnit.find("\nWantedBy=sockets.target\n"), std::string::npos) << socketUnit;
    const std::string serviceUnit = ReadFile(Root() / "usr/lib/systemd/user/kestrane-service.service");
    EXPECT_NE(serviceUnit.find("\nExecStart=/usr/bin/ticker-service\n"), std::string::npos) << serviceUnit;
    EXPECT_NE(ReadFile(Root() / "etc/xdg/autostart/com.kestrane.Ticker.desktop").find("\nTryExec=ticker\n"),
              std::string::npos)
        << "a removed program's leftover entry starts nothing";
}

TEST_F(PackageTest, PassesTheDebianDesktopAndAppStreamValidators) {
    // Without --fail-on, warnings would not make the exit status nonzero; with it, the status
    // alone decides.
    const RunResult lintian = RunCommand({"lintian", "--fail-on", "error,warning", deb_}, dir_.Path());
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    for (const char* entry :
         {"usr/share/applications/com.kestrane.Ticker.desktop", "etc/xdg/autostart/com.kestrane.Ticker.desktop"}) {
        const RunResult desktop = RunCommand({"desktop-file-validate", Root() / entry}, dir_.Path());
        EXPECT_EQ(desktop.status, 0) << entry << ": " << desktop.output;
        // The validator can print warnings or hints and still exit with 0, so its output has to be
        // empty as well.
        EXPECT_EQ(desktop.output, "") << entry;
    }
    // --no-net keeps the check from fetching the URLs in the metadata, so the result does not
    // depend on a network connection.
    const RunResult metainfo = RunCommand(
        {"appstreamcli", "validate", "--no-net", "--pedantic", Root() / "usr/share/metainfo/com.kestrane.Ticker.metainfo.xml"},
        dir_.Path());
    EXPECT_EQ(metainfo.status, 0) << metainfo.output;
}

}  // namespace
}  // namespace kestrane::testing
