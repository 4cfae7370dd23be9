// ticker-sign and scripts/sign-update run as the maker runs them: an owner-only key
// that is never overwritten, manifests the program accepts with the build's own
// version time, and builds it would refuse caught at signing.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "kestrane/build_settings.h"
#include "kestrane/feed/program_install.h"
#include "kestrane/feed/program_update.h"
#include "kestrane/feed/szdd_expand.h"
#include "kestrane/feed/update_signature.h"

// Runs the ticker-sign binary and the sign-update script as child processes and judges them by
// exit code, standard output and the files they leave. Run and RunScript put a command in front of
// the arguments; Spawn does the work and rewrites "stdout" each time, so a test must read it
// before its next run. What the tools wrote then goes through SignedVersionTime, ExpandSzdd and
// ReadUpdateArchive, so signing and reading have to agree. The last test looks for the
// version-time mark in the built ticker.
extern char** environ;

namespace kestrane::feed {
namespace {

using kestrane::testing::TempDir;
namespace fs = std::filesystem;

class TickerSignTest : public ::testing::Test {
protected:
    // Runs ticker-sign with its output in "stdout"; the exit code, or -1.
    int Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), std::string(KESTRANE_BIN_DIR) + "/ticker-sign");
        return Spawn(std::move(arguments));
    }
    // Runs scripts/sign-update with this build's ticker-sign and a key in the test's directory.
    int RunScript(std::vector<std::string> arguments) {
        // posix_spawn does not search PATH, so the command starts with a full path and env finds
        // bash. The variables are set for the script alone, and HOME lies in the test's directory
        // too.
        arguments.insert(arguments.begin(), {"/usr/bin/env", "TICKER_SIGN=" + std::string(KESTRANE_BIN_DIR) +
                                             "/ticker-sign", "KESTRANE_SIGNING_KEY=" + Path("keys/signing.key"),
                                             "HOME=" + Path("home"), "bash", KESTRANE_SIGN_UPDATE});
        return Spawn(std::move(arguments));
    }
    int Spawn(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir.Path() / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // -1 lies outside the 0 to 255 of an exit code, so a failed start or a death by signal
        // cannot match an expected code.
        if (started != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    std::string Path(std::string_view name) const { return (dir.Path() / name).string(); }

    // Googletest builds a new fixture for each test, so a test has to make its key with keygen
    // before it signs.
    TempDir dir;
};

TEST_F(TickerSignTest, MakesAnOwnerOnlyKeyWhoseSignaturesTheProgramAccepts) {
    ASSERT_EQ(Run({"keygen", Path("signing.key")}), 0);
    // The public key comes first in keygen's output; the cut drops what follows it. It is kept
    // here because the next run rewrites "stdout".
    const std::string publicKey = dir.Read("stdout").substr(0, PublicKeyHexDigits);
    EXPECT_TRUE(IsPublicKeyHex(publicKey));
    // Compared as a whole, so any further permission bit for group or others fails too.
    EXPECT_EQ(fs::status(Path("signing.key")).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const std::string build = "SZDD a compressed build";
    dir.Write("ticker.ex_", build);
    ASSERT_EQ(Run({"sign", Path("signing.key"), Path("ticker.ex_"), "1797642123"}), 0);
    EXPECT_EQ(SignedVersionTime(build, dir.Read("ticker.ex_.sig"), publicKey), 1797642123);
    // verify is given the build alone; the signature it judges is the ticker.ex_.sig that sign
    // left beside it.
    EXPECT_EQ(Run({"verify", publicKey, Path("ticker.ex_")}), 0);
    EXPECT_EQ(dir.Read("stdout"), "good signature, version time 1797642123\n");

    // One byte more under the old signature gives 5, while a public key one digit short gives 2,
    // so a bad signature and a bad key stay distinct.
    dir.Write("ticker.ex_", build + "!");
    EXPECT_EQ(Run({"verify", publicKey, Path("ticker.ex_")}), 5);
    EXPECT_EQ(Run({"verify", publicKey.substr(1), Path("ticker.ex_")}), 2);
}

TEST_F(TickerSignTest, ASecondKeygenLeavesTheKeyInUseAlone) {
    ASSERT_EQ(Run({"keygen", Path("signing.key")}), 0);
    const std::string key = dir.Read("signing.key");
    EXPECT_EQ(Run({"keygen", Path("signing.key")}), 4);
    // The exit code alone would not show a key that was overwritten before the refusal, so the
    // contents are compared.
    EXPECT_EQ(dir.Read("signing.key"), key);
}

TEST_F(TickerSignTest, RefusesWhatCouldNotGiveAnAcceptedUpdate) {
    ASSERT_EQ(Run({"keygen", Path("signing.key")}), 0);
    dir.Write("not-a.key", "0123");
    dir.Write("small", "build");
    // The two sizes straddle the limit, which is inclusive: MaxUpdateBytes is signed and one byte
    // more is refused.
    dir.Write("huge", std::string(MaxUpdateBytes + 1, 'h'));
    dir.Write("largest", std::string(MaxUpdateBytes, 'l'));
    struct Case {
        const char* why;
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {
        {"a key file without a key", {"sign", Path("not-a.key"), Path("small"), "1"}, 2},
        {"a build larger than the program takes", {"sign", Path("signing.key"), Path("huge"), "1"}, 3},
        {"no such build", {"sign", Path("signing.key"), Path("missing"), "1"}, 3},
        {"no version time", {"sign", Path("signing.key"), Path("small")}, 1},
        {"a version time that is no number", {"sign", Path("signing.key"), Path("small"), "yesterday"}, 1},
        {"a negative version time", {"sign", Path("signing.key"), Path("small"), "-1"}, 1},
        {"no command", {}, 1},
        {"the largest build the program takes", {"sign", Path("signing.key"), Path("largest"), "1"}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.arguments), c.exitCode) << c.why;
    // "small" appears only in refused cases, so one check covers all of them. That largest.sig
    // exists shows that this is where a signature would appear.
    EXPECT_FALSE(dir.Exists("small.sig"));
    EXPECT_FALSE(dir.Exists("huge.sig"));
    EXPECT_TRUE(dir.Exists("largest.sig"));
}

TEST_F(TickerSignTest, TheScriptSignsAProgramWithTheVersionTimeItHolds) {
    ASSERT_EQ(RunScript({"keygen"}), 0);
    const std::string publicKey = dir.Read("stdout").substr(0, PublicKeyHexDigits);
    // A small stand-in for a program file, holding the mark that builds hold; no ELF
    // file, so it is packed as it is rather than stripped.
    using namespace std::string_literals;
    // The `s` suffix keeps the zero bytes; as a plain literal the text would end after "PROG".
    // They set the mark apart from its surroundings, as in a binary file.
    const std::string program = "PROG\0\0"s + "kestrane-version-time=1797642123;" + "\0rest"s;
    dir.Write("ticker", program);
    EXPECT_NE(RunScript({"sign", Path("ticker"), Path("refused")}), 0) << "no helper beside it";
    dir.Write("ticker-http", "its helper");
    // Only the helper was added since the refused run, so its absence was the cause.
    ASSERT_EQ(RunScript({"sign", Path("ticker"), Path("served")}), 0);
    const std::string compressed = dir.Read("served/ticker.ex_");
    // The version time was not among the script's arguments, so it can only have come from the
    // mark in the program.
    EXPECT_EQ(SignedVersionTime(compressed, dir.Read("served/ticker.ex_.sig"), publicKey), 1797642123);
    // Undoes the packing in reverse order: first the SZDD compression, then the archive, whose
    // first member must be the ticker and second the helper.
    ASSERT_TRUE(ExpandSzdd(compressed, dir.Path() / "expanded"));
    const auto members = ReadUpdateArchive(dir.Read("expanded"));
    ASSERT_TRUE(members) << "the ticker and its helper, as the updater takes them";
    EXPECT_EQ((*members)[0].bytes, program);
    EXPECT_EQ((*members)[1].bytes, "its helper");

    // ticker-http is still in the directory, so the missing mark is the only reason to refuse.
    // Both refused runs name the same output directory, so the last check covers both.
    dir.Write("unmarked", "a program without a version time");
    EXPECT_NE(RunScript({"sign", Path("unmarked"), Path("refused")}), 0);
    EXPECT_FALSE(dir.Exists("refused/ticker.ex_.sig"));
}

TEST(BuildVersionTimeTest, TheProgramFileHoldsItsBuildsVersionTime) {
    std::ifstream in(std::string(KESTRANE_BIN_DIR) + "/ticker", std::ios::binary);
    const std::string program(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(program.find(build::VersionTimeMark), std::string::npos);
    // Pins the exact spelling, closing semicolon included, because the mark is found by searching
    // for this text.
    EXPECT_EQ(std::string(build::VersionTimeMark), "kestrane-version-time=" + std::to_string(build::VersionTime) + ";");
}

}  // namespace
}  // namespace kestrane::feed
