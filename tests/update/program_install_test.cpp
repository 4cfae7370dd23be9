// What the updater does with "ktrtemp.exe": the archive's form, and the two program
// files put in place with the previous ones kept for one roll-back, on real files.
#include "kestrane/feed/program_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "update/update_archive.h"

namespace kestrane::feed {
namespace {

using kestrane::testing::ArchiveEntry;
using kestrane::testing::TempDir;
using kestrane::testing::UstarArchive;
namespace fs = std::filesystem;

// Checks that an update archive is read only in its one accepted form, and that installing it
// swaps the program files in a way that can be undone once. The archive tests build ustar bytes in
// memory from the two entries here and pass them to ReadUpdateArchive. The install tests start
// from a directory of old files, hand InstallUpdate a ready member list and read the directory
// back. RollBackUpdate depends on the ".previous" files that the install before it leaves.
const ArchiveEntry NewTicker{"ticker", "new ticker " + std::string(700, 't')};
const ArchiveEntry NewHelper{"ticker-http", "new helper"};

TEST(UpdateArchiveTest, GivesTheTickerAndItsHelperAsTheyWerePacked) {
    // Either packing order must give the same result, so callers may take the ticker at index 0
    // and the helper at index 1.
    for (const auto& order : {std::vector{NewTicker, NewHelper}, std::vector{NewHelper, NewTicker}}) {
        const auto members = ReadUpdateArchive(UstarArchive(order));
        ASSERT_TRUE(members);
        ASSERT_EQ(members->size(), 2u);
        EXPECT_EQ((*members)[0].name, "ticker") << "the ticker first";
        EXPECT_EQ((*members)[0].bytes, NewTicker.bytes);
        EXPECT_EQ((*members)[1].name, "ticker-http");
        EXPECT_EQ((*members)[1].bytes, NewHelper.bytes);
    }
}

TEST(UpdateArchiveTest, RefusesAnythingButTheTwoPlainFiles) {
    const std::string good = UstarArchive({NewTicker, NewHelper});
    std::string badChecksum = good;
    // A ustar header's checksum covers the name at its start, so changing one letter without
    // redoing the sum breaks it.
    badChecksum[0] = 'T';
    std::string hugeSize = good;
    // In ustar the size is octal text at offset 124; eleven sevens mean 8589934591 bytes, far more
    // than the string holds.
    hugeSize.replace(124, 11, "77777777777");
    struct Case {
        const char* why;
        std::string archive;
    } cases[] = {
        {"the ticker alone", UstarArchive({NewTicker})},
        {"the ticker twice", UstarArchive({NewTicker, NewTicker})},
        {"a third file", UstarArchive({NewTicker, NewHelper, {"Update.exe", "x"}})},
        {"a path out of the directory", UstarArchive({{"../ticker", "x"}, NewHelper})},
        {"a file in a subdirectory", UstarArchive({{"bin/ticker", "x"}, NewHelper})},
        {"a link for the helper", UstarArchive({NewTicker, {"ticker-http", "", '2'}})},
        {"a directory", UstarArchive({NewTicker, NewHelper, {"lib", "", '5'}})},
        {"a damaged header", badChecksum},
        {"a size past the end", hugeSize},
        {"no end blocks", good.substr(0, good.size() - 1024)},
        {"cut inside a file", good.substr(0, 700)},
        {"empty", ""},
        {"not an archive", std::string(2048, 'x')},
    };
    for (const Case& c : cases) EXPECT_FALSE(ReadUpdateArchive(c.archive)) << c.why;
}

class ProgramInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("ticker", "old ticker");
        dir.Write("ticker-http", "old helper");
    }
    bool Executable(const char* name) const {
        struct stat status {};
        // The mode must be exactly 0755. TempDir::Write gives its files no execute bits, so these
        // can only come from InstallUpdate.
        return stat((dir / name).c_str(), &status) == 0 && (status.st_mode & 0777) == 0755;
    }
    TempDir dir;
    const std::vector<UpdateMember> members = {{NewTicker.name, NewTicker.bytes}, {NewHelper.name, NewHelper.bytes}};
};

TEST_F(ProgramInstallTest, PutsBothInPlaceAndKeepsThePreviousOnesForOneRollBack) {
    dir.Write("ticker.previous", "an older ticker");
    ASSERT_TRUE(InstallUpdate(dir.Path(), members));
    EXPECT_EQ(dir.Read("ticker"), NewTicker.bytes);
    EXPECT_EQ(dir.Read("ticker-http"), NewHelper.bytes);
    EXPECT_TRUE(Executable("ticker"));
    EXPECT_TRUE(Executable("ticker-http"));
    EXPECT_EQ(dir.Read("ticker.previous"), "old ticker") << "one roll-back: the file just replaced";
    EXPECT_EQ(dir.Read("ticker-http.previous"), "old helper");

    // Going back uses up the kept files, so a second roll-back would find nothing to restore.
    ASSERT_TRUE(RollBackUpdate(dir.Path()));
    EXPECT_EQ(dir.Read("ticker"), "old ticker");
    EXPECT_EQ(dir.Read("ticker-http"), "old helper");
    EXPECT_FALSE(dir.Exists("ticker.previous"));
    EXPECT_FALSE(dir.Exists("ticker-http.previous"));
}

TEST_F(ProgramInstallTest, AHelperThatWasNotThereIsAddedAndNothingIsKeptForIt) {
    fs::remove(dir / "ticker-http");
    ASSERT_TRUE(InstallUpdate(dir.Path(), members));
    EXPECT_EQ(dir.Read("ticker-http"), NewHelper.bytes);
    EXPECT_FALSE(dir.Exists("ticker-http.previous"));
}

TEST_F(ProgramInstallTest, ADirectoryThatCannotBeWrittenKeepsTheOldFiles) {
    // Without write permission on the directory, names in it can be neither created nor renamed,
    // though the files stay readable.
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    const bool written = InstallUpdate(dir.Path(), members);
    // Restored before the checks: TempDir's destructor ignores errors and would otherwise leave
    // the directory behind.
    fs::permissions(dir.Path(), fs::perms::owner_all);
    if (geteuid() != 0) {  // root writes anyway
        EXPECT_FALSE(written);
        EXPECT_EQ(dir.Read("ticker"), "old ticker");
        EXPECT_EQ(dir.Read("ticker-http"), "old helper");
    }
    // The directory is writable again, so this refusal comes from the member list.
    EXPECT_FALSE(InstallUpdate(dir.Path(), {{"Update.exe", "x"}})) << "only the two program files";
    EXPECT_FALSE(dir.Exists("Update.exe"));
}

}  // namespace
}  // namespace kestrane::feed
