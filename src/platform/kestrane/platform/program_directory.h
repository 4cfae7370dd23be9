// Where each of the program's own files lives. A portable program (a build tree, an
// unpacked folder) keeps them all beside itself; when its folder cannot be written
// (read-only media) its cached answers go to $XDG_CACHE_HOME/kestrane/ and it does
// not update itself. An installed one, whose directory belongs to the package
// manager, splits them by kind: cached answers under $XDG_CACHE_HOME/kestrane/, the
// sponsor's "sponsor.ini" from $XDG_CONFIG_HOME/kestrane/ (else /etc/kestrane/),
// read-only data from its prefix's share/kestrane/; and it does not update itself.
// The helper program is looked for beside the program first, then in the prefix's
// libexec/kestrane/. No other code knows which layout is in use: every caller asks
// ProgramFiles.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::platform {

// The directory of the running executable, ending with "/".
std::string ProgramDirectory();
// The running executable's own file, whatever it was installed as; empty when unknown.
std::filesystem::path ProgramPath();
// The user's runtime directory: $XDG_RUNTIME_DIR when absolute, else systemd's
// /run/user/UID, where the user's own sockets live.
std::filesystem::path RuntimeDirectory();

enum class ProgramFile {
    NewsCache,      // "News.Dat", the last content answer
    SponsorCache,   // "Sponsor.Dat", the last sponsor list
    SponsorIni,     // "sponsor.ini", the sponsor's settings, read only
    HelpPage,       // "ktrhelp.html", read only
    ServiceSample,  // "service-sample/", the content service's bundled data, read only
    HttpHelper,     // "ticker-http", the program that runs the HTTP sessions
};

// The XDG base directories of the current user, made absolute by the XDG rules.
struct XdgDirectories {
    std::filesystem::path cacheHome;   // $XDG_CACHE_HOME, else ~/.cache
    std::filesystem::path configHome;  // $XDG_CONFIG_HOME, else ~/.config
    static XdgDirectories FromEnvironment();
};

class ProgramFiles {
public:
    // Every file beside the program in `directory`.
    static ProgramFiles Beside(const std::filesystem::path& directory);
    // A portable folder that cannot be written: the cached answers in the user's
    // cache directory, everything else beside the program, no self-update.
    static ProgramFiles BesideReadOnly(const std::filesystem::path& directory, const XdgDirectories& xdg);
    // The installed layout of a program in `programDirectory` (<prefix>/bin/);
    // systemConfig is where "sponsor.ini" is looked for when the user has none.
    static ProgramFiles Installed(const std::filesystem::path& programDirectory, const XdgDirectories& xdg,
                                  const std::filesystem::path& systemConfig = "/etc/kestrane");

    // Where `file` is. Answered afresh at each call, so a "sponsor.ini" the user adds
    // while the program runs is seen at its next use. Of several places, the first
    // where the file is (a program: one that can be run), else the first of them.
    std::filesystem::path Path(ProgramFile file) const;
    // Every place `file` is looked for, in order.
    std::vector<std::filesystem::path> Candidates(ProgramFile file) const;
    // false when `file` is in none of its places (a program: none that can be run).
    bool Present(ProgramFile file) const;
    // The directory of the cached answers, made (owner-only) when missing; false when
    // it cannot be made.
    bool MakeCacheDirectory() const;
    // The self-update writes beside the program; an installed program is updated by
    // the package manager instead.
    bool SelfUpdateAllowed() const { return !installed_ && !readOnlyFolder_; }
    bool IsInstalled() const { return installed_; }
    // A portable program whose folder cannot be written.
    bool InReadOnlyFolder() const { return readOnlyFolder_; }
    const std::filesystem::path& ProgramDirectoryPath() const { return programDirectory_; }

private:
    bool installed_ = false;
    bool readOnlyFolder_ = false;
    std::filesystem::path programDirectory_;
    std::filesystem::path cacheDirectory_;
    std::filesystem::path userConfig_;
    std::filesystem::path systemConfig_;
    std::filesystem::path dataDirectory_;
};

// Which layout a program in `programDirectory` runs in, by where it is: installed when
// it is a package's bin/ (its prefix holds share/kestrane/ and no help page lies
// beside the program), which also keeps a privileged user from writing into
// /usr/bin. Whether the directory can be written does not decide it: a portable
// folder on read-only media is still portable.
bool RunsInstalled(const std::filesystem::path& programDirectory);

// The running program's files.
ProgramFiles CurrentProgramFiles();

}  // namespace kestrane::platform
