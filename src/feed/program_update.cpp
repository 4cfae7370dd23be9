// The self-update check: date rule, download, signed manifest, expansion and
// hand-over to the updater.
#include "kestrane/feed/program_update.h"

#include <chrono>
#include <fstream>
#include <limits>
#include <system_error>

#include "kestrane/display/ticker_text.h"
#include "kestrane/feed/program_update_file.h"
#include "kestrane/feed/szdd_expand.h"
#include "kestrane/feed/update_signature.h"
#include "kestrane/platform/process_spawn.h"

namespace kestrane::feed {
namespace {

constexpr int64_t SecondsFrom1601To1970 = 11644473600;
constexpr int64_t TicksPerSecond = 10'000'000;  // FILETIME ticks are 100 ns
constexpr int64_t NanosecondsPerTick = 100;

using Wide = __int128;
namespace fs = std::filesystem;

// Keeps the version time as text in the program file, for scripts/sign-update.
[[gnu::used]] const char* const KeptVersionTimeMark = build::VersionTimeMark;

// Where the file clock's epoch lies on the system clock, in nanoseconds; taken from
// the library rather than assumed, since the standard leaves that epoch open.
Wide FileClockEpochNanoseconds() {
    const auto epoch = std::chrono::file_clock::to_sys(fs::file_time_type{});
    return Wide(std::chrono::duration_cast<std::chrono::nanoseconds>(epoch.time_since_epoch()).count());
}

std::optional<FileTime> FileTimeFromFileClock(fs::file_time_type time) {
    const Wide sinceFileEpoch =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    const Wide since1970 = sinceFileEpoch + FileClockEpochNanoseconds();
    Wide ticks = since1970 / NanosecondsPerTick;
    if (since1970 % NanosecondsPerTick < 0) --ticks;  // floor, as for any time before 1970
    ticks += Wide(SecondsFrom1601To1970) * TicksPerSecond;
    if (ticks < 0 || ticks > Wide(std::numeric_limits<FileTime>::max())) return std::nullopt;
    return FileTime(ticks);
}

// nullopt for a time the file clock cannot hold.
std::optional<fs::file_time_type> FileClockFromFileTime(FileTime time) {
    const Wide since1970 = (Wide(time) - Wide(SecondsFrom1601To1970) * TicksPerSecond) * NanosecondsPerTick;
    const Wide sinceFileEpoch = since1970 - FileClockEpochNanoseconds();
    using Nanoseconds = std::chrono::nanoseconds;
    if (sinceFileEpoch < Wide(std::numeric_limits<Nanoseconds::rep>::min()) ||
        sinceFileEpoch > Wide(std::numeric_limits<Nanoseconds::rep>::max()))
        return std::nullopt;
    const Nanoseconds count{Nanoseconds::rep(sinceFileEpoch)};
    return fs::file_time_type(std::chrono::duration_cast<fs::file_time_type::duration>(count));
}

std::optional<FileTime> LastWriteTime(const fs::path& file) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(file, error);
    if (error) return std::nullopt;
    return FileTimeFromFileClock(time);
}

// The date of the server's file from a GET that reads its headers only.
std::optional<FileTime> ServerFileTime(platform::HttpSession& http, const std::string& url) {
    platform::HttpRequest request;
    request.url = url;
    request.http10 = true;
    request.maxBodyBytes = 0;  // the body is not wanted here; the transfer ends at its first byte
    const platform::HttpResponse response = http.Get(request);
    if (!response.opened || !response.lastModified) return std::nullopt;
    const std::optional<FileTime> time = FileTimeFromUnixSeconds(*response.lastModified);
    // A date the file system cannot hold could not be given to the download.
    if (!time || !FileClockFromFileTime(*time)) return std::nullopt;
    return time;
}

// The version time of the build's manifest when the key signed it over these bytes.
std::optional<int64_t> SignedVersionTimeOf(platform::HttpSession& http, const std::string& url,
                                           std::string_view download, std::string_view publicKeyHex) {
    platform::HttpRequest request;
    request.url = url;
    request.headers = DownloadHeaders;
    request.maxBodyBytes = MaxUpdateManifestBytes;
    const platform::HttpResponse response = http.Get(request);
    if (!response.opened || response.bodyCut) return std::nullopt;
    return SignedVersionTime(download, response.body, publicKeyHex);
}

timespec TimespecFromFileTime(FileTime time) {
    const int64_t seconds = int64_t(time / TicksPerSecond) - SecondsFrom1601To1970;
    return {time_t(seconds), long(time % TicksPerSecond) * NanosecondsPerTick};
}

void RemoveQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

std::optional<FileTime> FileTimeFromUnixSeconds(int64_t seconds) {
    const Wide ticks = (Wide(seconds) + SecondsFrom1601To1970) * TicksPerSecond;
    if (ticks < 0 || ticks > Wide(std::numeric_limits<FileTime>::max())) return std::nullopt;
    return FileTime(ticks);
}

bool ServerFileIsNewer(FileTime server, FileTime program) {
    const uint32_t serverHigh = uint32_t(server >> 32);
    const uint32_t programHigh = uint32_t(program >> 32);
    // Below 5 the unsigned subtraction would wrap and call a file of 1601 newer than
    // any program; such a server file is older, and older never updates.
    return serverHigh >= 5 && serverHigh - 5 > programHigh;
}

std::optional<std::string> FetchUpdateFile(platform::HttpSession& http, const std::string& url, size_t maxBytes) {
    platform::HttpRequest request;
    request.url = url;
    request.headers = DownloadHeaders;
    request.maxBodyBytes = maxBytes;
    platform::HttpResponse response = http.Get(request);
    if (!response.opened || response.bodyCut) return std::nullopt;
    return std::move(response.body);
}

bool WriteUpdateFile(const fs::path& path, std::string_view bytes, FileTime time) {
    ReplacingFile file(path);
    return file.Write(bytes) && file.SetLastWriteTime(TimespecFromFileTime(time)) && file.Commit();
}

ProgramUpdateOutcome CheckForProgramUpdate(const ProgramUpdateContext& context, ProgramUpdateState& state) {
    if (state.checked.exchange(true)) return ProgramUpdateOutcome::AlreadyChecked;
    const std::optional<FileTime> programTime = LastWriteTime(context.programFile);
    if (!programTime) return ProgramUpdateOutcome::NoProgramFile;
    const std::unique_ptr<platform::HttpSession> http = context.openSession ? context.openSession() : nullptr;
    if (!http) return ProgramUpdateOutcome::NoSession;

    const std::string& host = context.serviceBranding ? context.updateHost : context.downloadHost;
    const std::string url = host + std::string(ProgramUpdatePath);
    const std::optional<FileTime> serverTime = ServerFileTime(*http, url);
    if (!serverTime) return ProgramUpdateOutcome::NoServerDate;
    if (!ServerFileIsNewer(*serverTime, *programTime)) return ProgramUpdateOutcome::NotNewer;
    if (context.folderReadOnly) {
        if (context.showNotice) context.showNotice(display::notices::CannotUpdateReadOnlyFolder);
        return ProgramUpdateOutcome::FolderReadOnly;
    }

    if (context.showNotice) context.showNotice(display::notices::UpdatingSoftwareFor(context.serviceBranding));
    const std::optional<std::string> bytes = FetchUpdateFile(*http, url);
    if (!bytes) return ProgramUpdateOutcome::NotDownloaded;
    // Downloaded code touches the disk only when the maker's key signed these very
    // bytes with a version time after this program's own build: an older build,
    // however well signed, served again is refused.
    const std::optional<int64_t> versionTime = SignedVersionTimeOf(
        *http, host + std::string(ProgramUpdateManifestPath), *bytes, context.publicKeyHex);
    if (!versionTime) return ProgramUpdateOutcome::BadSignature;
    if (*versionTime <= context.buildVersionTime) return ProgramUpdateOutcome::NotNewerBuild;
    const fs::path downloaded = context.programDirectory / DownloadedUpdateFile;
    if (!WriteUpdateFile(downloaded, *bytes, *serverTime)) return ProgramUpdateOutcome::NotDownloaded;
    if (!ExpandSzdd(*bytes, context.programDirectory / ExpandedUpdateFile))
        return ProgramUpdateOutcome::NotExpanded;
    RemoveQuietly(downloaded);
    const fs::path updater = context.programDirectory / UpdaterProgram;
    const bool started =
        context.startUpdater ? context.startUpdater(updater) : platform::SpawnDetached(updater.string(), {});
    if (!started) return ProgramUpdateOutcome::UpdaterNotStarted;
    if (context.closeWindow) context.closeWindow();
    return ProgramUpdateOutcome::UpdaterStarted;
}

}  // namespace kestrane::feed
