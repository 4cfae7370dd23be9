// SecretBox with real key files: round trip, foreign and damaged data, the key file's
// mode, and one key when several processes make it at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "kestrane/platform/secret_box.h"
#include "support/temp_dir.h"
#include "child_process.h"

namespace kestrane::platform {
namespace {

using kestrane::testing::ForkChild;
using kestrane::testing::TempDir;
using kestrane::testing::WaitChild;

// Exercises SecretBox on key files in temporary directories. Sealing makes a missing key file and
// opening does not, so a box pointed at a fresh path can read nothing sealed elsewhere. Both
// directions report failure as an empty optional. The last test has forked processes race to make
// one key file, then opens what each of them sealed from the parent.
TEST(SecretBox, SealsAndOpensUnderItsOwnKeyOnly) {
    TempDir dir;
    SecretBox box(dir / "secret.key");
    std::optional<std::vector<uint8_t>> sealed = box.Protect("hunter2");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), 24u + 16u + 7u) << "nonce, MAC, text";
    EXPECT_EQ(std::search(sealed->begin(), sealed->end(), std::begin("hunter2"), std::end("hunter2") - 1),
              sealed->end())
        << "the text is not in the clear";
    EXPECT_EQ(box.Unprotect(*sealed), "hunter2");
    EXPECT_NE(box.Protect("hunter2"), sealed) << "a fresh nonce each time";
    // An empty text must come back as a present, empty string, which is distinct from the empty
    // optional of a failed open.
    EXPECT_EQ(box.Unprotect(*box.Protect("")), "");

    struct stat info {};
    ASSERT_EQ(stat((dir / "secret.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);

    std::vector<uint8_t> damaged = *sealed;
    // Length and the other bytes stay as they were, so nothing but the check on the content can
    // reject this copy.
    damaged.back() ^= 1;
    // Nonce and MAC take 24 + 16 = 40 bytes, so 39 cannot hold even a sealed empty text.
    std::vector<uint8_t> shortened(sealed->begin(), sealed->begin() + 39);
    EXPECT_FALSE(box.Unprotect(damaged));
    EXPECT_FALSE(box.Unprotect(shortened));
    EXPECT_FALSE(box.Unprotect({}));
    EXPECT_FALSE(SecretBox(dir / "other.key").Unprotect(*sealed)) << "another key, made after it";
    EXPECT_FALSE(std::filesystem::exists(dir / "other.key")) << "opening never makes a key";
}

TEST(SecretBox, UnusableKeyFileSealsNothing) {
    TempDir dir;
    // The unnamed stream closes at the end of this statement, so the nine bytes are on disk before
    // the box looks for its 32-byte key.
    std::ofstream(dir / "short.key") << "too short";
    EXPECT_FALSE(SecretBox(dir / "short.key").Protect("x"));
    EXPECT_FALSE(SecretBox(dir / "no-such-dir/secret.key").Protect("x"));
}

TEST(SecretBox, KeyFileIsBesideTheHive) {
    EXPECT_EQ(SecretBox::KeyFileFor("/home/u/.config/kestrane/registry.sqlite"),
              "/home/u/.config/kestrane/secret.key");
}

TEST(SecretBox, ProcessesMakingTheKeyAtOnceShareOneKey) {
    TempDir dir;
    constexpr int Children = 8;
    std::vector<pid_t> children;
    for (int i = 0; i < Children; ++i) {
        children.push_back(ForkChild([&, i] {
            std::optional<std::vector<uint8_t>> sealed = SecretBox(dir / "secret.key").Protect("child");
            if (!sealed) return 1;
            std::ofstream out(dir / ("sealed" + std::to_string(i)), std::ios::binary);
            out.write(reinterpret_cast<const char*>(sealed->data()), std::streamsize(sealed->size()));
            // Leaving the lambda destroys the stream and flushes it; the _exit that follows in
            // ForkChild would not.
            return out ? 0 : 1;
        }));
    }
    for (pid_t child : children) EXPECT_EQ(WaitChild(child), 0);

    SecretBox box(dir / "secret.key");
    for (int i = 0; i < Children; ++i) {
        std::ifstream in(dir / ("sealed" + std::to_string(i)), std::ios::binary);
        std::vector<uint8_t> sealed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(box.Unprotect(sealed), "child") << "child " << i;
    }
    // Eight sealed files and secret.key make nine entries.
    size_t files = std::distance(std::filesystem::directory_iterator(dir.Path()), {});
    EXPECT_EQ(files, size_t(Children) + 1) << "no temporary key file left behind";
}

}  // namespace
}  // namespace kestrane::platform
