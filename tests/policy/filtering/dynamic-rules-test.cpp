/*
 * Checks how DynamicRules is read from and written to JSON through PolicyCoding: an empty object
 * gives the defaults, every key is read and round-trips, and a key of the wrong shape falls back
 * to its own default while the others keep their values. Only a non-object top level throws
 * DecodeError, and unknown keys are ignored. DynamicSafeSearchIPs is tested on its own:
 * construction replaces certain listed addresses, compared after trimming, with other listed ones,
 * and parseIPv4 and parseIPv6 accept only their own family after trimming whitespace.
 */
#include <gtest/gtest.h>

#include "filtering/dynamic-rules.h"

using namespace gorvan;

namespace {

// Decodes text straight into DynamicRules, so any DecodeError reaches the caller.
DynamicRules read(std::string_view text) { return PolicyCoding::decoder().decode<DynamicRules>(text); }

// Every key is set to a non-default value, with one null address inside safeSearchIPs, so each
// field's reading and writing is exercised.
const char* const fullRules = R"({
  "version": 42, "upstreamAdultFilterEnabled": false, "bypassAdultFilterForTrusted": false,
  "obfuscationShieldEnabled": false,
  "trustedDomains": ["trusted.example"], "untrustedDomains": ["untrusted.example"],
  "blockedByCategory": {"adult": ["a.example", "b.example"], "security": ["evil.example"]},
  "explicitGalleryDomains": ["gallery.example"], "imageSearchDomains": ["images.example"],
  "bypassDomains": ["proxy.example"], "noiseSuffixes": ["telemetry.example"],
  "serviceDomainsAdd": {"tiktok": ["tt.example"]}, "serviceDomainsRemove": {"discord": ["d.example"]},
  "serviceBundleIdsAdd": {"tiktok": ["com.example.tt"]}, "serviceBundleIdsRemove": {"roblox": []},
  "keywordStems": [{"stem": "porn", "category": "adult"}],
  "keywordTokens": [{"token": "kys", "category": "selfharm"}],
  "safeWords": ["essex"],
  "safeSearchIPs": {"googleSafeIPv4": "216.239.38.120", "bingSafeIPv6": null}
})";

} // namespace

TEST(DynamicRules, EmptyObjectReadsAsDefaultsAndWritesEveryKeyButOverrides)
{
    const DynamicRules rules = read("{}");
    // An empty object equals a default-built value: version 1, the three switches on and no safe
    // search addresses.
    EXPECT_EQ(rules, DynamicRules{});
    EXPECT_EQ(rules.version, 1);
    EXPECT_TRUE(rules.upstreamAdultFilterEnabled && rules.bypassAdultFilterForTrusted && rules.obfuscationShieldEnabled);
    EXPECT_FALSE(rules.safeSearchIPs);

    // The encoder writes eighteen keys, empty arrays and objects included, but leaves
    // safeSearchIPs out while it is unset.
    const Json written = PolicyCoding::encoder().encodeValue(rules);
    EXPECT_EQ(written.size(), 18u);
    EXPECT_FALSE(written.contains("safeSearchIPs"));
    EXPECT_EQ(written["version"], 1);
    EXPECT_EQ(written["trustedDomains"], Json::array());
    EXPECT_EQ(written["blockedByCategory"], Json::object());
    EXPECT_EQ(written["keywordStems"], Json::array());
}

TEST(DynamicRules, ReadsEveryKeyAndRoundTrips)
{
    const DynamicRules rules = read(fullRules);
    EXPECT_EQ(rules.version, 42);
    EXPECT_FALSE(rules.upstreamAdultFilterEnabled);
    EXPECT_FALSE(rules.bypassAdultFilterForTrusted);
    EXPECT_FALSE(rules.obfuscationShieldEnabled);
    // blockedList gives an empty list for a category absent from the map.
    EXPECT_EQ(rules.blockedList("adult"), (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_TRUE(rules.blockedList("violence").empty());
    // An explicit empty list is kept as an entry, unlike an absent key.
    EXPECT_EQ(rules.serviceBundleIdsRemove.at("roblox"), std::vector<std::string>{});
    EXPECT_EQ(rules.keywordStems, (std::vector<DynamicKeywordStem>{{"porn", "adult"}}));
    EXPECT_EQ(rules.keywordTokens, (std::vector<DynamicKeywordToken>{{"kys", "selfharm"}}));
    ASSERT_TRUE(rules.safeSearchIPs);
    EXPECT_EQ(rules.safeSearchIPs->googleSafeIPv4, "216.239.38.120");
    EXPECT_FALSE(rules.safeSearchIPs->bingSafeIPv6);

    const std::string text = PolicyCoding::encoder().encode(rules);
    EXPECT_EQ(read(text), rules);
    // A null address reads as absent and is not written back, so the written object holds only the
    // one set address.
    EXPECT_EQ(Json::parse(text)["safeSearchIPs"], Json::parse(R"({"googleSafeIPv4": "216.239.38.120"})"));
}

TEST(DynamicRules, EachBadKeyFallsBackAloneToItsDefault)
{
    const DynamicRules full = read(fullRules);
    struct Case {
        const char* key;
        Json value;
    };
    // Each case breaks one key with a wrong type, a wrong element type or an incomplete nested
    // entry; a single bad element spoils the whole key, e.g. a stem list with one valid and one
    // incomplete entry falls back to empty.
    const Case cases[] = {
        {"version", "42"},
        {"version", 4.5},
        {"version", true},
        {"upstreamAdultFilterEnabled", 0},
        {"bypassAdultFilterForTrusted", "false"},
        {"obfuscationShieldEnabled", nullptr},
        {"trustedDomains", Json::array({"ok.example", 7})},
        {"untrustedDomains", "untrusted.example"},
        {"blockedByCategory", Json::parse(R"({"adult": [1], "security": ["evil.example"]})")},
        {"blockedByCategory", Json::parse(R"({"adult": "a.example"})")},
        {"explicitGalleryDomains", Json::object()},
        {"imageSearchDomains", Json::array({nullptr})},
        {"bypassDomains", 3},
        {"noiseSuffixes", Json::array({Json::array()})},
        {"serviceDomainsAdd", Json::array()},
        {"serviceDomainsRemove", Json::parse(R"({"discord": [true]})")},
        {"serviceBundleIdsAdd", Json::parse(R"({"tiktok": null})")},
        {"serviceBundleIdsRemove", "x"},
        {"keywordStems", Json::parse(R"([{"stem": "porn", "category": "adult"}, {"stem": "x"}])")},
        {"keywordStems", Json::parse(R"([{"stem": 1, "category": "adult"}])")},
        {"keywordTokens", Json::parse(R"([{"token": "kys"}])")},
        {"safeWords", Json::array({1.5})},
        {"safeSearchIPs", Json::parse(R"({"googleSafeIPv4": "216.239.38.120", "bingSafeIPv4": 1})")},
        {"safeSearchIPs", "216.239.38.120"},
        {"safeSearchIPs", nullptr},
    };
    // The expected result is the full rules with only the broken key reset: set to its default
    // when defaults write that key, otherwise removed, as for safeSearchIPs.
    const Json defaults = PolicyCoding::encoder().encodeValue(DynamicRules{});
    for (const Case& c : cases) {
        Json doc = Json::parse(fullRules);
        doc[c.key] = c.value;
        const Json got = PolicyCoding::encoder().encodeValue(PolicyCoding::decoder().decode<DynamicRules>(doc));
        Json expected = PolicyCoding::encoder().encodeValue(full);
        if (defaults.contains(c.key))
            expected[c.key] = defaults[c.key];
        else
            expected.erase(c.key);
        EXPECT_EQ(got, expected) << c.key << " = " << c.value.dump();
    }
}

TEST(DynamicRules, OnlyANonObjectIsAnError)
{
    // Arrays, strings, null and numbers at the top level throw; inside an object, unknown keys are
    // skipped.
    for (const char* text : {"[]", "\"rules\"", "null", "7"})
        EXPECT_THROW(read(text), DecodeError) << text;
    EXPECT_EQ(read(R"({"unknownKey": [1, 2], "version": 3})"), read(R"({"version": 3})"));
}

TEST(DynamicRules, ListOrderMattersMapKeyOrderDoesNot)
{
    // Equality follows list order, but map keys compare regardless of order; an empty
    // safeSearchIPs object still counts as set.
    EXPECT_NE(read(R"({"bypassDomains": ["a", "b"]})"), read(R"({"bypassDomains": ["b", "a"]})"));
    EXPECT_EQ(read(R"({"blockedByCategory": {"adult": ["a"], "hate": ["h"]}})"),
              read(R"({"blockedByCategory": {"hate": ["h"], "adult": ["a"]}})"));
    EXPECT_NE(read(R"({"safeSearchIPs": {}})"), read("{}"));
}

TEST(DynamicSafeSearchIPs, StaleAddressesAreReplacedOnCreation)
{
    struct Case {
        // A pointer to member lets one table drive every address field.
        std::optional<std::string> DynamicSafeSearchAddresses::*field;
        const char* given;
        const char* stored;
    };
    // A value that equals the listed stale address for that field after trimming is replaced;
    // other values, or a stale value in another field, are kept exactly as given, spaces included.
    const Case cases[] = {
        {&DynamicSafeSearchAddresses::ddgSafeIPv4, "52.142.124.215", "40.114.177.246"},
        {&DynamicSafeSearchAddresses::ddgSafeIPv4, " 52.142.124.215\n", "40.114.177.246"},
        {&DynamicSafeSearchAddresses::braveSafeIPv4, "\t208.80.155.120", "3.33.205.124"},
        {&DynamicSafeSearchAddresses::pixabaySafeIPv4, "104.18.40.96\r\n", "103.169.142.8"},
        {&DynamicSafeSearchAddresses::ddgSafeIPv4, " 1.2.3.4 ", " 1.2.3.4 "},
        {&DynamicSafeSearchAddresses::googleSafeIPv4, "52.142.124.215", "52.142.124.215"},
        {&DynamicSafeSearchAddresses::braveSafeIPv4, "104.18.40.96", "104.18.40.96"},
    };
    for (const Case& c : cases) {
        DynamicSafeSearchAddresses fields;
        fields.*c.field = c.given;
        EXPECT_EQ(DynamicSafeSearchIPs(fields).*c.field, c.stored) << c.given;
    }

    // The replacement also happens while decoding, so the encoded JSON carries the new address.
    const DynamicRules rules = read(R"({"safeSearchIPs": {"ddgSafeIPv4": " 52.142.124.215 "}})");
    ASSERT_TRUE(rules.safeSearchIPs);
    EXPECT_EQ(rules.safeSearchIPs->ddgSafeIPv4, "40.114.177.246");
    EXPECT_EQ(PolicyCoding::encoder().encodeValue(rules)["safeSearchIPs"]["ddgSafeIPv4"], "40.114.177.246");
}

TEST(DynamicSafeSearchIPs, ParsesAddressesOfTheirOwnFamilyOnly)
{
    using V4 = std::array<std::uint8_t, 4>;
    // Trimming covers Unicode whitespace such as a no-break space and a line separator; an
    // embedded NUL, trailing junk, too few parts, IPv6 text, blank input and absent input all give
    // nullopt.
    const std::pair<std::optional<std::string>, std::optional<V4>> v4[] = {
        {"216.239.38.120", V4{216, 239, 38, 120}},
        {"  1.2.3.4\n", V4{1, 2, 3, 4}},
        {"\u00A01.2.3.4\u2028", V4{1, 2, 3, 4}},
        {"1.2.3", std::nullopt},
        {"2001:db8::1", std::nullopt},
        {"1.2.3.4x", std::nullopt},
        {std::string("1.2.3.4\0garbage", 15), std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, bytes] : v4)
        EXPECT_EQ(DynamicSafeSearchIPs::parseIPv4(text), bytes) << text.value_or("<absent>");

    // Bytes come in network order: the first group 2001 gives 0x20 and 0x01, and the last group 78
    // ends the sixteen bytes.
    const auto v6 = DynamicSafeSearchIPs::parseIPv6(" 2001:4860:4802:32::78\n");
    ASSERT_TRUE(v6);
    EXPECT_EQ((*v6)[0], 0x20);
    EXPECT_EQ((*v6)[1], 0x01);
    EXPECT_EQ((*v6)[15], 0x78);
    EXPECT_FALSE(DynamicSafeSearchIPs::parseIPv6("1.2.3.4"));
    EXPECT_FALSE(DynamicSafeSearchIPs::parseIPv6("2001:db8:::1"));
}
