#pragma once

// The filter's built-in knowledge: domain lists by category, infrastructure
// and bypass hosts, the educational list, a few label tables for search
// hosts, and the predicates that match a host against them. Every table is
// created once on first use (thread-safe) and shared read-only. The service's
// rule set only ever adds to these tables; it is consulted after them.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/dynamic-rules.h"
#include "filtering/host-match.h"

namespace gorvan::DNSRuleEngine {

// Every built-in domain list. Hosts are matched by the host match rule,
// except the three exact tables (privateRelayHosts, blogHostingDomains,
// youtubeRewriteHosts), which are matched by equality.
enum class BuiltinList {
    alwaysAllowedDomains,
    privateRelayHosts,
    builtinNoiseSuffixes,
    ipLoggerDoxxingDomains,
    builtinBypassDomains,
    imageThumbnailHosts,
    explicitContentSubdomains,
    educationalDomains,
    blogHostingDomains,
    adultDomains,
    violenceDomains,
    hateDomains,
    drugsDomains,
    selfharmDomains,
    strangersDomains,
    gamblingDomains,
    weaponsDomains,
    shoppingDomains,
    uncensoredSearchEngines,
    youtubeRewriteHosts,
};

// The list's entries in declaration order.
std::span<const std::string_view> builtinList(BuiltinList list);
// The list's hash index, built once.
const DomainIndex& builtinIndex(BuiltinList list);
// The host match rule over the list (equality for the three exact tables).
bool matchesBuiltin(BuiltinList list, std::string_view host);

// Every built-in list a host matches, found with one probe per suffix of the
// host across all lists at once; for the decision path, which asks about
// many lists for the same host.
class BuiltinMatches {
public:
    explicit BuiltinMatches(std::string_view host);
    bool has(BuiltinList list) const { return (bits_ >> static_cast<unsigned>(list)) & 1; }

private:
    std::uint64_t bits_ = 0;
};

// The built-in list of one of the category words "adult", "violence", "hate",
// "drugs", "selfharm", "strangers", "gambling", "weapons", "shopping".
std::optional<BuiltinList> categoryList(std::string_view category);

// Public lists, in declaration order.
std::span<const std::string_view> explicitContentSubdomains();
std::span<const std::string_view> educationalDomains();
std::span<const std::string_view> adultDomains();
std::span<const std::string_view> violenceDomains();
std::span<const std::string_view> hateDomains();
std::span<const std::string_view> drugsDomains();
std::span<const std::string_view> selfharmDomains();
std::span<const std::string_view> strangersDomains();
std::span<const std::string_view> gamblingDomains();
std::span<const std::string_view> weaponsDomains();
std::span<const std::string_view> shoppingDomains();

// Word tables.
const TextSet& enforceableChannelServiceIds();
const std::map<std::string, std::vector<std::string>>& categoryBundleIds();
const TextSet& googleHostPrefixLabels();
std::span<const std::string_view> googleServiceLabels();
std::span<const std::string_view> googleCountrySecondLabels();
std::span<const std::string_view> educationalTopLevelDomains();
std::span<const std::string_view> displaySecondLevelSuffixes();

// Hosts whose queries are not logged: the built-in noise suffixes, then the
// rule set's (when one is given).
bool isNoise(std::string_view host, const DynamicRules* dynamicRules);

// Educational sites, by their longest listed suffix of two or more labels;
// a user's own subdomain under a blog host is not one.
bool isEducational(std::string_view host);

// Google's search hosts: google.<tld> or google.<co|com|org>.<cc>, with or
// without one prefix label such as www or images. Expects a lower-case host.
bool isGoogleSearch(std::string_view host);

// Whether a blocked "searchengines" service covers the host: Google search
// while safe search is off, its scholar, news and books hosts always.
bool isBlockedSearchHost(std::string_view host, bool safeSearch);

bool isYouTubeRewriteHost(std::string_view host);

// The shortened name shown in activity reports.
std::string rootDisplayDomain(std::string_view host);

// True exactly when the flag is set and the status is the text "approved".
bool lockAllEnforcedBySystem(bool lockAllAppsAllowed, const std::optional<std::string>& authorizationStatus);
bool closedModeEnforcedBySystem(bool closedModeActive, const std::optional<std::string>& authorizationStatus);

} // namespace gorvan::DNSRuleEngine
