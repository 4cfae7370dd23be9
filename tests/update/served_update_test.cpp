// The update's three peers together: scripts/sign-update makes the files, a real
// ticker-service serves them from its updates directory, and the program's check
// takes the build from it. Whatever the format of the signed manifest becomes, the
// three must agree.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "update/service_process.h"
#include "update/short_session.h"
#include "kestrane/feed/program_install.h"
#include "kestrane/feed/program_update.h"
#include "kestrane/feed/update_signature.h"

namespace kestrane::feed {
namespace {

using namespace std::chrono_literals;
using kestrane::testing::RunToEnd;
using kestrane::testing::ServiceProcess;
using kestrane::testing::ShortSession;
using kestrane::testing::TempDir;
namespace fs = std::filesystem;

// Signs builds with the real script, serves them from a real service process and lets the
// program's update check fetch them. A key pair is generated first, and its public half is read
// from the script's output into the check's context. The service is then started on an updates
// directory that is still empty, and each round signs a new build into it before checking. An
// older build must be refused and a newer one must arrive as an archive whose ticker is the very
// file that was signed.
TEST(ServedUpdateTest, ASignedBuildServedByTheServiceIsTakenAndAnOlderOneIsNot) {
    TempDir dir;
    const fs::path program = dir.Path() / "program";
    fs::create_directories(program);
    dir.Write("program/Update.exe", "#!/bin/sh\n: > \"$0.started\"\n");
    fs::permissions(program / "Update.exe", fs::perms::owner_all);
    dir.Write("program/ticker", "the running program");
    // A day-old program file lets files made during the test pass the date rule, which leaves the
    // decision to the signed version time.
    fs::last_write_time(program / "ticker", fs::file_time_type::clock::now() - 24h);
    dir.Write("service.conf", "updates = updates\n");
    fs::create_directories(dir.Path() / "updates");
    const fs::path log = dir.Path() / "log";

    // Run through env so that the key and the home directory lie inside the test's own directory.
    const std::vector<std::string> script = {"/usr/bin/env",
                                             "TICKER_SIGN=" + std::string(KESTRANE_BIN_DIR) + "/ticker-sign",
                                             "KESTRANE_SIGNING_KEY=" + (dir.Path() / "keys/signing.key").string(),
                                             "HOME=" + (dir.Path() / "home").string(), "bash", KESTRANE_SIGN_UPDATE};
    auto signUpdate = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), script.begin(), script.end());
        return RunToEnd(arguments, log);
    };
    ASSERT_EQ(signUpdate({"keygen"}), 0);
    std::ifstream publicKeyLine(log);
    std::string publicKey;
    // The key is recognised by its length alone; if several lines had that length, the last would
    // be taken.
    for (std::string line; std::getline(publicKeyLine, line);)
        if (line.size() == PublicKeyHexDigits) publicKey = line;
    ASSERT_FALSE(publicKey.empty());

    ServiceProcess service(dir.Path() / "service.conf", dir.Path() / "service.log");
    ASSERT_NE(service.Port(), 0);
    ProgramUpdateContext context;
    context.openSession = ShortSession;
    context.programFile = program / "ticker";
    context.programDirectory = program;
    context.downloadHost = service.Host();
    context.publicKeyHex = publicKey;

    // The older build comes first, because its row expects no "ktrtemp.exe" and the newer one
    // leaves it in place.
    struct Case {
        const char* why;
        int64_t versionTime;
        ProgramUpdateOutcome outcome;
    } cases[] = {
        {"a build older than this one", build::VersionTime - 3600, ProgramUpdateOutcome::NotNewerBuild},
        {"a build newer than this one", build::VersionTime + 3600, ProgramUpdateOutcome::UpdaterStarted},
    };
    for (const Case& c : cases) {
        // The script is given no time as an argument; the version time travels inside the
        // program's bytes.
        const std::string newProgram = "a build;kestrane-version-time=" + std::to_string(c.versionTime) + ";";
        dir.Write("new/ticker", newProgram);
        dir.Write("new/ticker-http", "its helper");
        ASSERT_EQ(signUpdate({"sign", (dir.Path() / "new/ticker").string(), (dir.Path() / "updates").string()}), 0);
        // A new state for each round, or the second would end as already checked.
        ProgramUpdateState state;
        EXPECT_EQ(CheckForProgramUpdate(context, state), c.outcome) << c.why;
        const bool taken = c.outcome == ProgramUpdateOutcome::UpdaterStarted;
        // Read gives an empty string when the file is missing, which is not an archive, so a
        // refused build yields no members.
        const auto members = ReadUpdateArchive(dir.Read("program/ktrtemp.exe"));
        EXPECT_EQ(members.has_value(), taken) << c.why;
        if (members) {
            EXPECT_EQ((*members)[0].bytes, newProgram) << c.why;
        }
        EXPECT_FALSE(dir.Exists("program/ticker.ex_")) << c.why;
    }
}

}  // namespace
}  // namespace kestrane::feed
