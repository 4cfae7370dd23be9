// The self-update end to end against download servers on loopback: the date rule
// over real Last-Modified headers, the host and notice by branding, the download's
// bytes and time, the signed manifest and its version time against this build's,
// files written beside the program without following links, the expansion and the
// start of a test updater.
#include "kestrane/feed/program_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "../feed/loopback_server.h"
#include "support/temp_dir.h"
#include "update/short_session.h"
#include "kestrane/display/ticker_text.h"
#include "kestrane/feed/update_signature.h"

namespace kestrane::feed {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using kestrane::testing::ShortSession;
using kestrane::testing::TempDir;
namespace fs = std::filesystem;

// Runs the program's update check against two local HTTP servers and judges it by its outcome, the
// requests the servers recorded and the files left in a temporary program directory. A test sets
// what a server offers with Serve, calls CheckForProgramUpdate directly or through Check, then
// looks at the directory, the notices and the close count. The check goes from the server's date
// to the download, the signature, the signed version time, the expansion and the start of the
// updater, and the tests stop it at these stages in turn. The last tests call FetchUpdateFile and
// WriteUpdateFile on their own.
constexpr int64_t ProgramBuilt = 1797642123;  // 2026-12-19 01:02:03 UTC: the program file's date
// Version times around this build's own, as the build set it.
constexpr int64_t NewerBuild = build::VersionTime + 24 * 3600;
constexpr int64_t OlderBuild = build::VersionTime - 30 * 24 * 3600;

// A fixture that cannot be opened comes back as an empty string, not as an error.
std::string ReadFixture(std::string_view name) {
    std::ifstream in(std::string(KESTRANE_UPDATE_FIXTURES) + "/" + std::string(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Formats in UTC as HTTP requires: ProgramBuilt gives "Sat, 19 Dec 2026 01:02:03 GMT". The day and
// month names are English because the tests stay in the C locale.
std::string HttpDate(int64_t seconds) {
    const std::time_t time = std::time_t(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// The file clock's epoch is up to the library, so the time goes through the system clock before it
// can be compared with Unix seconds. Fractions of a second are dropped.
int64_t LastWriteSeconds(const fs::path& path) {
    const auto system = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

void SetLastWriteSeconds(const fs::path& path, int64_t seconds) {
    const std::chrono::sys_seconds system{std::chrono::seconds(seconds)};
    fs::last_write_time(path, std::chrono::file_clock::from_sys(system));
}

// One download server: what it serves and what it was asked.
class DownloadServer {
public:
    struct Served {
        std::string build;                     // "/ion/ticker.ex_"
        std::optional<int64_t> lastModified;   // none: no Last-Modified header
        std::optional<std::string> manifest;   // "/ion/ticker.ex_.sig"; none: 404
    };
    struct Asked {
        std::string path, version, accept;
    };

    // Replaces the whole offer under the lock that Answer takes, so a request sees the old offer
    // or the new one, never a mix. The recorded requests are kept.
    void Serve(Served served) {
        std::lock_guard lock(mutex_);
        served_ = std::move(served);
    }
    // Returns a copy, so a test can walk the list without holding the lock while the server may
    // still be adding to it.
    std::vector<Asked> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string Host() const { return "http://127.0.0.1:" + std::to_string(server_.Port()); }

private:
    void Answer(const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        std::string accept;
        // Joins the Accept lines in the order they came, each closed by ";". Two lines "a" and "b"
        // give "a;b;", and a request without any gives an empty string.
        for (auto [at, end] = request.headers.equal_range("Accept"); at != end; ++at) accept += at->second + ";";
        requests_.push_back({request.path, request.version, accept});
        // The request for the date and the one for the bytes both use this path, so they are told
        // apart only by their order in the record. The other registered path is the manifest's.
        if (request.path == "/ion/ticker.ex_") {
            if (served_.lastModified) response.set_header("Last-Modified", HttpDate(*served_.lastModified));
            response.set_content(served_.build, "application/octet-stream");
        } else if (served_.manifest) {
            response.set_content(*served_.manifest, "application/octet-stream");
        } else {
            response.status = 404;
        }
    }

    mutable std::mutex mutex_;
    Served served_;
    std::vector<Asked> requests_;
    // Declared last so that it is built after the mutex and the data its handlers use, and
    // destroyed before them.
    LoopbackServer server_{[this](httplib::Server& s) {
        s.Get("/ion/ticker.ex_", [this](const auto& req, auto& res) { Answer(req, res); });
        s.Get("/ion/ticker.ex_.sig", [this](const auto& req, auto& res) { Answer(req, res); });
    }};
};

class ProgramUpdateTest : public ::testing::Test {
protected:
    ProgramUpdateTest() {
        dir.Write("ticker", "the running program");
        // Set after the write, which would otherwise leave the current time; the check compares
        // the server's date with this one.
        SetLastWriteSeconds(dir.Path() / "ticker", ProgramBuilt);
        // The updater of the tests: it only records that it ran.
        dir.Write("Update.exe", "#!/bin/sh\n: > \"$0.started\"\n");
        // A file written by TempDir has no execute bit, and without one the script could not be
        // started.
        fs::permissions(dir.Path() / "Update.exe", fs::perms::owner_all);
    }

    // A build served `minutesNewer` after the program file, signed with the test key.
    DownloadServer::Served SignedBuild(int64_t minutesNewer, std::string build,
                                       int64_t versionTime = NewerBuild) const {
        // The manifest is made first because the return statement moves `build` away. With 45
        // minutes the date served is ProgramBuilt + 2700 seconds.
        std::string manifest = *SignUpdateManifest(build, versionTime, keys.secretKeyHex);
        return {std::move(build), ProgramBuilt + minutesNewer * 60, std::move(manifest)};
    }

    // The callbacks capture this fixture, so a context must not outlive it. Both hosts are filled
    // in whatever the branding, which leaves the choice to the check. The read-only flag and the
    // build's version time keep their defaults.
    ProgramUpdateContext Context(bool serviceBranding) {
        ProgramUpdateContext context;
        context.openSession = ShortSession;
        context.serviceBranding = serviceBranding;
        context.programFile = dir.Path() / "ticker";
        context.programDirectory = dir.Path();
        context.showNotice = [this](std::string_view notice) { notices.emplace_back(notice); };
        context.closeWindow = [this] { ++closeRequests; };
        context.updateHost = updateServer.Host();
        context.downloadHost = downloadServer.Host();
        context.publicKeyHex = keys.publicKeyHex;
        return context;
    }

    // A fresh state for each call, so that the once-per-run rule does not stop a second check
    // within one test.
    ProgramUpdateOutcome Check(bool serviceBranding = false) {
        ProgramUpdateState state;
        return CheckForProgramUpdate(Context(serviceBranding), state);
    }

    // The updater is started detached; give it a bounded time to leave its mark.
    bool UpdaterRan() const {
        // 500 tries of 10 ms bound the wait at about five seconds; a mark already there returns at
        // once.
        for (int i = 0; i < 500; ++i) {
            if (dir.Exists("Update.exe.started")) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // The names in the program's directory: what a check left behind shows here.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path())) names.insert(entry.path().filename().string());
        return names;
    }
    // Nothing was handed on: no expansion, no updater, no close.
    void ExpectNothingStarted() const {
        EXPECT_FALSE(dir.Exists("ktrtemp.exe"));
        EXPECT_EQ(closeRequests, 0);
        // A detached updater could leave its mark a little later than the check returns, so its
        // absence is tested after a short wait.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(dir.Exists("Update.exe.started"));
    }

    TempDir dir;
    // A new pair for each test; the public half goes into the context and the secret half signs
    // what is served.
    const SigningKeyPair keys = *MakeSigningKeyPair();
    // The compressed form of the fixture "build.bin", which is what a successful expansion must
    // equal byte for byte.
    const std::string build = ReadFixture("build.ex_");
    DownloadServer updateServer;
    DownloadServer downloadServer;
    std::vector<std::string> notices;
    int closeRequests = 0;
};

TEST_F(ProgramUpdateTest, AValidSignedNewerBuildIsExpandedAndHandedToTheUpdater) {
    // 45 minutes is enough for the date rule, while the 30 minutes tried below are not. Tests
    // about later stages use 45 to get past it.
    downloadServer.Serve(SignedBuild(45, build));
    EXPECT_EQ(Check(), ProgramUpdateOutcome::UpdaterStarted);
    EXPECT_TRUE(UpdaterRan());
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(dir.Read("ktrtemp.exe"), ReadFixture("build.bin"));
    // The download is only a step on the way and is gone once it has been expanded.
    EXPECT_FALSE(dir.Exists("ticker.ex_"));
}

// A folder that cannot be written: a newer build is announced as one this folder
// cannot take, and nothing is downloaded or started.
TEST_F(ProgramUpdateTest, AReadOnlyFolderSaysItCannotUpdateAndDownloadsNothing) {
    downloadServer.Serve(SignedBuild(45, build));
    const std::set<std::string> before = Listing();
    ProgramUpdateState state;
    ProgramUpdateContext context = Context(false);
    // Only the flag is set; the directory itself stays writable. An unchanged listing therefore
    // shows that the check obeyed the flag, not that a write failed.
    context.folderReadOnly = true;
    EXPECT_EQ(CheckForProgramUpdate(context, state), ProgramUpdateOutcome::FolderReadOnly);
    EXPECT_EQ(notices, (std::vector<std::string>{std::string(display::notices::CannotUpdateReadOnlyFolder)}));
    EXPECT_EQ(Listing(), before) << "nothing written";
    ExpectNothingStarted();
}

TEST_F(ProgramUpdateTest, TheServersDateDecides) {
    struct Case {
        const char* why;
        std::optional<int64_t> minutesNewer;  // none: no Last-Modified header
        ProgramUpdateOutcome outcome;
    } cases[] = {
        {"30 minutes newer", 30, ProgramUpdateOutcome::NotNewer},
        {"the same date", 0, ProgramUpdateOutcome::NotNewer},
        {"a day older", -24 * 60, ProgramUpdateOutcome::NotNewer},
        {"no Last-Modified", std::nullopt, ProgramUpdateOutcome::NoServerDate},
    };
    for (const Case& c : cases) {
        // The build and its signature are good in each row, so the date alone can stop the check.
        // A row without a date is first made with 0 and then has its header taken away.
        DownloadServer::Served served = SignedBuild(c.minutesNewer.value_or(0), build);
        if (!c.minutesNewer) served.lastModified.reset();
        downloadServer.Serve(served);
        EXPECT_EQ(Check(), c.outcome) << c.why;
        EXPECT_TRUE(notices.empty()) << c.why;
        EXPECT_FALSE(dir.Exists("ticker.ex_")) << c.why;
    }
    // Called once after the loop, because it sleeps and a trace from an earlier row would still be
    // there.
    ExpectNothingStarted();
    // Only the date was asked for: one HTTP/1.0 request each, without Accept lines.
    const auto requests = downloadServer.Requests();
    // Four rows and four requests: none of them went on to fetch the build or the manifest.
    ASSERT_EQ(requests.size(), std::size(cases));
    for (const auto& asked : requests) {
        EXPECT_EQ(asked.path, "/ion/ticker.ex_");
        EXPECT_EQ(asked.version, "HTTP/1.0");
        EXPECT_EQ(asked.accept, "");
    }
}

TEST_F(ProgramUpdateTest, BrandingPicksTheHostAndTheNoticesColourCode) {
    struct Case {
        bool branding;
        // References to the fixture's own servers: with branding the update host must be asked,
        // without it the download host.
        DownloadServer& used;
        DownloadServer& unused;
        std::string_view notice;
    } cases[] = {
        {true, updateServer, downloadServer, " Updating Software  |{ Updating Software  |  "},
        {false, downloadServer, updateServer, " Updating Software  |} Updating Software  |  "},
    };
    for (const Case& c : cases) {
        notices.clear();
        c.used.Serve(SignedBuild(45, build));
        // The other server offers a validly signed newer build too, so asking the wrong host would
        // not fail by itself; the request counts show it.
        c.unused.Serve(SignedBuild(45, "not this one"));
        // The mark of the first round would otherwise satisfy UpdaterRan in the second.
        fs::remove(dir.Path() / "Update.exe.started");
        // The servers keep their records across rounds. In the second round the unused server
        // already holds the three requests of the first, so counts are compared with those taken
        // here.
        const size_t usedBefore = c.used.Requests().size();
        const size_t unusedBefore = c.unused.Requests().size();
        EXPECT_EQ(Check(c.branding), ProgramUpdateOutcome::UpdaterStarted) << c.branding;
        EXPECT_EQ(notices, std::vector<std::string>{std::string(c.notice)}) << c.branding;
        EXPECT_EQ(c.unused.Requests().size(), unusedBefore) << c.branding;
        // The date, the build (with the old client's Accept lines) and its signature.
        const auto requests = c.used.Requests();
        // An assertion that ends the test, since the lines below index up to usedBefore + 2.
        ASSERT_EQ(requests.size(), usedBefore + 3);
        EXPECT_EQ(requests[usedBefore + 1].path, "/ion/ticker.ex_");
        EXPECT_EQ(requests[usedBefore + 1].accept, "text//plain;text//html;");
        EXPECT_EQ(requests[usedBefore + 2].path, "/ion/ticker.ex_.sig");
        EXPECT_TRUE(UpdaterRan());
    }
}

TEST_F(ProgramUpdateTest, NothingUnsignedOrBrokenIsWrittenOrHandedOn) {
    // A well-formed key pair that the program does not know: its signatures are valid, but not
    // under the context's public key.
    const SigningKeyPair stranger = *MakeSigningKeyPair();
    // Signed in its cut form below, so it passes the signature check and fails only when expanded.
    const std::string truncated = build.substr(0, build.size() - 40);
    const std::string manifest = *SignUpdateManifest(build, NewerBuild, keys.secretKeyHex);
    // The same signature under a later time line than the one signed.
    std::string retimed = manifest;
    // Finds the decimal digits of the signed time in the manifest and raises them by one second.
    // The signature is left as it was and so must cover the time as well as the bytes.
    retimed.replace(retimed.find(std::to_string(NewerBuild)), std::to_string(NewerBuild).size(),
                    std::to_string(NewerBuild + 1));
    // Late enough for the date rule, so these rows reach the download.
    const int64_t served = ProgramBuilt + 45 * 60;
    // The oversized row pads the build with MaxUpdateBytes + 1 - build.size() bytes, one byte over
    // the bound in total. It is signed correctly, so its size is what gets it refused, and it is
    // expected as NotDownloaded, not as BadSignature.
    struct Case {
        const char* why;
        DownloadServer::Served served;
        std::string publicKeyHex;
        ProgramUpdateOutcome outcome;
        // True only for the row whose signature holds but whose expansion fails: the download is
        // written after the signature check and stays when it cannot be expanded.
        bool downloadLeft;
    } cases[] = {
        {"no manifest", {build, served, std::nullopt}, keys.publicKeyHex, ProgramUpdateOutcome::BadSignature, false},
        {"signed by another key", {build, served, *SignUpdateManifest(build, NewerBuild, stranger.secretKeyHex)},
         keys.publicKeyHex, ProgramUpdateOutcome::BadSignature, false},
        {"the manifest of another file", {build, served, *SignUpdateManifest(truncated, NewerBuild, keys.secretKeyHex)},
         keys.publicKeyHex, ProgramUpdateOutcome::BadSignature, false},
        {"a version time other than the one signed", {build, served, retimed}, keys.publicKeyHex,
         ProgramUpdateOutcome::BadSignature, false},
        {"a bare signature over the bytes alone", {build, served, *SignUpdate(build, keys.secretKeyHex)},
         keys.publicKeyHex, ProgramUpdateOutcome::BadSignature, false},
        {"a program built without a key", SignedBuild(45, build), "", ProgramUpdateOutcome::BadSignature, false},
        {"a signed but truncated SZDD file", SignedBuild(45, truncated), keys.publicKeyHex,
         ProgramUpdateOutcome::NotExpanded, true},
        {"a signed file larger than the bound", SignedBuild(45, build + std::string(MaxUpdateBytes + 1 - build.size(), 'x')),
         keys.publicKeyHex, ProgramUpdateOutcome::NotDownloaded, false},
    };
    const std::set<std::string> before = Listing();
    for (Case& c : cases) {
        downloadServer.Serve(c.served);
        ProgramUpdateContext context = Context(false);
        context.publicKeyHex = c.publicKeyHex;
        ProgramUpdateState state;
        EXPECT_EQ(CheckForProgramUpdate(context, state), c.outcome) << c.why;
        EXPECT_EQ(dir.Exists("ticker.ex_"), c.downloadLeft) << c.why;
        // Clears the one download that may stay, so the listing can be compared as a whole;
        // removing a name that is not there is no error.
        fs::remove(dir.Path() / "ticker.ex_");
        EXPECT_EQ(Listing(), before) << c.why << ": no file, private or not, is left behind";
    }
    ExpectNothingStarted();
}

TEST_F(ProgramUpdateTest, OnlyABuildSignedAsNewerThanThisOneIsTaken) {
    // Each is served with a Last-Modified that says update: only the signed time differs.
    struct Case {
        const char* why;
        // An equal time is refused and one second more is taken, so the comparison is strict.
        int64_t versionTime;
        ProgramUpdateOutcome outcome;
    } cases[] = {
        {"an older build served again", OlderBuild, ProgramUpdateOutcome::NotNewerBuild},
        {"this very build served again", build::VersionTime, ProgramUpdateOutcome::NotNewerBuild},
        {"the earliest time", 0, ProgramUpdateOutcome::NotNewerBuild},
        {"a build one second newer", build::VersionTime + 1, ProgramUpdateOutcome::UpdaterStarted},
        {"a newer build", NewerBuild, ProgramUpdateOutcome::UpdaterStarted},
    };
    for (const Case& c : cases) {
        // Earlier rows may have left an expansion and a mark; both must go for their presence to
        // speak of this row.
        fs::remove(dir.Path() / "ktrtemp.exe");
        fs::remove(dir.Path() / "Update.exe.started");
        downloadServer.Serve(SignedBuild(45, build, c.versionTime));
        ProgramUpdateState state;
        const ProgramUpdateContext context = Context(false);  // this build's own version time
        // Makes sure the context's default is this build's own time, on which the rows are based.
        ASSERT_EQ(context.buildVersionTime, build::VersionTime);
        EXPECT_EQ(CheckForProgramUpdate(context, state), c.outcome) << c.why;
        const bool taken = c.outcome == ProgramUpdateOutcome::UpdaterStarted;
        EXPECT_EQ(dir.Exists("ktrtemp.exe"), taken) << c.why;
        if (taken) {
            EXPECT_TRUE(UpdaterRan()) << c.why;
        }
        EXPECT_FALSE(dir.Exists("ticker.ex_")) << c.why;
    }
}

TEST_F(ProgramUpdateTest, LinksAtTheUpdatesFileNamesAreReplacedNotWrittenThrough) {
    TempDir elsewhere;
    const fs::path victim = elsewhere.Write("victim", "not to be touched");
    // Opening either name for writing would follow the link and overwrite the victim, so the
    // update must replace the name itself.
    fs::create_symlink(victim, dir.Path() / "ticker.ex_");
    fs::create_symlink(victim, dir.Path() / "ktrtemp.exe");
    // Truncated, so "ticker.ex_" stays to be looked at and "ktrtemp.exe" is refused.
    downloadServer.Serve(SignedBuild(45, build.substr(0, build.size() - 40)));
    EXPECT_EQ(Check(), ProgramUpdateOutcome::NotExpanded);
    EXPECT_EQ(elsewhere.Read("victim"), "not to be touched");
    EXPECT_FALSE(fs::is_symlink(dir.Path() / "ticker.ex_"));
    EXPECT_EQ(dir.Read("ticker.ex_"), build.substr(0, build.size() - 40));
    // symlink_status looks at the link and not at its target. A plain exists() would follow a link
    // to the victim, so this form shows that the link itself is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Path() / "ktrtemp.exe")));

    // The first check removed the earlier link, so it is made again for the run that succeeds.
    fs::create_symlink(victim, dir.Path() / "ktrtemp.exe");
    downloadServer.Serve(SignedBuild(45, build));
    EXPECT_EQ(Check(), ProgramUpdateOutcome::UpdaterStarted);
    EXPECT_TRUE(UpdaterRan());
    EXPECT_EQ(elsewhere.Read("victim"), "not to be touched");
    EXPECT_FALSE(fs::is_symlink(dir.Path() / "ktrtemp.exe"));
    EXPECT_EQ(dir.Read("ktrtemp.exe"), ReadFixture("build.bin"));
}

TEST_F(ProgramUpdateTest, AnUpdaterThatCannotStartLeavesTheProgramRunning) {
    // Without the updater everything up to the expansion still works and only the start fails. The
    // window must then stay open, and the expanded file remains.
    fs::remove(dir.Path() / "Update.exe");
    downloadServer.Serve(SignedBuild(45, build));
    EXPECT_EQ(Check(), ProgramUpdateOutcome::UpdaterNotStarted);
    EXPECT_EQ(closeRequests, 0);
    EXPECT_TRUE(dir.Exists("ktrtemp.exe"));
}

TEST_F(ProgramUpdateTest, TheCheckRunsOncePerRun) {
    downloadServer.Serve(SignedBuild(30, build));
    // Shared by both calls, unlike in Check. The first call marks it even though it found nothing
    // newer, so the better offer served afterwards is not looked at.
    ProgramUpdateState state;
    const ProgramUpdateContext context = Context(false);
    EXPECT_EQ(CheckForProgramUpdate(context, state), ProgramUpdateOutcome::NotNewer);
    downloadServer.Serve(SignedBuild(45, build));
    EXPECT_EQ(CheckForProgramUpdate(context, state), ProgramUpdateOutcome::AlreadyChecked);
    EXPECT_EQ(downloadServer.Requests().size(), 1u);
}

TEST_F(ProgramUpdateTest, NoProgramFileOrNoSessionEndsTheCheckBeforeAnyRequest) {
    downloadServer.Serve(SignedBuild(45, build));
    ProgramUpdateContext missing = Context(false);
    missing.programFile = dir.Path() / "gone";
    ProgramUpdateState first;
    EXPECT_EQ(CheckForProgramUpdate(missing, first), ProgramUpdateOutcome::NoProgramFile);
    ProgramUpdateContext offline = Context(false);
    offline.openSession = [] { return std::unique_ptr<platform::HttpSession>(); };
    // A second state, since the first may count as checked already and would hide the outcome
    // wanted here.
    ProgramUpdateState second;
    EXPECT_EQ(CheckForProgramUpdate(offline, second), ProgramUpdateOutcome::NoSession);
    EXPECT_TRUE(downloadServer.Requests().empty());
}

class UpdateFileTest : public ::testing::Test {
protected:
    TempDir dir;
    LoopbackServer server{[](httplib::Server& s) {
        s.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            // The length comes from the address: "/bytes/300" gives 300 bytes.
            std::string body(std::stoul(req.matches[1]), '\0');
            // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but
            // byte 256 is (1792 + 1) & 0xff = 1. Blocks lost or swapped on the way would show.
            for (size_t i = 0; i < body.size(); ++i) body[i] = char((i * 7 + i / 251) & 0xff);
            res.set_content(body, "application/octet-stream");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    }};
    // After the server, so it goes first and drops any connection a refused body left open.
    std::unique_ptr<platform::HttpSession> http = ShortSession();
    // An hour after the program file and in whole seconds, so it can be compared exactly after
    // being stored as a file time.
    const FileTime serverTime = *FileTimeFromUnixSeconds(ProgramBuilt + 3600);
};

TEST_F(UpdateFileTest, TheBytesReceivedAreWrittenInOrderWithTheServersTime) {
    // Zero bytes count as a successful download, and exactly MaxUpdateBytes is still accepted; one
    // more is refused in the next test.
    for (size_t size : {size_t(0), size_t(49), size_t(5000), MaxUpdateBytes}) {
        const auto fetched = FetchUpdateFile(*http, server.Url("/bytes/" + std::to_string(size)));
        ASSERT_TRUE(fetched) << size;
        EXPECT_EQ(fetched->size(), size);
        // The same name is written each time, so from the second size on an existing file is
        // replaced.
        ASSERT_TRUE(WriteUpdateFile(dir.Path() / "ticker.ex_", *fetched, serverTime)) << size;
        EXPECT_EQ(dir.Read("ticker.ex_"), *fetched) << size;
        EXPECT_EQ(LastWriteSeconds(dir.Path() / "ticker.ex_"), ProgramBuilt + 3600) << size;
    }
    const std::string expected = *FetchUpdateFile(*http, server.Url("/bytes/300"));
    // Works the pattern out again here, so the bytes are checked against more than what the fetch
    // itself returned.
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(expected[i], char((i * 7 + i / 251) & 0xff)) << i;
    // Private to the user, and nothing but the file itself is left.
    EXPECT_EQ(fs::status(dir.Path() / "ticker.ex_").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // One entry means that no temporary file was left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(UpdateFileTest, ADownloadThatIsRefusedGivesNoBytes) {
    struct Case {
        const char* why;
        std::string url;
    } cases[] = {
        {"one byte over the buffer", server.Url("/bytes/" + std::to_string(MaxUpdateBytes + 1))},
        {"far over the buffer", server.Url("/bytes/" + std::to_string(4 * MaxUpdateBytes))},
        {"not found", server.Url("/missing")},
        {"nobody listening", testing::UnreachableUrl("/ion/ticker.ex_")},
    };
    // A refusal gives no value at all, which keeps it apart from the empty body accepted above.
    for (const Case& c : cases) EXPECT_FALSE(FetchUpdateFile(*http, c.url)) << c.why;
}

TEST_F(UpdateFileTest, AFileThatCannotBeWrittenLeavesTheNameAsItWas) {
    // The missing parent directory is not created; the write just fails.
    EXPECT_FALSE(WriteUpdateFile(dir.Path() / "no such dir" / "ticker.ex_", "bytes", serverTime));
    fs::create_directory(dir.Path() / "ticker.ex_");  // a name that a file cannot take
    EXPECT_FALSE(WriteUpdateFile(dir.Path() / "ticker.ex_", "bytes", serverTime));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "ticker.ex_"));
    // The one entry is the directory made above: neither failed write left a temporary file or
    // made "no such dir".
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kestrane::feed
