/*
 * Works out the restricted-mode DNS answer for search and YouTube host names. Each search engine's
 * host table is matched exactly. The built-in addresses are parsed from text once, on first use,
 * into function-local statics that live for the process. safeSearchRewrite takes an engine's
 * address from the rule set's override fields when one is present and parses, and otherwise uses
 * the built-in, then builds a "safesearch" rewrite decision. YouTube hosts are handled after the
 * search engines and follow the YouTube mode whether or not safe search is on.
 */
#include "filtering/safe-search.h"

#include <array>

#include "filtering/domain-tables.h"

namespace gorvan::DNSRuleEngine {
namespace {

using Field = std::optional<std::string> DynamicSafeSearchAddresses::*;

// The host is compared whole against each table entry, so a subdomain or country site that is not
// listed gets no rewrite.
constexpr std::array<std::string_view, 5> bingSearchHosts{
    "bing.com", "www.bing.com", "m.bing.com", "www2.bing.com", "cn.bing.com"};

constexpr std::array<std::string_view, 8> duckDuckGoHosts{"duckduckgo.com", "www.duckduckgo.com",
    "links.duckduckgo.com", "ac.duckduckgo.com", "next.duckduckgo.com", "start.duckduckgo.com",
    "html.duckduckgo.com", "lite.duckduckgo.com"};

constexpr std::string_view braveSearchHost = "search.brave.com";

constexpr std::array<std::string_view, 15> yandexSearchHosts{"yandex.com", "www.yandex.com", "yandex.ru",
    "www.yandex.ru", "yandex.pl", "www.yandex.pl", "yandex.eu", "www.yandex.eu", "yandex.by", "www.yandex.by",
    "yandex.kz", "www.yandex.kz", "yandex.com.tr", "www.yandex.com.tr", "ya.ru"};

constexpr std::array<std::string_view, 2> pixabayHosts{"pixabay.com", "www.pixabay.com"};

template <size_t N>
bool isOneOf(const std::array<std::string_view, N>& table, std::string_view host)
{
    // A linear scan is enough because the largest table holds 15 entries.
    for (std::string_view entry : table)
        if (entry == host)
            return true;
    return false;
}

// Parses a built-in address text, and is used only to seed the cached constants below.
IPv4Bytes v4(const char* text)
{
    return *DynamicSafeSearchIPs::parseIPv4(std::string(text));
}

IPv6Bytes v6(const char* text)
{
    return *DynamicSafeSearchIPs::parseIPv6(std::string(text));
}

// The first override field that is present and parses, else the built-in.
IPv4Bytes pick4(const DynamicSafeSearchIPs* overrides, std::initializer_list<Field> fields, const IPv4Bytes& builtin)
{
    // Fields are tried in the order given. A field that is absent or does not parse is skipped
    // rather than failing the rewrite, and a null override set goes straight to the built-in.
    if (overrides)
        for (Field field : fields)
            if (const auto parsed = DynamicSafeSearchIPs::parseIPv4(overrides->*field))
                return *parsed;
    return builtin;
}

// The same rule as pick4, for IPv6 addresses.
IPv6Bytes pick6(const DynamicSafeSearchIPs* overrides, std::initializer_list<Field> fields, const IPv6Bytes& builtin)
{
    if (overrides)
        for (Field field : fields)
            if (const auto parsed = DynamicSafeSearchIPs::parseIPv6(overrides->*field))
                return *parsed;
    return builtin;
}

} // namespace

// Each address becomes a function whose local static is parsed on the first call. The language
// makes that initialisation thread-safe, and the value is returned by reference for the life of
// the process.
#define GORVAN_ADDRESS(name, type, parse, text) \
    const type& name()                          \
    {                                           \
        static const type value = parse(text);  \
        return value;                           \
    }
GORVAN_ADDRESS(googleSafeIPv4, IPv4Bytes, v4, "216.239.38.120")
GORVAN_ADDRESS(googleSafeIPv6, IPv6Bytes, v6, "2001:4860:4802:32::78")
GORVAN_ADDRESS(youtubeModerateIPv4, IPv4Bytes, v4, "216.239.38.119")
GORVAN_ADDRESS(youtubeModerateIPv6, IPv6Bytes, v6, "2001:4860:4802:32::77")
GORVAN_ADDRESS(bingSafeIPv4, IPv4Bytes, v4, "204.79.197.220")
GORVAN_ADDRESS(bingSafeIPv6, IPv6Bytes, v6, "2620:1ec:c11::220")
GORVAN_ADDRESS(ddgSafeIPv4, IPv4Bytes, v4, "40.114.177.246")
GORVAN_ADDRESS(braveSafeIPv4, IPv4Bytes, v4, "3.33.205.124")
GORVAN_ADDRESS(yandexSafeIPv4, IPv4Bytes, v4, "213.180.193.56")
GORVAN_ADDRESS(pixabaySafeIPv4, IPv4Bytes, v4, "103.169.142.8")
#undef GORVAN_ADDRESS

std::optional<DNSDecision> safeSearchRewrite(std::string_view host, const Policy& policy, const DynamicRules* dynamicRules)
{
    using A = DynamicSafeSearchAddresses;
    const Policy::Protection& protection = policy.protection;
    // Overrides apply only when a rule set is given and it carries a safe-search address block;
    // otherwise every pick falls back to its built-in.
    const DynamicSafeSearchIPs* ss
        = dynamicRules && dynamicRules->safeSearchIPs ? &*dynamicRules->safeSearchIPs : nullptr;
    // Search-engine rewrites carry only the "safesearch" tag, unlike the YouTube rewrites below,
    // which add "youtube".
    const auto searchRewrite = [](IPv4Bytes ipv4, std::optional<IPv6Bytes> ipv6) {
        return DNSDecision::rewrite(ipv4, ipv6, "safesearch");
    };

    if (protection.safeSearch) {
        if (isGoogleSearch(host))
            return searchRewrite(
                pick4(ss, {&A::googleSafeIPv4}, googleSafeIPv4()), pick6(ss, {&A::googleSafeIPv6}, googleSafeIPv6()));
        if (isOneOf(bingSearchHosts, host))
            return searchRewrite(
                pick4(ss, {&A::bingSafeIPv4}, bingSafeIPv4()), pick6(ss, {&A::bingSafeIPv6}, bingSafeIPv6()));
        // These engines have no IPv6 restricted address here, so their rewrite carries none.
        if (isOneOf(duckDuckGoHosts, host))
            return searchRewrite(pick4(ss, {&A::ddgSafeIPv4}, ddgSafeIPv4()), std::nullopt);
        if (host == braveSearchHost)
            return searchRewrite(pick4(ss, {&A::braveSafeIPv4}, braveSafeIPv4()), std::nullopt);
        if (isOneOf(yandexSearchHosts, host))
            return searchRewrite(pick4(ss, {&A::yandexSafeIPv4}, yandexSafeIPv4()), std::nullopt);
        if (isOneOf(pixabayHosts, host))
            return searchRewrite(pick4(ss, {&A::pixabaySafeIPv4}, pixabaySafeIPv4()), std::nullopt);
    }

    // This is reached with safe search off too, because the YouTube rewrite depends only on the
    // YouTube mode.
    if (!isYouTubeRewriteHost(host))
        return std::nullopt;
    switch (protection.youtubeMode) {
    case Policy::Protection::YouTubeMode::strict:
        // Strict mode prefers a strict override, then the Google safe override, then the built-in
        // Google safe address. For example, when only googleSafeIPv4 is overridden, that override
        // becomes the strict IPv4 answer.
        return DNSDecision::rewrite(pick4(ss, {&A::youtubeStrictIPv4, &A::googleSafeIPv4}, googleSafeIPv4()),
            pick6(ss, {&A::youtubeStrictIPv6, &A::googleSafeIPv6}, googleSafeIPv6()), "safesearch", "youtube");
    case Policy::Protection::YouTubeMode::moderate:
        return DNSDecision::rewrite(pick4(ss, {&A::youtubeModerateIPv4}, youtubeModerateIPv4()),
            pick6(ss, {&A::youtubeModerateIPv6}, youtubeModerateIPv6()), "safesearch", "youtube");
    // Off gives no rewrite, so YouTube hosts resolve normally.
    case Policy::Protection::YouTubeMode::off:
        break;
    }
    // Any mode value outside the three cases also ends here, with no rewrite.
    return std::nullopt;
}

} // namespace gorvan::DNSRuleEngine
