#pragma once

// Search engines and the video site switch to their restricted modes when
// their names resolve to special addresses. The rewrite answers those names
// with the built-in addresses, or with the rule set's overrides.

#include <optional>
#include <string_view>

#include "filtering/dns-decision.h"
#include "filtering/dynamic-rules.h"
#include "model/policy.h"

namespace gorvan::DNSRuleEngine {

const IPv4Bytes& googleSafeIPv4();
const IPv6Bytes& googleSafeIPv6();
const IPv4Bytes& youtubeModerateIPv4();
const IPv6Bytes& youtubeModerateIPv6();
const IPv4Bytes& bingSafeIPv4();
const IPv6Bytes& bingSafeIPv6();
const IPv4Bytes& ddgSafeIPv4();
const IPv4Bytes& braveSafeIPv4();
const IPv4Bytes& yandexSafeIPv4();
const IPv4Bytes& pixabaySafeIPv4();

// A "safesearch" rewrite for a search host while safe search is on, or for a
// YouTube host by the YouTube mode; none otherwise. `host` is normalised
// (trimmed, lower case); the host tables are matched exactly.
std::optional<DNSDecision> safeSearchRewrite(std::string_view host, const Policy& policy, const DynamicRules* dynamicRules);

} // namespace gorvan::DNSRuleEngine
