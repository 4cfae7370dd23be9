// The ticker-feed sub-commands parse and query, and the program's quiet stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "answer_bytes.h"
#include "feed_parse_command.h"
#include "feed_query_command.h"
#include "kestrane/settings/settings_context.h"
#include "support/temp_dir.h"

namespace kestrane::tools {
namespace {

using namespace feed::testing;
using kestrane::testing::TempDir;

// Reads the whole fixture in binary mode, so that zero bytes and bytes from 0x80 reach the
// comparison unchanged. A file that cannot be opened gives an empty string, not an error, so a
// missing fixture shows up as a failed comparison against the expected output.
std::string FixtureBytes(const std::string& name) {
    std::ifstream in(std::string(KESTRANE_FEED_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The x values 98 and 132 are measured with CountingMetrics(), not with the real fonts of the
// golden-file case below. The first column is the topic flag written as 1 or 0.
TEST(ParseCommand, PrintsTextThenTopicStartXAndUrlPerLink) {
    std::ostringstream out;
    WriteParsedAnswer(WorkedAnswer(), false, CountingMetrics(), out);
    EXPECT_EQ(out.str(), WorkedText + "\n1\t98\thttp://news.example/one\n0\t132\thttp://news.example/two\n");
}

// x measured in the real fonts of a 20-pixel strip (Liberation Sans for "Arial").
TEST(ParseCommand, MatchesTheGoldenFileWithRealFonts) {
    std::ostringstream out, err;
    EXPECT_EQ(RunParseCommand({std::string(KESTRANE_FEED_FIXTURES) + "/worked_answer.bin"}, out, err), 0);
    EXPECT_EQ(out.str(), FixtureBytes("worked_answer.parsed"));
}

// The exit code tells the two kinds of failure apart: 1 for a file that cannot be read, 2 for
// wrong arguments. All three calls share the streams, so the last check covers the output of every
// one of them.
TEST(ParseCommand, AMissingFileOrBadArgumentsFailClearly) {
    std::ostringstream out, err;
    EXPECT_EQ(RunParseCommand({"/nonexistent/answer"}, out, err), 1);
    EXPECT_NE(err.str().find("cannot read /nonexistent/answer"), std::string::npos);
    EXPECT_EQ(RunParseCommand({}, out, err), 2);
    EXPECT_EQ(RunParseCommand({"--bold", "a"}, out, err), 2);
    EXPECT_TRUE(out.str().empty());
}

// Runs the real ticker-feed with args, an environment of its own, and stdout and
// stderr caught in files of dir; the exit code, or -1.
int RunTickerFeed(std::vector<std::string> args, std::vector<std::string> environment, const TempDir& dir) {
    // The full path becomes argv[0] and is also what posix_spawn starts, so the PATH in the given
    // environment plays no part in finding the program.
    args.insert(args.begin(), std::string(KESTRANE_BIN_DIR) + "/ticker-feed");
    std::vector<char*> argv, envp;
    // The pointers refer to the characters held by args and environment, so neither vector may
    // change between here and the spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    for (std::string& variable : environment) envp.push_back(variable.data());
    // posix_spawn finds the end of both arrays by a null pointer.
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the files as its descriptors 1 and 2 before the program starts. O_TRUNC lets
    // one test run the program twice in the same directory and read just the output of the latest
    // run.
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int exitCode = -1;
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno; anything but 0 means no child
    // to wait for, and the result stays -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        // A child ended by a signal has no exit code, so it too is reported as -1, which no normal
        // exit can give.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    return exitCode;
}

// No display, no runtime directory: Qt would have notices to give, the tool keeps them.
TEST(TickerFeedProgram, PrintsOnlyItsOwnOutput) {
    TempDir dir;
    // This is the child's entire environment; nothing is inherited from the test process. HOME
    // points into the temporary directory, which keeps the user's own settings out of the run.
    const std::vector<std::string> bare = {"HOME=" + dir.Path().string(), "PATH=/usr/bin:/bin"};
    EXPECT_EQ(RunTickerFeed({"parse", std::string(KESTRANE_FEED_FIXTURES) + "/worked_answer.bin"}, bare, dir), 0);
    EXPECT_EQ(dir.Read("out.txt"), FixtureBytes("worked_answer.parsed"));
    EXPECT_EQ(dir.Read("err.txt"), "");
    // The second run truncates out.txt and err.txt, so the next check of err.txt concerns render
    // alone.
    EXPECT_EQ(RunTickerFeed({"render", "Caption|Body|", (dir / "strip.png").string()}, bare, dir), 0);
    EXPECT_EQ(dir.Read("err.txt"), "");
    EXPECT_TRUE(std::filesystem::exists(dir / "strip.png"));
}

// Expects the stored symbols "IBM+MSFT" to leave as "IBM,MSFT", and the sports setting to add
// "rs," after the "10," of the news list.
TEST(QueryCommand, PrintsTheUrlAndHeadersOfTheStoredSettings) {
    TempDir dir;
    settings::SettingsContext context = settings::OpenSettings(dir.Path() / "registry.sqlite");
    context.store.WriteSetting(settings::SettingId::StockQuotes, 1);
    context.store.WriteStockSymbols("IBM+MSFT");
    context.store.WriteSetting(settings::SettingId::SportsHeadlines, 1);
    // The server address is written straight into the hive under its value name, while the other
    // settings go through the store; the query has to see both.
    context.hive->SetValue(settings::TickerKeyPath, settings::names::DataServer,
                           platform::HiveValue::Sz("http://data.example/ktr/update", 100));
    std::ostringstream out;
    WriteContentQuery(context.store, out);
    EXPECT_EQ(out.str(),
              "http://data.example/ktr/update?stocks=IBM,MSFT&news=10,rs,\nUser-Agent: KTR Ticker V1.0 B5.1\n"
              "Accept-Charset: utf-8\n");
}

}  // namespace
}  // namespace kestrane::tools
