// The program's self-update: once per run it asks the download server for the date
// of the newest build, and when that is clearly newer than the program file it shows
// a notice, downloads the build into memory, checks its signed manifest (the maker's
// signature over the bytes and a version time later than this program's own build),
// only then writes "ticker.ex_" beside the program, expands it, starts the updater
// and asks the window to close.
//
// Blocks on the network, so it runs on the UpdateThread only. Every failure ends the
// check silently; the caller's cycle goes on either way. The window and the text are
// reached only through the call-outs, so this unit needs no Qt.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kestrane/build_settings.h"
#include "kestrane/platform/http.h"

namespace kestrane::feed {

inline constexpr std::string_view ProgramUpdatePath = "/ion/ticker.ex_";
// The signed manifest of the build (kestrane/feed/update_signature.h).
inline constexpr std::string_view ProgramUpdateManifestPath = "/ion/ticker.ex_.sig";
inline constexpr std::string_view DownloadedUpdateFile = "ticker.ex_";
inline constexpr std::string_view ExpandedUpdateFile = "ktrtemp.exe";
inline constexpr std::string_view UpdaterProgram = "Update.exe";
// The download's bound: a larger download is refused, not cut. The stripped ticker
// and its helper compress to about half a megabyte; eight times that leaves room.
inline constexpr size_t MaxUpdateBytes = 4u * 1024u * 1024u;
// Sent with the download as the old client sent them, doubled slashes included.
inline constexpr std::string_view DownloadHeaders = "Accept: text//plain\r\nAccept: text//html\r\n\r\n";

// A FILETIME: 100-nanosecond intervals since 1 January 1601 UTC.
using FileTime = uint64_t;

// Seconds since 1970 as a FILETIME; nullopt for a time before 1601.
std::optional<FileTime> FileTimeFromUnixSeconds(int64_t seconds);

// The update rule on the high 32-bit words, unsigned: the server's high word less
// 5 must exceed the program's. More than about 42.9 minutes newer always updates,
// less than about 35.8 minutes newer never does.
bool ServerFileIsNewer(FileTime server, FileTime program);

// The check runs at most once per run; owned by the application, kept across cycles.
struct ProgramUpdateState {
    std::atomic<bool> checked{false};
};

struct ProgramUpdateContext {
    // Opens the HTTP session (the Internet handle) of the check; null: none could be opened.
    std::function<std::unique_ptr<platform::HttpSession>()> openSession;
    bool serviceBranding = false;                 // picks the host and the notice's colour code
    std::filesystem::path programFile;            // whose last-write time is compared
    std::filesystem::path programDirectory;       // where the download, the expansion and the updater live
    bool folderReadOnly = false;                  // the program's folder cannot be written: say so, download nothing
    std::function<void(std::string_view notice)> showNotice;  // puts the notice in as the TickerText
    std::function<void()> closeWindow;            // TickerCloseRequest to the TickerWindow
    // Starts the updater; true when it runs. Empty: started from this thread, whose
    // priority the updater and the new ticker it starts then inherit.
    std::function<bool(const std::filesystem::path& updater)> startUpdater;
    std::string updateHost = std::string(build::UpdateHost);      // scheme://host[:port], branding on
    std::string downloadHost = std::string(build::DownloadHost);  // branding off
    std::string publicKeyHex = std::string(build::UpdatePublicKeyHex);  // Ed25519; empty accepts nothing
    // A build is taken only when its signed version time is later than this.
    int64_t buildVersionTime = build::VersionTime;
};

// How a check ended; the cycle ignores it, tests read it.
enum class ProgramUpdateOutcome {
    AlreadyChecked,     // an earlier cycle of this run made the check
    NoProgramFile,      // its last-write time could not be read
    NoSession,          // no HTTP session could be opened
    NoServerDate,       // no answer, or no usable Last-Modified
    NotNewer,           // the rule says no
    FolderReadOnly,     // newer, but the program's folder cannot be written: the notice says so
    NotDownloaded,      // refused, too large, or not written: no "ticker.ex_" is left
    BadSignature,       // no manifest the key signed over these bytes: nothing was written
    NotNewerBuild,      // well signed, but not after this program's build (a replay): nothing was written
    NotExpanded,        // "ticker.ex_" stays, nothing was started
    UpdaterNotStarted,  // "ktrtemp.exe" is in place, the program keeps running
    UpdaterStarted,     // closeWindow was called
};

ProgramUpdateOutcome CheckForProgramUpdate(const ProgramUpdateContext& context, ProgramUpdateState& state);

// Fetches url into memory, byte for byte; nullopt when the URL cannot be opened or
// its body is larger than maxBytes (a cut body is refused whole: part of a program
// is no program).
std::optional<std::string> FetchUpdateFile(platform::HttpSession& http, const std::string& url,
                                           size_t maxBytes = MaxUpdateBytes);

// Writes bytes as the file at path and gives it `time` as its last-write time (Linux
// has no settable creation time; the access time is left alone). A link at path is
// replaced, never written through; on failure path is left as it was.
bool WriteUpdateFile(const std::filesystem::path& path, std::string_view bytes, FileTime time);

}  // namespace kestrane::feed
