/*
 * Tests SafeEndpointGuard, which parses the remote address of a connection and decides whether to
 * drop a connection to a search host whose remote address is not the restricted one the policy
 * asks for. parseRemoteAddress trims ASCII and Unicode whitespace, strips brackets and a zone
 * suffix, and folds IPv4-mapped and NAT64 well-known-prefix IPv6 forms back to four IPv4 bytes.
 * shouldDrop takes the host, the remote text, a Policy, optional DynamicRules overrides and
 * optionally a time and calendar. It keeps the connection when the policy is null, the host or
 * remote is missing or empty, or the remote does not parse.
 */
#include <gtest/gtest.h>

#include <string>

#include "filtering/safe-endpoint-guard.h"
#include "model/timestamp.h"

using namespace gorvan;
namespace G = SafeEndpointGuard;

namespace {

using IPv4 = std::array<std::uint8_t, 4>;
using IPv6 = std::array<std::uint8_t, 16>;

// An empty optional, used where a text is expected not to parse.
const std::optional<G::RemoteAddress> invalid;

} // namespace

TEST(SafeEndpointGuard, ParsesRemoteAddresses)
{
    const IPv4 google{216, 239, 38, 120};
    // The sixteen bytes that the safe-search rewrite also answers as Google's IPv6 address, so the
    // two tests agree.
    const IPv6 googleV6{0x20, 0x01, 0x48, 0x60, 0x48, 0x02, 0, 0x32, 0, 0, 0, 0, 0, 0, 0, 0x78};
    struct Case {
        std::string text;
        std::optional<G::RemoteAddress> address;
    };
    // Only exact prefixes fold to IPv4: a NAT64 prefix that differs in one group, and a
    // mapped-looking form that differs in one hex digit, stay as sixteen bytes. A trailing port,
    // an unclosed bracket, an embedded NUL and invalid UTF-8 each make the whole text fail.
    const Case cases[] = {
        {"216.239.38.120", google},
        {" \t216.239.38.120\r\n", google},
        {"\u00A0216.239.38.120\u2028", google},
        {"::ffff:216.239.38.120", google},               // IPv4-mapped
        {"[::ffff:d8ef:2678]", google},
        {"64:ff9b::d8ef:2678", google},                  // NAT64 well-known prefix
        {"[64:ff9b::216.239.38.120%en0]", google},
        {"2001:4860:4802:32::78", googleV6},
        {"[2001:4860:4802:32::78%utun3]", googleV6},
        {"64:ff9b:1::d8ef:2678", IPv6{0, 0x64, 0xff, 0x9b, 0, 1, 0, 0, 0, 0, 0, 0, 0xd8, 0xef, 0x26, 0x78}},
        {"::fffe:d8ef:2678", IPv6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xfe, 0xd8, 0xef, 0x26, 0x78}},
        {"", invalid},
        {"  ", invalid},
        {"[]", invalid},
        {"%en0", invalid},
        {"www.google.com", invalid},
        {"216.239.38", invalid},
        {"216.239.38.120:443", invalid},
        {"[216.239.38.120", invalid},
        {std::string("216.239.38.120\0junk", 19), invalid},
        {"\xff\xfe", invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(G::parseRemoteAddress(c.text), c.address) << c.text;
}

TEST(SafeEndpointGuard, DropsConnectionsThatAvoidTheRestrictedAddress)
{
    using Mode = Policy::Protection::YouTubeMode;
    // One override set gives only a YouTube strict IPv4 and the other only a Google safe IPv4.
    // Each is wrapped in DynamicRules, the form the guard reads.
    DynamicSafeSearchAddresses youtubeStrict;
    youtubeStrict.youtubeStrictIPv4 = "1.2.3.4";
    DynamicSafeSearchAddresses googleOnly;
    googleOnly.googleSafeIPv4 = "5.6.7.8";
    DynamicRules strictOverride;
    strictOverride.safeSearchIPs = DynamicSafeSearchIPs(youtubeStrict);
    DynamicRules googleOverride;
    googleOverride.safeSearchIPs = DynamicSafeSearchIPs(googleOnly);

    struct Case {
        const char* host;
        const char* remote;
        bool safeSearch;
        Mode mode;
        const DynamicRules* rules;
        bool dropped;
    };
    // The host is trimmed, case-folded and stripped of a trailing dot before matching. A remote
    // that is a hostname does not parse and is kept. Once an override supplies the Google address,
    // the built-in address is dropped. YouTube ignores the safe-search flag. Moderate keeps both
    // its own address and the strict one, strict keeps only the strict one, and off keeps
    // anything. Under a strict override, moderate YouTube drops the built-in strict address, and a
    // Google override stands in as YouTube's strict address.
    const Case cases[] = {
        // Google search follows safe search.
        {"www.google.com", "216.239.38.120", true, Mode::moderate, nullptr, false},
        {"www.google.com", "142.250.74.4", true, Mode::moderate, nullptr, true},
        {" WWW.Google.PL. ", "142.250.74.4", true, Mode::moderate, nullptr, true},
        {"www.google.com", "142.250.74.4", false, Mode::moderate, nullptr, false},
        {"www.google.com", "2001:4860:4802:32::78", true, Mode::moderate, nullptr, false},
        {"www.google.com", "2a00:1450:401b:80e::2004", true, Mode::moderate, nullptr, true},
        {"www.google.com", "[2001:4860:4802:32::78%en0]", true, Mode::moderate, nullptr, false},
        {"www.google.com", "::ffff:216.239.38.120", true, Mode::moderate, nullptr, false},
        {"www.google.com", "64:ff9b::d8ef:2678", true, Mode::moderate, nullptr, false},
        {"www.google.com", "www.google.com", true, Mode::moderate, nullptr, false},
        {"www.google.com", "5.6.7.8", true, Mode::moderate, &googleOverride, false},
        {"www.google.com", "216.239.38.120", true, Mode::moderate, &googleOverride, true},
        // Other hosts are never dropped.
        {"news.google.com", "142.250.74.4", true, Mode::strict, nullptr, false},
        {"www.bing.com", "13.107.21.200", true, Mode::strict, nullptr, false},
        // YouTube follows its own mode; moderate also accepts the strict address.
        {"www.youtube.com", "216.239.38.119", false, Mode::moderate, nullptr, false},
        {"www.youtube.com", "216.239.38.120", false, Mode::moderate, nullptr, false},
        {"www.youtube.com", "142.250.74.14", false, Mode::moderate, nullptr, true},
        {"www.youtube.com", "2001:4860:4802:32::77", false, Mode::moderate, nullptr, false},
        {"www.youtube.com", "2001:4860:4802:32::78", false, Mode::moderate, nullptr, false},
        {"www.youtube.com", "2a00:1450:401b:80e::200e", false, Mode::moderate, nullptr, true},
        {"www.youtube.com", "216.239.38.120", false, Mode::strict, nullptr, false},
        {"www.youtube.com", "216.239.38.119", false, Mode::strict, nullptr, true},
        {"www.youtube.com", "2001:4860:4802:32::77", false, Mode::strict, nullptr, true},
        {"www.youtube.com", "142.250.74.14", false, Mode::off, nullptr, false},
        {"www.youtube.com", "1.2.3.4", false, Mode::moderate, &strictOverride, false},
        {"www.youtube.com", "216.239.38.120", false, Mode::moderate, &strictOverride, true},
        {"www.youtube.com", "5.6.7.8", false, Mode::moderate, &googleOverride, false},
        {"www.youtube.com", "1.2.3.4", false, Mode::strict, &strictOverride, false},
    };
    // A fixed instant and the UTC calendar go with every table case. The shorter calls below leave
    // both out.
    const auto now = timestampFromUnix(1781000000);
    const auto calendar = Calendar::utc();
    for (const auto& c : cases) {
        Policy policy;
        policy.protection.safeSearch = c.safeSearch;
        policy.protection.youtubeMode = c.mode;
        EXPECT_EQ(G::shouldDrop(c.host, c.remote, &policy, c.rules, now, calendar), c.dropped)
            << c.host << " -> " << c.remote;
    }

    Policy policy;
    // A default Policy already enforces safe search: Google search on an unrestricted address is
    // dropped.
    EXPECT_TRUE(G::shouldDrop("www.google.com", "142.250.74.4", &policy, nullptr));
    EXPECT_FALSE(G::shouldDrop("www.google.com", "142.250.74.4", nullptr, nullptr));
    EXPECT_FALSE(G::shouldDrop(std::nullopt, "142.250.74.4", &policy, nullptr));
    EXPECT_FALSE(G::shouldDrop("", "142.250.74.4", &policy, nullptr));
    EXPECT_FALSE(G::shouldDrop("www.google.com", std::nullopt, &policy, nullptr));
    EXPECT_FALSE(G::shouldDrop("www.google.com", "", &policy, nullptr));

    // A blocked name has no restricted address to insist on.
    policy.lockNow.active = true;
    // Only the lock flag differs from the first default-policy call, and the result flips to keep.
    EXPECT_FALSE(G::shouldDrop("www.google.com", "142.250.74.4", &policy, nullptr));
}
