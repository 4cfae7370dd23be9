// The running program's directory and the two layouts of its files.
#include "kestrane/platform/program_directory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace kestrane::platform {

namespace fs = std::filesystem;

namespace {

// Finds where the running program lives and derives from it where its other files are read or
// written. CurrentProgramFiles picks one of three layouts: installed under a prefix, everything
// beside the program, or beside it with the cache moved to the user's cache home because the
// folder is not writable. The layouts hold only directories; file names are joined and looked up
// on each call, so a file that appears later is found.
constexpr const char* HelpPageName = "ktrhelp.html";
constexpr const char* HttpHelperName = "ticker-http";

fs::path EnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    return value ? fs::path(value) : fs::path();
}

fs::path HomeDirectory() {
    fs::path home = EnvironmentPath("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return ".";
}

// A relative value is invalid by the XDG rules and is ignored.
fs::path XdgHome(const char* variable, const char* fallback) {
    fs::path dir = EnvironmentPath(variable);
    // An unset, empty or relative variable ends up here, so the result is relative only when the
    // home directory itself is.
    if (dir.empty() || dir.is_relative()) dir = HomeDirectory() / fallback;
    return dir;
}

// <prefix>/<kind>/kestrane/ of a program in <prefix>/bin/.
fs::path PrefixDirectoryOf(const fs::path& programDirectory, const char* kind) {
    // The empty component forces a trailing slash, which parent_path then strips: /opt/k/bin and
    // /opt/k/bin/ both give /opt/k/bin, so kind "share" leads to /opt/k/share/kestrane.
    const fs::path bin = (programDirectory / "").lexically_normal().parent_path();
    return bin.parent_path() / kind / "kestrane";
}

fs::path DataDirectoryOf(const fs::path& programDirectory) { return PrefixDirectoryOf(programDirectory, "share"); }

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool Runnable(const fs::path& program) {
    std::error_code error;
    return fs::is_regular_file(program, error) && access(program.c_str(), X_OK) == 0;
}

// Each missing directory of the chain is made owner-only; existing ones stay as they are.
bool MakeDirectories(const fs::path& dir) {
    if (dir.empty()) return true;
    std::error_code error;
    if (fs::is_directory(dir, error)) return true;
    // Parents come first because mkdir makes one level only. The recursion ends at an existing
    // directory or at the empty parent of a relative path.
    if (!MakeDirectories(dir.parent_path())) return false;
    // EEXIST counts as success since another process may make the directory after the check above.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

fs::path ProgramPath() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : exe;
}

std::string ProgramDirectory() {
    const fs::path exe = ProgramPath();
    if (exe.empty()) return "./";
    std::string dir = exe.parent_path().string();
    // A program in the root directory has the parent "/", which must not become "//".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

fs::path RuntimeDirectory() {
    const fs::path dir = EnvironmentPath("XDG_RUNTIME_DIR");
    // An empty path is not absolute, so an unset variable takes the fallback too.
    if (dir.is_absolute()) return dir;
    return fs::path("/run/user") / std::to_string(getuid());
}

XdgDirectories XdgDirectories::FromEnvironment() {
    return {XdgHome("XDG_CACHE_HOME", ".cache"), XdgHome("XDG_CONFIG_HOME", ".config")};
}

ProgramFiles ProgramFiles::Beside(const fs::path& directory) {
    ProgramFiles files;
    files.programDirectory_ = directory;
    files.cacheDirectory_ = directory;
    files.userConfig_ = directory;
    files.systemConfig_ = directory;
    files.dataDirectory_ = directory;
    return files;
}

ProgramFiles ProgramFiles::BesideReadOnly(const fs::path& directory, const XdgDirectories& xdg) {
    ProgramFiles files = Beside(directory);
    files.readOnlyFolder_ = true;
    files.cacheDirectory_ = xdg.cacheHome / "kestrane";
    return files;
}

ProgramFiles ProgramFiles::Installed(const fs::path& programDirectory, const XdgDirectories& xdg,
                                     const fs::path& systemConfig) {
    ProgramFiles files;
    files.installed_ = true;
    files.programDirectory_ = programDirectory;
    files.cacheDirectory_ = xdg.cacheHome / "kestrane";
    files.userConfig_ = xdg.configHome / "kestrane";
    files.systemConfig_ = systemConfig;
    files.dataDirectory_ = DataDirectoryOf(programDirectory);
    return files;
}

fs::path ProgramFiles::Path(ProgramFile file) const {
    switch (file) {
    case ProgramFile::NewsCache: return cacheDirectory_ / "News.Dat";
    case ProgramFile::SponsorCache: return cacheDirectory_ / "Sponsor.Dat";
    case ProgramFile::SponsorIni: {
        const fs::path own = userConfig_ / "sponsor.ini";
        return Exists(own) ? own : systemConfig_ / "sponsor.ini";
    }
    case ProgramFile::HelpPage: return dataDirectory_ / HelpPageName;
    case ProgramFile::ServiceSample: return dataDirectory_ / "service-sample";
    case ProgramFile::HttpHelper: {
        const std::vector<fs::path> places = Candidates(file);
        for (const fs::path& place : places) {
            if (Runnable(place)) return place;
        }
        // With no runnable helper the caller still gets a definite path, the one beside the
        // program; Present tells whether it can run.
        return places.front();
    }
    }
    return {};
}

std::vector<fs::path> ProgramFiles::Candidates(ProgramFile file) const {
    // Path calls back here only for HttpHelper, which this line excludes, so the two never recurse
    // endlessly.
    if (file != ProgramFile::HttpHelper) return {Path(file)};
    return {programDirectory_ / HttpHelperName, PrefixDirectoryOf(programDirectory_, "libexec") / HttpHelperName};
}

bool ProgramFiles::Present(ProgramFile file) const {
    const bool program = file == ProgramFile::HttpHelper;
    for (const fs::path& place : Candidates(file)) {
        if (program ? Runnable(place) : Exists(place)) return true;
    }
    return false;
}

bool ProgramFiles::MakeCacheDirectory() const { return MakeDirectories(cacheDirectory_); }

bool RunsInstalled(const fs::path& programDirectory) {
    // The help page marks the layout, and one beside the program wins over one under the prefix.
    return !Exists(programDirectory / HelpPageName) && Exists(DataDirectoryOf(programDirectory) / HelpPageName);
}

ProgramFiles CurrentProgramFiles() {
    const fs::path directory = ProgramDirectory();
    // Tested before writability: an installed program's directory is often read-only too, and
    // would otherwise be taken for the beside layout.
    if (RunsInstalled(directory)) return ProgramFiles::Installed(directory, XdgDirectories::FromEnvironment());
    if (access(directory.c_str(), W_OK) != 0) {
        return ProgramFiles::BesideReadOnly(directory, XdgDirectories::FromEnvironment());
    }
    return ProgramFiles::Beside(directory);
}

}  // namespace kestrane::platform
