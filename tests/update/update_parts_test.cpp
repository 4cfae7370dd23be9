// The self-update's parts on values and files: the date rule and FILETIME conversion,
// signatures and signed manifests, and SZDD expansion of files made with mscompress.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"
#include "kestrane/feed/program_update.h"
#include "kestrane/feed/szdd_expand.h"
#include "kestrane/feed/update_signature.h"

namespace kestrane::feed {
namespace {

using kestrane::testing::TempDir;

// Binary mode keeps carriage returns and zero bytes exactly as they are on disk. A fixture that
// cannot be opened gives an empty string and no error here, so a test that depends on the content
// has to check its size itself.
std::string ReadFixture(std::string_view name) {
    std::ifstream in(std::string(KESTRANE_UPDATE_FIXTURES) + "/" + std::string(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One step of the upper 32 bits of a FILETIME. Adding a multiple of it moves the high word and
// leaves the low word as it was, which lets the rule's cases set the two halves separately.
constexpr FileTime HighUnit = FileTime(1) << 32;  // about 429.5 seconds

TEST(FileTimeTest, UnixSecondsCountFrom1601InHundredsOfNanoseconds) {
    EXPECT_EQ(FileTimeFromUnixSeconds(0), FileTime(116444736000000000));
    EXPECT_EQ(FileTimeFromUnixSeconds(1797642123), FileTime(116444736000000000) + FileTime(1797642123) * 10000000);
    // The lowest accepted input: -11644473600 * 10000000 is exactly -116444736000000000, which
    // cancels the epoch offset to 0. One second earlier would be negative, which an unsigned count
    // cannot hold.
    EXPECT_EQ(FileTimeFromUnixSeconds(-11644473600), FileTime(0));
    EXPECT_FALSE(FileTimeFromUnixSeconds(-11644473601));             // before 1601
    EXPECT_FALSE(FileTimeFromUnixSeconds(INT64_MAX / 1000));         // past what 64 bits hold
}

// The rule compares high words only and wants the server's to be at least 6 ahead. Whether a given
// gap in minutes reaches that depends on the low word too, because a full low word carries into
// the high one. The cases therefore try the same gaps from both ends of the low word.
TEST(UpdateRuleTest, OnlyAServerFileClearlyNewerOnTheHighWordsCounts) {
    const FileTime base = *FileTimeFromUnixSeconds(1797642123) & ~(HighUnit - 1);  // low word 0
    const FileTime lastLow = base + (HighUnit - 1);                                 // low word all ones
    const FileTime minute = 60 * 10000000ull;
    // Worked numbers: 30 minutes is about 4.19 high units, so the high words differ by 4 from an
    // empty low word and by 5 from a full one. 35 minutes is about 4.89, still 5 from a full one.
    // 45 minutes is about 6.29, giving 6 or 7, so it counts from either end. In the "6 apart" case
    // the real gap is just over 5 units, near 36 minutes. In the 1601 case the server's high word
    // is 4, so an unsigned subtraction of 6, or of the program's high word, would wrap to a huge
    // value.
    struct Case {
        const char* why;
        FileTime program;
        FileTime server;
        bool update;
    } cases[] = {
        {"equal", base, base, false},
        {"older", base + 60 * minute, base, false},
        {"30 minutes newer, low word 0", base, base + 30 * minute, false},
        {"30 minutes newer, low word full", lastLow, lastLow + 30 * minute, false},
        {"35 minutes newer is under six high units from any low word", lastLow, lastLow + 35 * minute, false},
        {"high words 5 apart", base, base + 5 * HighUnit, false},
        {"high words 6 apart", base + HighUnit - 1, base + 6 * HighUnit, true},
        {"45 minutes newer, low word 0", base, base + 45 * minute, true},
        {"45 minutes newer, low word full", lastLow, lastLow + 45 * minute, true},
        {"a server date in 1601 does not wrap into the future", base, 4 * HighUnit, false},
    };
    // The server's time is the first argument, while the table lists the program's first.
    for (const Case& c : cases) EXPECT_EQ(ServerFileIsNewer(c.server, c.program), c.update) << c.why;
}

TEST(UpdateSignatureTest, OnlyTheKeysOwnSignatureOverTheSameBytesIsAccepted) {
    const auto pair = MakeSigningKeyPair();
    const auto other = MakeSigningKeyPair();
    ASSERT_TRUE(pair && other);
    EXPECT_TRUE(IsPublicKeyHex(pair->publicKeyHex));
    EXPECT_FALSE(IsPublicKeyHex(pair->publicKeyHex + "0"));
    EXPECT_EQ(pair->secretKeyHex.size(), SecretKeyHexDigits);
    // The explicit length keeps the zero byte inside the message; built from the bare literal, the
    // string would end there.
    const std::string message("SZDD\x88\xf0\x27\x33 a build\0with a zero", 27);
    // The line feed after the key's digits must be tolerated by the signer.
    const auto signature = SignUpdate(message, pair->secretKeyHex + "\n");  // as read from the key file
    ASSERT_TRUE(signature);
    ASSERT_EQ(signature->size(), UpdateSignatureBytes);

    EXPECT_TRUE(UpdateSignatureIsValid(message, *signature, pair->publicKeyHex));
    std::string flipped = message;
    // Byte 5 goes from 0xf0 to 0xf1, and the length stays the same.
    flipped[5] ^= 1;
    // Each row spoils one of the three inputs and keeps the other two valid, so a refusal can be
    // traced to that input. The stray "z" replaces a digit and the zeros fill a whole signature,
    // so neither can be refused for its length.
    struct Case {
        const char* why;
        std::string message, signature, key;
    } refused[] = {
        {"one bit of the file changed", flipped, *signature, pair->publicKeyHex},
        {"the file cut by a byte", message.substr(1), *signature, pair->publicKeyHex},
        {"another key", message, *signature, other->publicKeyHex},
        {"no key", message, *signature, ""},
        {"a key cut by one digit", message, *signature, pair->publicKeyHex.substr(1)},
        {"a key with a stray character", message, *signature, "z" + pair->publicKeyHex.substr(1)},
        {"no signature", message, "", pair->publicKeyHex},
        {"a signature with a byte more", message, *signature + "x", pair->publicKeyHex},
        {"a signature of zeros", message, std::string(UpdateSignatureBytes, '\0'), pair->publicKeyHex},
    };
    for (const Case& c : refused) EXPECT_FALSE(UpdateSignatureIsValid(c.message, c.signature, c.key)) << c.why;
}

TEST(UpdateSignatureTest, AMalformedSecretKeySignsNothing) {
    const auto pair = MakeSigningKeyPair();
    ASSERT_TRUE(pair);
    EXPECT_FALSE(SignUpdate("x", ""));
    // Two digits are one whole byte, so what remains is still well-formed hex and only its length
    // is wrong. The "g" below is the opposite case: right length, bad digit.
    EXPECT_FALSE(SignUpdate("x", pair->secretKeyHex.substr(2)));
    EXPECT_FALSE(SignUpdate("x", pair->publicKeyHex));
    EXPECT_FALSE(SignUpdate("x", "g" + pair->secretKeyHex.substr(1)));
}

class UpdateManifestTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and the manifest needs the keys,
    // file and time above it, as the signature line needs the manifest. Keep that order. Each test
    // gets its own fixture object and so a fresh key pair.
    const SigningKeyPair keys = *MakeSigningKeyPair();
    const std::string file = ReadFixture("build.ex_");
    const int64_t time = 1797642123;
    const std::string manifest = *SignUpdateManifest(file, time, keys.secretKeyHex);
    // Runs to the end of the manifest, so it includes the closing line feed. Tests put another
    // time line in front of it to get a well-formed manifest whose signature belongs to a
    // different time.
    const std::string signatureLine = manifest.substr(manifest.find("signature: "));
};

TEST_F(UpdateManifestTest, IsTwoLinesOfTimeAndSignatureThatTheKeyAccepts) {
    EXPECT_EQ(manifest.substr(0, manifest.find('\n') + 1), "version-time: 1797642123\n");
    EXPECT_EQ(signatureLine.size(), std::string_view("signature: \n").size() + 2 * UpdateSignatureBytes);
    EXPECT_EQ(SignedVersionTime(file, manifest, keys.publicKeyHex), time);
    const auto parsed = ParseUpdateManifest(manifest);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->versionTime, time);
    // The signature is over the purpose, the time and the bytes, not the bytes alone.
    EXPECT_TRUE(UpdateSignatureIsValid(UpdateManifestMessage(file, time), parsed->signature, keys.publicKeyHex));
    EXPECT_FALSE(UpdateSignatureIsValid(file, parsed->signature, keys.publicKeyHex));
    // Both ends of the permitted range are themselves valid and survive signing and reading back.
    for (int64_t edge : {int64_t(0), MaxVersionTime})
        EXPECT_EQ(SignedVersionTime(file, *SignUpdateManifest(file, edge, keys.secretKeyHex), keys.publicKeyHex), edge);
}

TEST_F(UpdateManifestTest, AnythingButTheSignedTimeAndBytesIsRefused) {
    std::string upperHex = manifest;
    // The search starts at 15 to pass the first ": ", at 12, and finds the one after "signature".
    // Only the hex digits are raised, so the labels stay correct and the case of the digits is the
    // sole difference.
    for (size_t i = manifest.find(": ", 15) + 2; i < upperHex.size(); ++i) upperHex[i] = char(toupper(upperHex[i]));
    // "signature: " is 11 characters long; the count leaves out the line feed.
    const std::string signatureHex = signatureLine.substr(11, 2 * UpdateSignatureBytes);
    // A leading zero or a plus sign leaves the number the same, yet is refused: a time has exactly
    // one accepted spelling. The later time is well formed, so there it is the signature that
    // fails to match.
    struct Case {
        const char* why;
        std::string file, manifest;
    } refused[] = {
        {"another file", file.substr(1), manifest},
        {"a later time than the one signed", file, "version-time: 1797642124\n" + signatureLine},
        {"the time with a leading zero", file, "version-time: 01797642123\n" + signatureLine},
        {"the time with a sign", file, "version-time: +1797642123\n" + signatureLine},
        {"a time of thirteen digits", file, "version-time: 1000000000000\n" + signatureLine},
        {"no time", file, "version-time: \n" + signatureLine},
        {"the lines swapped", file, signatureLine + "version-time: 1797642123\n"},
        {"no line feed at the end", file, manifest.substr(0, manifest.size() - 1)},
        {"carriage returns", file, "version-time: 1797642123\r\nsignature: " + signatureHex + "\r\n"},
        {"a line more", file, manifest + "\n"},
        {"upper-case hex", file, upperHex},
        {"a signature cut by a byte", file, "version-time: 1797642123\nsignature: " + signatureHex.substr(2) + "\n"},
        {"a bare signature", file, *SignUpdate(file, keys.secretKeyHex)},
        {"empty", file, ""},
        {"larger than a manifest can be", file, manifest + std::string(MaxUpdateManifestBytes, ' ')},
    };
    for (const Case& c : refused) EXPECT_FALSE(SignedVersionTime(c.file, c.manifest, keys.publicKeyHex)) << c.why;
    // Not only unsigned: a time in any form but plain digits is no manifest at all.
    for (std::string_view time : {"-797641212", "+1797642123", "01797642123", "1000000000000", "", " 1", "1 ", "0x10"})
        EXPECT_FALSE(ParseUpdateManifest("version-time: " + std::string(time) + "\n" + signatureLine)) << time;
    // Shows that the refusals above come from the time's form. This manifest is built the same way
    // and parses, although its signature was made for another time: parsing checks the layout, and
    // SignedVersionTime checks the signature.
    EXPECT_TRUE(ParseUpdateManifest("version-time: 0\n" + signatureLine));
    EXPECT_FALSE(SignedVersionTime(file, manifest, MakeSigningKeyPair()->publicKeyHex)) << "another key";
    // The signer keeps the same range as the reader, so one step outside either end yields no
    // manifest.
    EXPECT_FALSE(SignUpdateManifest(file, -1, keys.secretKeyHex));
    EXPECT_FALSE(SignUpdateManifest(file, MaxVersionTime + 1, keys.secretKeyHex));
    EXPECT_FALSE(SignUpdateManifest(file, time, keys.publicKeyHex));
}

// build.ex_ is "mscompress build.bin"; the header's length is at byte 10, little-endian.
class SzddExpandTest : public ::testing::Test {
protected:
    const std::string original = ReadFixture("build.bin");
    const std::string compressed = ReadFixture("build.ex_");
    TempDir dir;
    // Built from the directory's path, so it must stay declared after it.
    const std::filesystem::path output = dir.Path() / "ktrtemp.exe";

    // Returns a changed copy with the data after the header untouched. The lowest byte goes first:
    // 0x00012345 is stored as 45 23 01 00 in bytes 10 to 13.
    std::string WithHeaderLength(uint32_t length) const {
        std::string bytes = compressed;
        for (int i = 0; i < 4; ++i) bytes[10 + i] = char((length >> (8 * i)) & 0xff);
        return bytes;
    }
};

TEST_F(SzddExpandTest, ExpandsAnMscompressFileToItsOriginalBytes) {
    // Stops here if the fixture was not found, since it would then read as empty.
    ASSERT_GT(original.size(), 1000u);
    ASSERT_LT(compressed.size(), original.size());
    EXPECT_EQ(ExpandSzdd(compressed, output), original.size());
    EXPECT_EQ(dir.Read("ktrtemp.exe"), original);
}

TEST_F(SzddExpandTest, ReplacesAnOlderExpansion) {
    // If the old file is the longer one, writing over it without truncating would leave a tail of
    // "o" that the comparison below catches.
    dir.Write("ktrtemp.exe", std::string(20000, 'o'));
    EXPECT_EQ(ExpandSzdd(compressed, output), original.size());
    EXPECT_EQ(dir.Read("ktrtemp.exe"), original);
}

TEST_F(SzddExpandTest, RefusesWhatIsNotACompleteFileAndLeavesNoOutput) {
    const uint32_t length = uint32_t(original.size());
    // The announced length must match the data exactly: one byte too many or too few is refused,
    // like a cut file. Nine bytes end just before the length field at byte 10.
    struct Case {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"cut inside the data", compressed.substr(0, compressed.size() / 2)},
        {"cut by its last byte", compressed.substr(0, compressed.size() - 1)},
        {"cut inside the header", compressed.substr(0, 9)},
        {"empty", ""},
        {"not SZDD", "MZ" + original},
        {"a header announcing a byte more than the data holds", WithHeaderLength(length + 1)},
        {"a header announcing a byte less than the data holds", WithHeaderLength(length - 1)},
        {"a header announcing nothing", WithHeaderLength(0)},
        {"a header announcing more than the bound", WithHeaderLength(uint32_t(MaxExpandedBytes) + 1)},
    };
    for (const Case& c : cases) {
        // An old file is put in place before every case, so its absence afterwards shows that a
        // refusal also removes what was there, even when the header alone is enough to refuse.
        dir.Write("ktrtemp.exe", "stale");
        EXPECT_FALSE(ExpandSzdd(c.bytes, output)) << c.why;
        EXPECT_FALSE(dir.Exists("ktrtemp.exe")) << c.why;
    }
}

TEST_F(SzddExpandTest, AnOutputThatCannotBeCreatedIsAFailure) {
    // The input is valid, so the missing parent directory is the only cause of failure; the
    // expansion does not create it.
    EXPECT_FALSE(ExpandSzdd(compressed, dir.Path() / "no such dir" / "ktrtemp.exe"));
}

}  // namespace
}  // namespace kestrane::feed
