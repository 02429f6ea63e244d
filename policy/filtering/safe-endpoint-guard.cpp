/*
 * Decides whether a connection to a search host or a YouTube host should be dropped because it
 * reaches an address other than the restricted one the DNS engine answers with. parseRemoteAddress
 * turns address text into IPv4 or IPv6 bytes, folding mapped and NAT64 forms to IPv4. shouldDrop
 * gets the engine's decision and compares the two. Missing or unparsable input, or a decision that
 * is not a rewrite, never drops. The short overload supplies the current time and calendar.
 */
#include "filtering/safe-endpoint-guard.h"

#include <algorithm>
#include <string>

#include "filtering/dns-decision.h"
#include "filtering/dns-rule-engine.h"
#include "filtering/domain-tables.h"
#include "filtering/safe-search.h"
#include "filtering/unicode-text.h"

#include <arpa/inet.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace gorvan::SafeEndpointGuard {

namespace {

// Far more than any address with a zone index and white space around it.
constexpr std::size_t maxAddressText = 64 * 1024;

} // namespace

// Trims white space, removes surrounding brackets and a zone index ("fe80::1%eth0" becomes
// "fe80::1"), then tries IPv4 before IPv6.
std::optional<RemoteAddress> parseRemoteAddress(std::string_view text)
{
    if (text.size() > maxAddressText)
        return std::nullopt;
    text = unicode::trimWhiteSpace(text);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    text = text.substr(0, text.find('%'));
    // inet_pton reads up to a NUL: "1.2.3.4\0junk" must not pass as 1.2.3.4.
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return std::nullopt;

    const std::string address(text);
    IPv4Bytes v4{};
    if (inet_pton(AF_INET, address.c_str(), v4.data()) == 1)
        return v4;
    IPv6Bytes v6{};
    if (inet_pton(AF_INET6, address.c_str(), v6.data()) != 1)
        return std::nullopt;

    // Addresses in ::ffff:0:0/96 or 64:ff9b::/96 carry an IPv4 address in their last four bytes
    // and are returned as IPv4, so they are compared with the IPv4 rewrite.
    static constexpr std::array<std::uint8_t, 12> mappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static constexpr std::array<std::uint8_t, 12> nat64Prefix = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::equal(mappedPrefix.begin(), mappedPrefix.end(), v6.begin())
        || std::equal(nat64Prefix.begin(), nat64Prefix.end(), v6.begin()))
        return IPv4Bytes{v6[12], v6[13], v6[14], v6[15]};
    return v6;
}

bool shouldDrop(std::optional<std::string_view> host, std::optional<std::string_view> remoteAddress,
    const Policy* policy, const DynamicRules* dynamicRules, Timestamp now, const Calendar& calendar)
{
    // Any missing or empty input means no drop.
    if (!policy || !host || host->empty() || !remoteAddress || remoteAddress->empty())
        return false;
    const auto name = DNSRuleEngine::normalizeHost(*host);
    const bool youtube = DNSRuleEngine::isYouTubeRewriteHost(name);
    if (!youtube && !DNSRuleEngine::isGoogleSearch(name))
        return false;

    // Only a name the engine answers with a restricted address has one to
    // insist on; a blocked, allowed or forwarded name has none.
    const auto decision = DNSRuleEngine::decide(name, policy, dynamicRules, true, false, now, calendar);
    const auto* rewrite = decision.as<DNSDecision::Rewrite>();
    if (!rewrite)
        return false;
    const auto remote = parseRemoteAddress(*remoteAddress);
    if (!remote)
        return false;

    // YouTube's moderate mode also accepts its strict address, which is stricter still.
    const bool moderate = youtube && policy->protection.youtubeMode == Policy::Protection::YouTubeMode::moderate;
    const DynamicSafeSearchIPs* overrides =
        dynamicRules && dynamicRules->safeSearchIPs ? &*dynamicRules->safeSearchIPs : nullptr;

    // A match with the rewrite is kept, and any other address is dropped unless YouTube is in
    // moderate mode. In that mode the strict address comes from the override's YouTube value, then
    // its Google value, then the built-in one, and only that address is kept.
    if (const auto* v4 = std::get_if<IPv4Bytes>(&*remote)) {
        if (*v4 == rewrite->ipv4)
            return false;
        if (!moderate)
            return true;
        auto strict = overrides ? DynamicSafeSearchIPs::parseIPv4(overrides->youtubeStrictIPv4) : std::nullopt;
        if (!strict && overrides)
            strict = DynamicSafeSearchIPs::parseIPv4(overrides->googleSafeIPv4);
        return *v4 != strict.value_or(DNSRuleEngine::googleSafeIPv4());
    }
    const auto& v6 = std::get<IPv6Bytes>(*remote);
    // With no IPv6 rewrite, an IPv6 remote is dropped unless moderate mode accepts it.
    if (rewrite->ipv6 && v6 == *rewrite->ipv6)
        return false;
    if (!moderate)
        return true;
    auto strict = overrides ? DynamicSafeSearchIPs::parseIPv6(overrides->youtubeStrictIPv6) : std::nullopt;
    if (!strict && overrides)
        strict = DynamicSafeSearchIPs::parseIPv6(overrides->googleSafeIPv6);
    return v6 != strict.value_or(DNSRuleEngine::googleSafeIPv6());
}

bool shouldDrop(std::optional<std::string_view> host, std::optional<std::string_view> remoteAddress,
    const Policy* policy, const DynamicRules* dynamicRules)
{
    return shouldDrop(host, remoteAddress, policy, dynamicRules, nowTimestamp(), Calendar::current());
}

} // namespace gorvan::SafeEndpointGuard
