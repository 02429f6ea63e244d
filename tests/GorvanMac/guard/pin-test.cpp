/*
 * Tests PIN hashing and PIN records: the PBKDF2 primitive against published vectors, both hash
 * schemes against fixed values, fresh random salting in new records, and the reduction of typed
 * text to its digits.
 */
#include "guard/pin.h"

#include <gtest/gtest.h>

#include "platform/crypto.h"

using namespace gorvan;

namespace {

// The schemes take the salt as hex text.
constexpr std::string_view salt = "0123456789abcdef0123456789abcdef";

TEST(PINHash, KeyDerivationMatchesRFC7914)
{
    // RFC 7914, section 11: PBKDF2-HMAC-SHA256 test vectors.
    const auto one = platform::pbkdf2Sha256("passwd", platform::Bytes{'s', 'a', 'l', 't'}, 1, 64);
    ASSERT_TRUE(one);
    EXPECT_EQ(platform::toHex(*one),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    const auto many = platform::pbkdf2Sha256("Password", platform::Bytes{'N', 'a', 'C', 'l'}, 80000, 64);
    ASSERT_TRUE(many);
    EXPECT_EQ(platform::toHex(*many),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(PINHash, BothSchemesMatchIndependentlyComputedValues)
{
    // Computed with Python's hashlib, salting with the salt text's own bytes.
    EXPECT_EQ(pinHashPBKDF2("482916", salt), "ce9bbfce8bcde4628603df4255744c99e72aac6df76ab14e58ba94d956f384bd");
    // Arabic-Indic digits are hashed as entered.
    EXPECT_EQ(pinHashPBKDF2("١٢٣٤٥٦", salt), "cc34385c1b930b517a9f2e5e82e072ef7f1806ff615b6375f42f58b73e560cdc");
    EXPECT_EQ(pinHashLegacy("482916", salt), "7adcf72e9f461618ae35f9709b11b57ea47467bfba86b8da03197b4ca373c34e");
}

TEST(PINRecord, IsFreshlySaltedAndVerifiesWithPBKDF2)
{
    const auto first = makePINRecord("482916");
    const auto second = makePINRecord("482916");
    ASSERT_TRUE(first && second);
    // Each record gets its own random salt, so two records of one PIN differ.
    EXPECT_NE(first->saltHex, second->saltHex);
    for (const auto* record : {&*first, &*second}) {
        EXPECT_EQ(record->saltHex.size(), 32u);
        EXPECT_EQ(record->hashHex.size(), 64u);
        // The salt is 32 lower-case hex digits.
        EXPECT_EQ(record->saltHex.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(record->hashHex, pinHashPBKDF2("482916", record->saltHex));
        // Confirms the record is not also a legacy match, so verification must choose the scheme.
        EXPECT_NE(record->hashHex, pinHashLegacy("482916", record->saltHex));
    }
}

TEST(PINDigits, KeepsNumericCharactersOnly)
{
    const std::pair<std::string, std::string> cases[] = {
        {"12 34-56", "123456"},
        {"١٢٣٤٥٦", "١٢٣٤٥٦"},
        {"pin: 9x8y7", "987"},
        {"abc", ""},
        {"", ""},
        {"1\xff" "2", "12"},
    };
    for (const auto& [entered, digits] : cases)
        EXPECT_EQ(pinDigits(entered), digits) << entered;
}

} // namespace
