// The cache files beside the program: bounded whole-file reads that never wait on
// what is not a regular file, and writes that replace the file in one step.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kestrane/feed/cache_file.h"
#include "support/temp_dir.h"

namespace kestrane::feed {
namespace {

TEST(CacheFile, ReadsAtMostTheBoundOfARegularFile) {
    testing::TempDir dir;
    ASSERT_TRUE(WriteCacheFile(dir / "News.Dat", "0123456789"));
    EXPECT_EQ(ReadCacheFile(dir / "News.Dat", 100), "0123456789");
    EXPECT_EQ(ReadCacheFile(dir / "News.Dat", 4), "0123");
    EXPECT_EQ(ReadCacheFile(dir / "Missing.Dat", 100), std::nullopt);
}

TEST(CacheFile, WhatIsNotARegularFileReadsAsAbsentAtOnce) {
    testing::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "News.Dat").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "Sponsor.Dat");
    struct Case { std::filesystem::path file; const char* why; };
    const Case cases[] = {{dir / "News.Dat", "a named pipe nobody writes: opening it must not wait"},
                          {dir / "Sponsor.Dat", "a directory"},
                          {"/dev/zero", "a device that never ends"}};
    for (const Case& c : cases) EXPECT_EQ(ReadCacheFile(c.file, 100), std::nullopt) << c.why;
}

TEST(CacheFile, AWriteReplacesAPipeInsteadOfWaitingOnIt) {
    testing::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "News.Dat").c_str(), 0600), 0);
    ASSERT_TRUE(WriteCacheFile(dir / "News.Dat", "answer"));
    EXPECT_EQ(ReadCacheFile(dir / "News.Dat", 100), "answer");
}

}  // namespace
}  // namespace kestrane::feed
