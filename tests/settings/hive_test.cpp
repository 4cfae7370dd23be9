// The SQLite hive on a real file: typed round trips, key rules, file modes, and no
// lost writes when processes write at once or one is killed mid-loop.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "kestrane/platform/hive.h"
#include "support/temp_dir.h"
#include "child_process.h"

namespace kestrane::platform {
namespace {

using kestrane::testing::ForkChild;
using kestrane::testing::TempDir;
using kestrane::testing::WaitChild;

// Four components deep, so the first write to it in a fresh hive also has to create three parent
// keys.
constexpr std::string_view Key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrane\\Ticker";

// The mask drops the file type and keeps the permission bits: a regular file's 0100600 becomes
// 0600. A file that cannot be examined gives 0, which matches none of the modes expected below.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The members depend on their order: the path needs the directory, and the hive needs the path.
// Destruction runs backwards, so the hive closes its file before the directory goes. Opening also
// creates the two missing directories in the path. Tests that change the file from outside reset
// the hive first.
class HiveTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir / "config/kestrane/registry.sqlite";
    std::unique_ptr<Hive> hive = OpenHive(file);
};

TEST_F(HiveTest, EachTypeComesBackWithItsExactBytes) {
    ASSERT_TRUE(hive);
    struct Case {
        const char* name;
        HiveValue value;
    } cases[] = {
        {"dword", HiveValue::Dword(0x12345678)},
        {"sz padded to 100", HiveValue::Sz("JFK", 100)},
        {"sz cut to its length", HiveValue::Sz("JFK,SFO", 3)},
        {"binary with zeros", HiveValue::Binary({0, 1, 0, 255})},
        {"empty binary", HiveValue::Binary({})},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(hive->SetValue(Key, c.name, c.value)) << c.name;
        std::optional<HiveValue> back = hive->QueryValue(Key, c.name);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->type, c.value.type) << c.name;
        EXPECT_EQ(back->data, c.value.data) << c.name;
    }
    // The number is stored with its lowest byte first, whatever machine wrote it. Text is filled
    // up with zeros to the given length, so "JFK" at 5 has two zeros after it.
    EXPECT_EQ(HiveValue::Dword(0x12345678).data, (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(HiveValue::Sz("JFK", 5).data, (std::vector<uint8_t>{'J', 'F', 'K', 0, 0}));

    // A second write replaces type and data.
    ASSERT_TRUE(hive->SetValue(Key, "dword", HiveValue::Sz("x", 2)));
    EXPECT_EQ(hive->QueryValue(Key, "dword")->type, ValueType::Sz);
}

TEST_F(HiveTest, KeysAndNamesIgnoreCaseAndKeepTheirFirstSpelling) {
    ASSERT_TRUE(hive);
    ASSERT_TRUE(hive->SetValue("HKEY_LOCAL_MACHINE\\Software\\Maker", "Bold Font", HiveValue::Dword(1)));
    EXPECT_TRUE(hive->QueryValue("hkey_local_machine\\SOFTWARE\\maker", "BOLD FONT"));
    // Same key and name in other capitals, so this must overwrite the first value rather than add
    // a second. The single entry, its old spelling and its new data byte of 0 below show this
    // together.
    ASSERT_TRUE(hive->SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\MAKER", "bold font", HiveValue::Dword(0)));
    std::vector<NamedValue> values = hive->ListValues("HKEY_LOCAL_MACHINE\\Software\\Maker");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Bold Font");
    EXPECT_EQ(values[0].value.data[0], 0);
    // Parents are created with the key.
    EXPECT_EQ(hive->ListKeys(), (std::vector<std::string>{"HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE\\Software",
                                                          "HKEY_LOCAL_MACHINE\\Software\\Maker"}));
}

TEST_F(HiveTest, CreateDeleteAndListFollowTheRegistryRules) {
    ASSERT_TRUE(hive);
    EXPECT_FALSE(hive->KeyExists(Key));
    EXPECT_FALSE(hive->QueryValue(Key, "Weather"));
    EXPECT_FALSE(hive->KeyExists(Key)) << "a query alone creates nothing";
    ASSERT_TRUE(hive->CreateKey(Key));
    EXPECT_TRUE(hive->KeyExists(Key));
    EXPECT_TRUE(hive->ListValues(Key).empty());

    // Written in the order b, A and listed as A, b: the listing is sorted by name and does not
    // follow the order of writing.
    hive->SetValue(Key, "b", HiveValue::Dword(2));
    hive->SetValue(Key, "A", HiveValue::Dword(1));
    std::vector<NamedValue> values = hive->ListValues(Key);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "A");
    EXPECT_EQ(values[1].name, "b");

    // The value was stored as "A", so deletion ignores case as well. The result tells whether
    // something was removed: a second try, or a key that does not exist, gives false.
    EXPECT_TRUE(hive->DeleteValue(Key, "a"));
    EXPECT_FALSE(hive->DeleteValue(Key, "a")) << "already gone";
    EXPECT_FALSE(hive->DeleteValue("HKEY_NOWHERE", "a"));
    EXPECT_EQ(hive->ListValues(Key).size(), 1u);
}

TEST_F(HiveTest, RefusesMalformedPathsNamesAndOversizedData) {
    ASSERT_TRUE(hive);
    // The strings with a zero byte are built with an explicit length, because a plain literal
    // would end at that byte and the case would pass as an ordinary name. The sizes sit one past
    // each limit, and the accepted write at the end uses 255, 16383 and exactly 1 MiB.
    struct Case {
        const char* why;
        std::string key;
        std::string name;
        size_t dataBytes;
    } cases[] = {
        {"empty path", "", "v", 4},
        {"empty component", "A\\\\B", "v", 4},
        {"leading backslash", "\\A", "v", 4},
        {"trailing backslash", "A\\", "v", 4},
        {"component of 256 bytes", "A\\" + std::string(256, 'k'), "v", 4},
        {"path of 1025 bytes", std::string(1025, 'k'), "v", 4},
        {"zero byte in a path", std::string("A\0B", 3), "v", 4},
        {"zero byte in a name", "A", std::string("v\0w", 3), 4},
        {"name of 16384 bytes", "A", std::string(16384, 'n'), 4},
        {"data over 1 MiB", "A", "v", (1u << 20) + 1},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(hive->SetValue(c.key, c.name, HiveValue::Binary(std::vector<uint8_t>(c.dataBytes))))
            << c.why;
    }
    // Several refused cases use the valid key "A" and fail only on the name or the data. An empty
    // list therefore shows that the checks come before the key is created.
    EXPECT_TRUE(hive->ListKeys().empty()) << "a refused write leaves nothing behind";
    // The largest accepted sizes.
    EXPECT_TRUE(hive->SetValue("A\\" + std::string(255, 'k'), std::string(16383, 'n'),
                               HiveValue::Binary(std::vector<uint8_t>(1u << 20))));
}

TEST_F(HiveTest, FileIsOwnerOnlyAndNewDirectoriesArePrivate) {
    ASSERT_TRUE(hive);
    hive->SetValue(Key, "Weather", HiveValue::Dword(1));
    EXPECT_EQ(ModeOf(file), 0600u);
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path companion = file.string() + suffix;
        // SQLite keeps these companions only in write-ahead mode and normally removes them at the
        // last close, so they are checked only if present. They hold the same data as the hive and
        // need the same mode.
        if (std::filesystem::exists(companion)) {
            EXPECT_EQ(ModeOf(companion), 0600u) << suffix;
        }
    }
    EXPECT_EQ(ModeOf(dir / "config"), 0700u);
    EXPECT_EQ(ModeOf(dir / "config/kestrane"), 0700u);
}

TEST_F(HiveTest, UnopenableFilesGiveNoHive) {
    EXPECT_FALSE(OpenHive(dir.Path())) << "a directory";
    std::filesystem::path notSqlite = dir / "not.sqlite";
    std::ofstream(notSqlite) << std::string(4096, 'x');
    EXPECT_FALSE(OpenHive(notSqlite)) << "not a database";
    // Nobody can create directories in /proc, not even root, so this case holds whoever runs the
    // tests.
    EXPECT_FALSE(OpenHive("/proc/kestrane-none/registry.sqlite")) << "a directory that cannot be made";
}

// Reads the raw bytes through stream buffer iterators, which skip no whitespace. A file that
// cannot be opened gives an empty string.
std::string Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// File rights bind root too inside a user namespace of its own (its files' owner is
// not mapped there), so the read-only cases hold whoever runs the tests.
void ForgoRootsRights() {
    // Call this only in a forked child. Leaving the user namespace cannot be undone, so in the
    // test process it would affect the tests that follow, and the kernel refuses it to a process
    // with several threads.
    if (geteuid() == 0) unshare(CLONE_NEWUSER);
}

TEST_F(HiveTest, AFileThatIsNoHiveSaysWhyAndIsLeftAsItWas) {
    // The second case starts with SQLite's 16-byte signature, then 80 more bytes. That makes 96,
    // short of the 100-byte header, so it looks like a database at first and still cannot be one.
    struct Case { std::string bytes; const char* why; };
    const Case cases[] = {{std::string(4096, 'x'), "not a database"},
                          {std::string("SQLite format 3") + '\0' + std::string(80, '\x7f'), "a truncated header"}};
    for (const Case& c : cases) {
        const std::filesystem::path other = dir / "other.sqlite";
        std::ofstream(other, std::ios::binary | std::ios::trunc) << c.bytes;
        HiveOpening opening = OpenHiveFile(other);
        EXPECT_FALSE(opening.hive) << c.why;
        EXPECT_TRUE(opening.broken) << c.why;
        EXPECT_FALSE(opening.problem.empty()) << c.why;
        EXPECT_EQ(Bytes(other), c.bytes) << c.why << ": never replaced";
        EXPECT_FALSE(std::filesystem::exists(dir / "other.sqlite-wal")) << c.why;
    }
}

TEST_F(HiveTest, AReadOnlyHiveIsReadAndRefusesWrites) {
    ASSERT_TRUE(hive);
    ASSERT_TRUE(hive->SetValue(Key, "Ticker Speed", HiveValue::Dword(3)));
    // Closing the only connection moves the journal into the main file. Without this, the bytes
    // taken next could lack the value, and the child would have nothing to read from the file
    // alone.
    hive.reset();
    const std::string before = Bytes(file);
    chmod(file.c_str(), 0400);
    // gtest assertions in the child would not reach the parent's results, so each failed step has
    // its own exit code, which the parent checks and explains.
    pid_t child = ForkChild([&] {
        ForgoRootsRights();
        HiveOpening opening = OpenHiveFile(file);
        if (!opening.hive || !opening.readOnly) return 1;
        std::optional<HiveValue> speed = opening.hive->QueryValue(Key, "Ticker Speed");
        if (!speed || speed->data != HiveValue::Dword(3).data) return 2;
        // The write is refused as far as the file goes and returns false, yet the hive answers
        // with 4 from then on. The parent's byte comparison after the child has ended shows that
        // the file still holds what it held before.
        if (opening.hive->SetValue(Key, "Ticker Speed", HiveValue::Dword(4))) return 3;
        speed = opening.hive->QueryValue(Key, "Ticker Speed");
        if (!speed || speed->data != HiveValue::Dword(4).data || !opening.hive->WritesKeptInMemory()) return 4;
        return 0;
    });
    EXPECT_EQ(WaitChild(child), 0) << "1: not opened read-only, 2: not read, 3: written, 4: not kept in memory";
    EXPECT_EQ(Bytes(file), before);
}

TEST_F(HiveTest, AnUnreadableHiveSaysWhy) {
    ASSERT_TRUE(hive);
    hive.reset();
    chmod(file.c_str(), 0);
    pid_t child = ForkChild([&] {
        ForgoRootsRights();
        HiveOpening opening = OpenHiveFile(file);
        // A file that may not be read is not called broken, since nothing is known of its content.
        // The problem is the system's own text for the refused access.
        return !opening.hive && !opening.broken && opening.problem == std::strerror(EACCES) ? 0 : 1;
    });
    EXPECT_EQ(WaitChild(child), 0);
}

// An SQLite hive of some size cut short, as a full disk or a bad copy leaves it.
TEST_F(HiveTest, AHiveCutShortIsBroken) {
    ASSERT_TRUE(hive);
    // 400 values of 100 bytes make at least 40,000 bytes of data, so cutting the file to 8192 is
    // sure to lose most of them.
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(hive->SetValue(Key, "Value " + std::to_string(i), HiveValue::Sz(std::string(90, 'v'), 100)));
    }
    hive.reset();  // the last connection puts the journal into the file
    ASSERT_GT(std::filesystem::file_size(file), 8192u);
    std::filesystem::resize_file(file, 8192);
    HiveOpening opening = OpenHiveFile(file);
    // Both outcomes are accepted, because SQLite may notice the damage on opening or only when it
    // reads a lost page. What must not happen is a value coming back from the part that was cut
    // off.
    if (opening.hive) {
        // Opened: the damage shows at the first read of what was cut off.
        EXPECT_FALSE(opening.hive->QueryValue(Key, "Value 399")) << "a cut value is no value";
    } else {
        EXPECT_TRUE(opening.broken) << opening.problem;
    }
}

// The file stops taking writes while the hive is open (here the file size limit,
// as a full disk): what was written still reads back, from memory, and says so.
TEST_F(HiveTest, WritesTheFileRefusesAreKeptInMemory) {
    ASSERT_TRUE(hive);
    ASSERT_TRUE(hive->SetValue(Key, "Ticker Speed", HiveValue::Dword(2)));
    ASSERT_TRUE(hive->SetValue(Key, "Airports", HiveValue::Sz("JFK", 100)));
    EXPECT_FALSE(hive->WritesKeptInMemory());
    // The limit is set in a child because a lowered hard limit stays for the life of the process
    // and would hinder the tests that follow.
    pid_t child = ForkChild([&] {
        // By default this signal ends the process on a write past the limit. Ignored, it lets the
        // write fail with an error that the hive can handle.
        signal(SIGXFSZ, SIG_IGN);
        struct stat wal {};
        stat((file.string() + "-wal").c_str(), &wal);
        // The limit is the journal's present size, so the journal cannot grow. The 256 KiB value
        // below needs far more room than that, so its write has to fail.
        const rlimit limit{rlim_t(wal.st_size), rlim_t(wal.st_size)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 9;
        const std::vector<uint8_t> large(256 * 1024, 7);
        if (hive->SetValue(Key, "Sponsor", HiveValue::Binary(large))) return 1;
        std::optional<HiveValue> kept = hive->QueryValue(Key, "Sponsor");
        if (!kept || kept->data != large) return 2;
        if (!hive->WritesKeptInMemory()) return 3;
        // The result is not checked, only the effect: a deletion the file cannot take must still
        // hide the value from later reads. The untouched "Ticker Speed" must stay readable beside
        // it.
        hive->DeleteValue(Key, "Airports");
        if (hive->QueryValue(Key, "Airports")) return 4;
        kept = hive->QueryValue(Key, "Ticker Speed");
        if (!kept || kept->data != HiveValue::Dword(2).data) return 5;
        return 0;
    });
    EXPECT_EQ(WaitChild(child), 0) << "1: written, 2: not kept, 3: not said, 4: delete lost, 5: old value lost";
    hive.reset();
    EXPECT_FALSE(OpenHive(file)->QueryValue(Key, "Sponsor")) << "the refused write never reached the file";
}

// Local time 2026-12-31 22:15:00.
std::chrono::system_clock::time_point NewYearsEve() {
    // The fields count from 1900 and from month 0, so the year is stored as 126 and December as
    // 11. A daylight saving flag of -1 leaves that question to mktime, so the result is 22:15
    // local time in the zone of the machine, matching the "20261231-221500" in the file name
    // below.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 22;
    local.tm_min = 15;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

TEST_F(HiveTest, ABrokenFileIsMovedAsideWithItsJournalAndNothingIsReplaced) {
    hive.reset();
    const std::string garbage(4096, 'x');
    dir.Write("config/kestrane/registry.sqlite", garbage);
    dir.Write("config/kestrane/registry.sqlite-wal", "journal");
    // This is the name the move would pick for that time. As it is in use, the mover has to find
    // another, and it adds "-2".
    const std::filesystem::path taken = dir.Write("config/kestrane/registry.sqlite.broken-20261231-221500", "older");
    const std::filesystem::path aside = SetAsideBrokenHive(file, NewYearsEve());
    EXPECT_EQ(aside, taken.string() + "-2") << "the taken name is not replaced";
    EXPECT_EQ(Bytes(taken), "older");
    EXPECT_EQ(Bytes(aside), garbage);
    // SQLite looks for a journal under the database's full name plus "-wal". The suffix therefore
    // follows the "-2", which keeps the pair usable together.
    EXPECT_EQ(Bytes(aside.string() + "-wal"), "journal") << "the journal goes with its file";
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal")) << "nothing left to play into a fresh hive";
    EXPECT_TRUE(SetAsideBrokenHive(file, NewYearsEve()).empty()) << "no file, nothing moved";
    EXPECT_TRUE(SetAsideBrokenHive(dir.Path(), NewYearsEve()).empty()) << "a directory is not moved";
}

TEST_F(HiveTest, ValuesSurviveReopening) {
    ASSERT_TRUE(hive);
    hive->SetValue(Key, "Ticker Speed", HiveValue::Dword(3));
    hive.reset();
    std::unique_ptr<Hive> again = OpenHive(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->QueryValue(Key, "Ticker Speed")->data, HiveValue::Dword(3).data);
}

TEST_F(HiveTest, TwoThreadsOnOneHiveLoseNothing) {
    ASSERT_TRUE(hive);
    auto writer = [&](int first) {
        for (int i = first; i < first + 100; ++i) hive->SetValue(Key, std::to_string(i), HiveValue::Dword(i));
    };
    // The ranges 0 to 99 and 100 to 199 do not overlap, so 200 names are expected. The writers
    // ignore their results, and a write lost between the threads shows up only in this count.
    std::thread a(writer, 0), b(writer, 100);
    a.join();
    b.join();
    EXPECT_EQ(hive->ListValues(Key).size(), 200u);
}

// Writes count values named "<prefix><i>" through a hive of its own; 0 when every write succeeded.
int WriteValues(const std::filesystem::path& file, const std::string& prefix, int count) {
    // Each process opens its own connection, after the fork, since an SQLite connection must not
    // be carried across one. The exit code 2 stands for a hive that did not open and 1 for a
    // failed write.
    std::unique_ptr<Hive> own = OpenHive(file);
    if (!own) return 2;
    for (int i = 0; i < count; ++i)
        if (!own->SetValue(Key, prefix + std::to_string(i), HiveValue::Dword(uint32_t(i)))) return 1;
    return 0;
}

TEST(HiveProcesses, TwoProcessesWritingAtOnceLoseNothing) {
    TempDir dir;
    std::filesystem::path file = dir / "registry.sqlite";
    // Both children also race to create the file and its tables.
    pid_t first = ForkChild([&] { return WriteValues(file, "first ", 200); });
    pid_t second = ForkChild([&] { return WriteValues(file, "second ", 200); });
    EXPECT_EQ(WaitChild(first), 0);
    EXPECT_EQ(WaitChild(second), 0);

    std::unique_ptr<Hive> hive = OpenHive(file);
    ASSERT_TRUE(hive);
    std::set<std::string> names;
    for (const NamedValue& named : hive->ListValues(Key)) names.insert(named.name);
    EXPECT_EQ(names.size(), 400u);
    // The last value of one writer and the first of the other: together with the count, neither
    // process has pushed out the other's values.
    EXPECT_TRUE(names.count("first 199") && names.count("second 0"));
}

TEST(HiveProcesses, KilledWriterLosesNoCommittedValue) {
    TempDir dir;
    std::filesystem::path file = dir / "registry.sqlite";
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    // The child reports each value only after SetValue returned, i.e. after its commit.
    pid_t child = ForkChild([&] {
        close(reports[0]);
        std::unique_ptr<Hive> own = OpenHive(file);
        // The upper bound only stops a child that is never killed. Reaching it would end the child
        // normally with 0, and the check for -1 below would fail.
        for (uint32_t i = 0; own && i < 1'000'000; ++i) {
            if (!own->SetValue(Key, "v" + std::to_string(i), HiveValue::Dword(i))) return 1;
            if (write(reports[1], &i, sizeof i) != sizeof i) return 1;
        }
        return 0;
    });
    // The parent has to give up its own writing end. While any copy is open, the pipe never
    // reports its end, and the loop that drains it after the kill would wait forever.
    close(reports[1]);

    uint32_t committed = 0, last = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (committed < 50 && std::chrono::steady_clock::now() < deadline &&
           read(reports[0], &last, sizeof last) == sizeof last)
        ++committed;
    // Sent while the child is still in its loop, so the kill can strike at any point of a write.
    // Reports already in the pipe survive the child and are counted afterwards.
    kill(child, SIGKILL);
    EXPECT_EQ(WaitChild(child), -1) << "killed, not finished";
    while (read(reports[0], &last, sizeof last) == sizeof last) ++committed;
    close(reports[0]);
    ASSERT_GE(committed, 50u);

    std::unique_ptr<Hive> hive = OpenHive(file);
    ASSERT_TRUE(hive);
    // Reports come in order from 0, so a count of 50 stands for v0 to v49. A value committed just
    // before the kill but not yet reported may also exist; it is not checked either way.
    for (uint32_t i = 0; i < committed; ++i) {
        std::optional<HiveValue> value = hive->QueryValue(Key, "v" + std::to_string(i));
        ASSERT_TRUE(value) << "value " << i << " of " << committed << " committed";
        EXPECT_EQ(value->data, HiveValue::Dword(i).data);
    }
}

TEST(HivePath, EnvironmentChoosesTheFile) {
    struct Case {
        const char* why;
        const char* registry;
        const char* xdg;
        const char* home;
        std::filesystem::path expected;
    } cases[] = {
        {"TICKER_REGISTRY wins", "/r/hive.sqlite", "/x", "/h", "/r/hive.sqlite"},
        {"XDG_CONFIG_HOME", nullptr, "/x", "/h", "/x/kestrane/registry.sqlite"},
        {"empty override is no override", "", "/x", "/h", "/x/kestrane/registry.sqlite"},
        {"relative XDG_CONFIG_HOME is ignored", nullptr, "rel", "/h", "/h/.config/kestrane/registry.sqlite"},
        {"HOME's .config", nullptr, nullptr, "/h", "/h/.config/kestrane/registry.sqlite"},
    };
    // A null pointer removes the variable, while an empty string sets it to nothing. The cases
    // need both, since an empty override must count the same as none.
    auto set = [](const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    };
    // Each case sets or clears all three variables, because the environment belongs to the whole
    // process and would otherwise carry over from the case before.
    for (const Case& c : cases) {
        set("TICKER_REGISTRY", c.registry);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(DefaultHivePath(), c.expected) << c.why;
    }
}

}  // namespace
}  // namespace kestrane::platform
