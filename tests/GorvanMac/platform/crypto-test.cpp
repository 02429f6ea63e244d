/*
 * Checks the platform crypto helpers against fixed answers: SHA-256 of strings and of files, hex
 * decoding, and Base64 round trips with strict padding. Also covered are constant-time comparison
 * including unequal lengths, random bytes of the asked size, and RootPath placing absolute paths
 * under a prefix.
 */
#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "platform/root-path.h"
#include "support/temp-dir.h"

using namespace gorvan::platform;

TEST(Crypto, Sha256KnownAnswers)
{
    EXPECT_EQ(toHex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(toHex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    gorvan::testing::TempDir dir;
    dir.write("f", "abc");
    EXPECT_EQ(sha256OfFile(dir.file("f")), sha256("abc"));
    // A missing file gives an empty result, not a hash.
    EXPECT_FALSE(sha256OfFile(dir.file("missing")));
}

TEST(Crypto, HexAndStrictBase64)
{
    EXPECT_EQ(fromHex("00fFa0"), (Bytes{0x00, 0xff, 0xa0}));
    // Hex input needs an even number of digits, and any non-hex character makes decoding fail.
    EXPECT_FALSE(fromHex("abc"));
    EXPECT_FALSE(fromHex("zz"));
    for (const char* text : {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg=="}) {
        const auto bytes = base64Decode(text);
        ASSERT_TRUE(bytes) << text;
        EXPECT_EQ(base64Encode(*bytes), text);
    }
    // Missing or extra padding, a newline, a space, data after padding and padding in the middle
    // each make decoding fail.
    for (const char* text : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9", "Zg==Zg==", "Zm=v"})
        EXPECT_FALSE(base64Decode(text)) << text;
}

TEST(Crypto, ConstantTimeEqualAndRandom)
{
    EXPECT_TRUE(constantTimeEqual("abc", "abc"));
    EXPECT_FALSE(constantTimeEqual("abc", "abd"));
    EXPECT_FALSE(constantTimeEqual("abc", "ab"));
    EXPECT_TRUE(constantTimeEqual("", ""));
    EXPECT_EQ(secureRandomBytes(16)->size(), 16u);
    // Two draws of 16 bytes are expected to differ.
    EXPECT_NE(secureRandomBytes(16), secureRandomBytes(16));
}

TEST(RootPath, ResolvesAbsolutePathsUnderThePrefix)
{
    EXPECT_EQ(RootPath().resolve("/etc/hosts"), "/etc/hosts");
    // A trailing slash on the prefix does not double the separator.
    EXPECT_EQ(RootPath("/tmp/gv.x/").resolve("/etc/hosts"), "/tmp/gv.x/etc/hosts");
}
