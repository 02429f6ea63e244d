/*
 * Tests safeSearchRewrite, which maps a queried host to a DNSDecision that rewrites the answer to
 * an engine's restricted addresses, or to nothing. Google search and the other engines follow the
 * policy's safe-search flag, while YouTube follows its own mode. DynamicRules overrides fall back
 * field by field to the built-in addresses. The last test pins DNSDecision equality.
 */
#include <gtest/gtest.h>

#include "filtering/safe-search.h"

using namespace gorvan;
using namespace gorvan::DNSRuleEngine;

namespace {

// These dereference the parse result, so they assume the text is a valid address of that family.
IPv4Bytes v4(const char* text) { return *DynamicSafeSearchIPs::parseIPv4(std::string(text)); }
IPv6Bytes v6(const char* text) { return *DynamicSafeSearchIPs::parseIPv6(std::string(text)); }

Policy policyWith(bool safeSearch, Policy::Protection::YouTubeMode mode)
{
    Policy p;
    p.protection.safeSearch = safeSearch;
    p.protection.youtubeMode = mode;
    return p;
}

DynamicRules rulesWith(DynamicSafeSearchAddresses addresses)
{
    DynamicRules rules;
    rules.safeSearchIPs = DynamicSafeSearchIPs(std::move(addresses));
    return rules;
}

} // namespace

TEST(SafeSearchRewrite, BuiltInAddressesPerEngine)
{
    using Mode = Policy::Protection::YouTubeMode;
    const Policy on = policyWith(true, Mode::moderate);
    const Policy off = policyWith(false, Mode::moderate);
    struct Case {
        const char* host;
        const Policy& policy;
        std::optional<DNSDecision> expected;
    };
    // Engine rewrites carry the single tag safesearch, and engines without a built-in IPv6 pass
    // none. YouTube rewrites in the table add a second tag.
    const auto search = [](IPv4Bytes a, std::optional<IPv6Bytes> b) { return DNSDecision::rewrite(a, b, "safesearch"); };
    const Case cases[] = {
        {"www.google.com", on, search(v4("216.239.38.120"), v6("2001:4860:4802:32::78"))},
        {"www.google.com", off, std::nullopt},
        {"www.bing.com", on, search(v4("204.79.197.220"), v6("2620:1ec:c11::220"))},
        {"th.bing.com", on, std::nullopt}, // tables are exact
        {"duckduckgo.com", on, search(v4("40.114.177.246"), std::nullopt)},
        {"search.brave.com", on, search(v4("3.33.205.124"), std::nullopt)},
        {"ya.ru", on, search(v4("213.180.193.56"), std::nullopt)},
        {"pixabay.com", on, search(v4("103.169.142.8"), std::nullopt)},
        {"www.youtube.com", off,
            DNSDecision::rewrite(v4("216.239.38.119"), v6("2001:4860:4802:32::77"), "safesearch", "youtube")},
        {"example.com", on, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeSearchRewrite(c.host, c.policy, nullptr), c.expected) << c.host;

    // Mode off gives no YouTube rewrite even with safe search on. Strict mode answers the Google
    // safe addresses even with safe search off.
    EXPECT_EQ(safeSearchRewrite("www.youtube.com", policyWith(true, Mode::off), nullptr), std::nullopt);
    EXPECT_EQ(safeSearchRewrite("m.youtube.com", policyWith(false, Mode::strict), nullptr),
        DNSDecision::rewrite(googleSafeIPv4(), googleSafeIPv6(), "safesearch", "youtube"));
}

TEST(SafeSearchRewrite, OverridesFallBackInOrder)
{
    using Mode = Policy::Protection::YouTubeMode;
    // Strict YouTube with only a Google IPv4 override: that override, and the built-in Google IPv6.
    const DynamicRules googleOnly = rulesWith({.googleSafeIPv4 = "10.1.2.3"});
    EXPECT_EQ(safeSearchRewrite("www.youtube.com", policyWith(true, Mode::strict), &googleOnly),
        DNSDecision::rewrite(v4("10.1.2.3"), googleSafeIPv6(), "safesearch", "youtube"));

    // A strict-specific override wins over the Google one; an unparsable one is skipped.
    const DynamicRules strict = rulesWith({.googleSafeIPv4 = "10.1.2.3", .googleSafeIPv6 = "fd00::1",
        .youtubeStrictIPv4 = "10.9.9.9", .youtubeStrictIPv6 = "not an address"});
    // The bare domain matches as well. The strict IPv4 override is used, and the unparsable strict
    // IPv6 falls back to the Google IPv6 override rather than the built-in address. The order is
    // strict override, then Google override, then built-in.
    EXPECT_EQ(safeSearchRewrite("youtube.com", policyWith(true, Mode::strict), &strict),
        DNSDecision::rewrite(v4("10.9.9.9"), v6("fd00::1"), "safesearch", "youtube"));

    // An IPv6 text in an IPv4 field does not parse: the built-in address stays.
    const DynamicRules wrongFamily = rulesWith({.bingSafeIPv4 = "fd00::1"});
    // YouTube mode off has no effect on Bing, which follows the safe-search flag.
    EXPECT_EQ(safeSearchRewrite("bing.com", policyWith(true, Mode::off), &wrongFamily),
        DNSDecision::rewrite(bingSafeIPv4(), bingSafeIPv6(), "safesearch"));
}

// Decisions are equal only when the case and every field match: a missing second tag or a missing
// IPv6 each makes them differ, as does either boolean argument of upstream.
TEST(DNSDecision, EqualityComparesCaseAndEveryField)
{
    const auto a = DNSDecision::rewrite(googleSafeIPv4(), googleSafeIPv6(), "safesearch", "youtube");
    EXPECT_EQ(a, DNSDecision::rewrite(googleSafeIPv4(), googleSafeIPv6(), "safesearch", "youtube"));
    EXPECT_NE(a, DNSDecision::rewrite(googleSafeIPv4(), googleSafeIPv6(), "safesearch"));
    EXPECT_NE(a, DNSDecision::rewrite(googleSafeIPv4(), std::nullopt, "safesearch", "youtube"));
    EXPECT_NE(DNSDecision::block("custom"), DNSDecision::allow(false, "custom"));
    EXPECT_NE(DNSDecision::upstream(true, true), DNSDecision::upstream(true, false));
}
