// ticker-sign run as the maker runs it: an owner-only key that is never overwritten,
// signatures the program accepts, and builds it would refuse caught at signing.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "kestrane/feed/program_update.h"
#include "kestrane/feed/update_signature.h"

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
        if (started != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    std::string Path(std::string_view name) const { return (dir.Path() / name).string(); }

    TempDir dir;
};

TEST_F(TickerSignTest, MakesAnOwnerOnlyKeyWhoseSignaturesTheProgramAccepts) {
    ASSERT_EQ(Run({"keygen", Path("signing.key")}), 0);
    const std::string publicKey = dir.Read("stdout").substr(0, PublicKeyHexDigits);
    EXPECT_TRUE(IsPublicKeyHex(publicKey));
    EXPECT_EQ(fs::status(Path("signing.key")).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const std::string build = "SZDD a compressed build";
    dir.Write("ticker.ex_", build);
    ASSERT_EQ(Run({"sign", Path("signing.key"), Path("ticker.ex_")}), 0);
    EXPECT_TRUE(UpdateSignatureIsValid(build, dir.Read("ticker.ex_.sig"), publicKey));
    EXPECT_EQ(Run({"verify", publicKey, Path("ticker.ex_")}), 0);

    dir.Write("ticker.ex_", build + "!");
    EXPECT_EQ(Run({"verify", publicKey, Path("ticker.ex_")}), 5);
    EXPECT_EQ(Run({"verify", publicKey.substr(1), Path("ticker.ex_")}), 2);
}

TEST_F(TickerSignTest, ASecondKeygenLeavesTheKeyInUseAlone) {
    ASSERT_EQ(Run({"keygen", Path("signing.key")}), 0);
    const std::string key = dir.Read("signing.key");
    EXPECT_EQ(Run({"keygen", Path("signing.key")}), 4);
    EXPECT_EQ(dir.Read("signing.key"), key);
}

TEST_F(TickerSignTest, RefusesWhatCouldNotGiveAnAcceptedUpdate) {
    ASSERT_EQ(Run({"keygen", Path("signing.key")}), 0);
    dir.Write("not-a.key", "0123");
    dir.Write("small", "build");
    dir.Write("huge", std::string(MaxUpdateBytes + 1, 'h'));
    dir.Write("largest", std::string(MaxUpdateBytes, 'l'));
    struct Case {
        const char* why;
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {
        {"a key file without a key", {"sign", Path("not-a.key"), Path("small")}, 2},
        {"a build larger than the program takes", {"sign", Path("signing.key"), Path("huge")}, 3},
        {"no such build", {"sign", Path("signing.key"), Path("missing")}, 3},
        {"no command", {}, 1},
        {"the largest build the program takes", {"sign", Path("signing.key"), Path("largest")}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.arguments), c.exitCode) << c.why;
    EXPECT_FALSE(dir.Exists("small.sig"));
    EXPECT_FALSE(dir.Exists("huge.sig"));
    EXPECT_TRUE(dir.Exists("largest.sig"));
}

}  // namespace
}  // namespace kestrane::feed
