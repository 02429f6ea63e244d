#pragma once

// Where the answer to an allowed name comes from, in a fixed order: the answer
// cache; for a local name, the network's own resolvers while any are known;
// the service's DNS-over-HTTPS relay behind its circuit breaker; the clean
// fallback resolver; and, for the captive-portal probe, the local resolvers
// when nothing else answered.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "GorvanMacSettings.h"
#include "filtering/dns-packet.h"
#include "guard-network/answer-cache.h"
#include "guard-network/doh-breaker.h"
#include "guard-network/upstream.h"

namespace gorvan {

// A query longer than this gets a format-error reply and is not forwarded.
inline constexpr std::size_t maxForwardedQueryBytes = 4096;

// Reverse zones of private and link-local addresses and the domains of home
// and office networks, in this order; the router brand's domain is a setting.
std::span<const std::string> localNameSuffixes();

// After trimming dots and spaces and lower-casing: a single label, or a name
// equal to or under one of localNameSuffixes. An empty name is not local.
bool isLocalName(std::string_view name);

// What resolveUpstream uses, all held by the guard and borrowed for one call.
struct ForwardingPaths {
    MacDNSAnswerCache& answerCache;
    MacDoHBreaker& dohBreaker;
    const std::string& deviceToken;
    const DoHQuery& dohQuery;
    const UpstreamQuery& fallbackQuery;
    const LocalResolverReader& localResolverReader;
    const LocalQuery& localQuery;
    std::string_view captivePortalHost = settings::captivePortalHost;
};

// The reply for a query the rules let through, or absent when no one
// answered. Good answers are stored in the cache; the breaker hears what
// each relay exchange said about the relay's health.
std::optional<DNSPacket::Bytes> resolveUpstream(DNSPacket::ByteView query, const DNSPacket::Query& parsed,
                                                const ForwardingPaths& paths);
// resolveUpstream without its first step, for a query that has just missed
// the cache: the one lookup a query needs is not paid twice.
std::optional<DNSPacket::Bytes> resolvePastCache(DNSPacket::ByteView query, const DNSPacket::Query& parsed,
                                                 const ForwardingPaths& paths);

} // namespace gorvan
