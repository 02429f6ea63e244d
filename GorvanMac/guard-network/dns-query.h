#pragma once

// The first look the guard takes at a query name, before any rule: the name
// browsers ask to learn that their own DNS-over-HTTPS must stay off, and the
// service's own hosts, which must resolve whatever the policy says so that
// the guard can always reach the service. The guard's DNS service
// (guard/daemon-dns.cpp) acts on what these tell.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/dns-packet.h"

namespace gorvan {

// RFC 1035: a name takes at most 255 bytes on the wire, length bytes and
// the closing zero included.
inline constexpr std::size_t maxWireNameBytes = 255;

// The wire size of the parsed question's name.
inline std::size_t wireNameBytes(const DNSPacket::Query& parsed)
{
    const auto& range = parsed.questionRange;
    return range.upperBound - range.lowerBound >= 4 ? range.upperBound - range.lowerBound - 4 : 0;
}

// The hosts of the given addresses ("https://api.example.com"), lower case,
// each once; an address that is not a URL with a host adds nothing.
std::vector<std::string> ownServiceHosts(std::initializer_list<std::string_view> origins);

enum class QueryNameClass { canary, ownServiceHost, other };

// After trimming dots and spaces and lower-casing the name: the canary domain
// or a name under it; exactly one of the own hosts (not a name under one);
// anything else. The canary domain and the own hosts are in lower case.
QueryNameClass classifyQueryName(std::string_view name, std::string_view canaryDomain,
    const std::vector<std::string>& ownHosts);

} // namespace gorvan
