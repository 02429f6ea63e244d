#pragma once

// Tells whether a network connection made for a Google search or YouTube host
// goes to an address other than the restricted-mode address the rule engine
// would answer with, that is, whether it went around the filtered name
// resolution and should be dropped. Pure and thread-safe.

#include <optional>
#include <string_view>
#include <variant>

#include "filtering/dns-decision.h"
#include "filtering/dynamic-rules.h"
#include "model/calendar.h"
#include "model/policy.h"
#include "model/timestamp.h"

namespace gorvan::SafeEndpointGuard {

using RemoteAddress = std::variant<IPv4Bytes, IPv6Bytes>;

// The address text of a connection's remote end: white space around it,
// brackets and an IPv6 zone index are ignored; IPv4-mapped and NAT64
// (64:ff9b::/96) IPv6 forms give their IPv4 address. Absent for anything else.
std::optional<RemoteAddress> parseRemoteAddress(std::string_view text);

// Whether a connection for `host` to `remoteAddress` should be dropped. Only
// Google search and YouTube hosts are ever dropped, and only when the rule
// engine rewrites them and the address is not the rewrite's (for YouTube's
// moderate mode, nor the stricter strict-mode address). Without a policy, a
// host or an address, or with an address that is no IP address: false.
bool shouldDrop(std::optional<std::string_view> host, std::optional<std::string_view> remoteAddress,
    const Policy* policy, const DynamicRules* dynamicRules);

// The same, with the policy's schedules read at `now` in `calendar`.
bool shouldDrop(std::optional<std::string_view> host, std::optional<std::string_view> remoteAddress,
    const Policy* policy, const DynamicRules* dynamicRules, Timestamp now, const Calendar& calendar);

} // namespace gorvan::SafeEndpointGuard
