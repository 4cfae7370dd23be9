// ticker-reg run as a program against a real hive: what it writes the store reads and
// the other way round, its output forms, and its exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "kestrane/settings/settings_context.h"
#include "support/temp_dir.h"

// Runs the ticker-reg program as a child process on a hive file and checks it against
// SettingsStore from both directions. Run builds the command line, catches both output streams in
// files and hands back a Result. The tests then compare what the program printed with what the
// store wrote, or open the hive after the program has changed it. A last table ties each kind of
// error to its exit code and message.
extern char** environ;

namespace kestrane::settings {
namespace {

using kestrane::testing::TempDir;
using platform::HiveValue;

// The exit code stays -1 when the program could not be started or was ended by a signal, so such a
// run matches none of the expected codes.
struct Result {
    int exitCode = -1;
    std::string out, err;
};

// A file that cannot be opened yields an empty string, so a run that never started shows up as
// empty output and not as an exception.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TickerRegTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir / "registry.sqlite";

    // Runs ticker-reg --hive <file> args..., with its output caught in files.
    Result Run(std::vector<std::string> args, bool withHive = true) {
        // Both insertions go to the front, the program path last, which gives the order program,
        // --hive, file, arguments. Tests that pass their own --hive, or none, set withHive to
        // false.
        if (withHive) args.insert(args.begin(), {"--hive", file.string()});
        args.insert(args.begin(), std::string(KESTRANE_BIN_DIR) + "/ticker-reg");
        // The pointers refer to the strings inside args, so they are collected after the last
        // insertion, which could move those strings. The list must end with a null pointer.
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        std::filesystem::path out = dir / "out.txt", err = dir / "err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 are opened onto the files in the child alone. Truncating matters
        // because a test calls Run many times with the same two files.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Result result;
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            // The wait must come before the files are read, or the output could be incomplete.
            if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }
};

TEST_F(TickerRegTest, WhatTickerRegWritesTheStoreReads) {
    ASSERT_EQ(Run({"add", "Ticker", "Ticker Speed", "dword", "3"}).exitCode, 0);
    ASSERT_EQ(Run({"add", "Ticker", "Quote UP Color", "dword", "0x00112233"}).exitCode, 0);
    ASSERT_EQ(Run({"add", std::string(TickerKeyPath), "Airports", "sz", "JFK,SFO"}).exitCode, 0);
    // Key paths match without regard to case: this spelling reaches the same key as TickerKeyPath
    // and the short form Ticker.
    ASSERT_EQ(Run({"add", "hkey_local_machine\\software\\kestrane\\ticker", "Stock Symbols", "sz", "IBM+T"}).exitCode,
              0);
    ASSERT_EQ(Run({"add", "Ticker", "Ticker Height", "binary", "1e00"}).exitCode, 0) << "2 bytes over 0";

    SettingsContext settings = OpenSettings(file);
    EXPECT_EQ(settings.store.ReadSetting(SettingId::TickerSpeed), 3);
    EXPECT_EQ(settings.store.ReadColor(SettingId::QuoteUpColor), 0x00112233u);
    EXPECT_EQ(settings.store.ReadText(names::Airports), "JFK,SFO");
    EXPECT_EQ(settings.store.ReadStockSymbols(), "IBM+T");
    std::optional<HiveValue> sz = settings.hive->QueryValue(TickerKeyPath, names::Airports);
    // Seven characters and a zero: the program stores a text at its own length, where the store
    // pads it to 100 bytes, and the store reads both forms.
    EXPECT_EQ(sz->data.size(), 8u) << "the text and its terminating zero";

    // The context stays open while another process deletes the value. The next read falls back to
    // the default 0, so the store holds no stale copy.
    ASSERT_EQ(Run({"delete", "Ticker", "Ticker Speed"}).exitCode, 0);
    EXPECT_EQ(settings.store.ReadSetting(SettingId::TickerSpeed), 0) << "seen at the next read";
}

TEST_F(TickerRegTest, WhatTheStoreWritesTickerRegShows) {
    {
        // The inner scope closes the hive before the program is run on it.
        SettingsContext settings = OpenSettings(file);
        settings.store.WriteColor(SettingId::UsHeadlinesColor, Rgb(1, 2, 3));
        settings.store.WriteText(names::Airports, "JFK,\"SFO\"");
        settings.store.WriteSetting(SettingId::TickerSpeed, -1);
        settings.hive->SetValue("HKEY_CURRENT_USER\\Other", "raw", HiveValue::Binary({0x00, 0xAB}));
    }
    // The lower-case name finds the value, and the output shows the name as it was stored. The
    // number is 3 * 65536 + 2 * 256 + 1 = 197121.
    Result one = Run({"query", "Ticker", "us headlines color"});
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_EQ(one.out, "US Headlines Color\tREG_DWORD\t0x00030201 (197121)\n") << "as stored";

    // Values come out in name order, not in the order written, and the text ends at its first
    // zero, so the padding is not printed. The stored -1 appears as unsigned.
    Result all = Run({"query", "Ticker"});
    EXPECT_EQ(all.out,
              "Airports\tREG_SZ\tJFK,\\\"SFO\\\"\n"
              "Ticker Speed\tREG_DWORD\t0xffffffff (4294967295)\n"
              "US Headlines Color\tREG_DWORD\t0x00030201 (197121)\n");

    // Parent keys are listed as keys of their own although nothing was written to them directly.
    Result keys = Run({"list"});
    EXPECT_EQ(keys.out,
              "HKEY_CURRENT_USER\nHKEY_CURRENT_USER\\Other\nHKEY_LOCAL_MACHINE\nHKEY_LOCAL_MACHINE\\SOFTWARE\n"
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrane\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrane\\Ticker\n");

    // A key without values still gets its header line, and the keys below it follow.
    Result exported = Run({"export", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrane"});
    EXPECT_EQ(exported.exitCode, 0);
    EXPECT_EQ(exported.out,
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrane]\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrane\\Ticker]\n"
              "\"Airports\"=\"JFK,\\\"SFO\\\"\"\n"
              "\"Ticker Speed\"=dword:ffffffff\n"
              "\"US Headlines Color\"=dword:00030201\n\n");
    // Without a key the export covers other roots too, so the test looks for one section instead
    // of comparing the whole text.
    EXPECT_NE(Run({"export"}).out.find("[HKEY_CURRENT_USER\\Other]\n\"raw\"=hex:00,ab\n"), std::string::npos);
}

TEST_F(TickerRegTest, ErrorsHaveMessagesAndExitCodes) {
    // With Weather in place, the failures below come from the bad argument and not from a missing
    // key.
    ASSERT_EQ(Run({"add", "Ticker", "Weather", "dword", "1"}).exitCode, 0);
    // Codes by cause: 1 for a wrong command line, 2 for data that cannot be parsed, 3 for a
    // missing key or value, 5 for a failed write; 4, for a hive that cannot be opened, is tested
    // after the table. Numbers are accepted from -2147483648 to 4294967295, the signed and
    // unsigned 32-bit ranges together.
    struct Case {
        const char* why;
        std::vector<std::string> args;
        int exitCode;
        const char* message;  // part of stderr
    } cases[] = {
        {"no command", {}, 1, "no command"},
        {"unknown command", {"remove", "Ticker", "Weather"}, 1, "unknown command"},
        {"too few arguments", {"add", "Ticker", "Weather", "dword"}, 1, "wrong arguments"},
        {"too many arguments", {"list", "x"}, 1, "wrong arguments"},
        {"unknown option", {"--registry", "x", "list"}, 1, "unknown option"},
        {"unknown type", {"add", "Ticker", "Weather", "qword", "1"}, 2, "unknown type"},
        {"not a number", {"add", "Ticker", "Weather", "dword", "one"}, 2, "not a 32-bit number"},
        {"number with trailing text", {"add", "Ticker", "Weather", "dword", "12abc"}, 2, "not a 32-bit number"},
        {"number past 32 bits", {"add", "Ticker", "Weather", "dword", "4294967296"}, 2, "not a 32-bit number"},
        {"number below int32", {"add", "Ticker", "Weather", "dword", "-2147483649"}, 2, "not a 32-bit number"},
        {"hex past 32 bits", {"add", "Ticker", "Weather", "dword", "0x100000000"}, 2, "not a 32-bit number"},
        {"empty number", {"add", "Ticker", "Weather", "dword", ""}, 2, "not a 32-bit number"},
        {"odd hex digits", {"add", "Ticker", "Weather", "binary", "abc"}, 2, "hex digits"},
        {"not hex", {"add", "Ticker", "Weather", "binary", "zz"}, 2, "hex digits"},
        {"missing key", {"query", "HKEY_NOWHERE"}, 3, "no such key"},
        {"missing value", {"query", "Ticker", "Nothing"}, 3, "no such value"},
        {"delete of a missing value", {"delete", "Ticker", "Nothing"}, 3, "no such value"},
        {"export of a missing key", {"export", "HKEY_NOWHERE"}, 3, "no such key"},
        {"malformed key path", {"add", "A\\\\B", "v", "dword", "1"}, 5, "could not write"},
    };
    for (const Case& c : cases) {
        Result result = Run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.why;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.why << ": " << result.err;
    }
    Result unopenable = Run({"--hive", "/proc/kestrane-none/registry.sqlite", "list"}, false);
    EXPECT_EQ(unopenable.exitCode, 4);
    EXPECT_NE(unopenable.err.find("cannot open the hive"), std::string::npos);

    // The extremes that are accepted.
    for (const char* number : {"-2147483648", "4294967295", "0xFFFFFFFF", "0"})
        EXPECT_EQ(Run({"add", "Ticker", "Weather", "dword", number}).exitCode, 0) << number;
    // Empty data is valid for a binary value, while an empty number is refused.
    EXPECT_EQ(Run({"add", "Ticker", "Empty", "binary", ""}).exitCode, 0);

    // Help needs no hive and goes to standard output with code 0, unlike the usage errors.
    Result help = Run({"--help"}, false);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: ticker-reg"), std::string::npos);
}

}  // namespace
}  // namespace kestrane::settings
