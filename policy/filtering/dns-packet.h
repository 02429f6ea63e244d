#pragma once

// Reading and writing the few DNS messages (RFC 1035, AAAA of RFC 3596) that
// the guard handles itself: the first question of a query, the replies it
// builds without asking anyone (answer-less NOERROR or NXDOMAIN, SERVFAIL,
// one address record), and the checks it makes on an upstream answer. Beside
// them, a wrapper and unwrapper of raw IPv4/UDP datagrams for clients that
// see packets rather than sockets.
//
// Everything here is pure and never throws: bytes that cannot be read give
// an absent result, false or an empty list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gorvan::DNSPacket {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Half-open range of byte offsets [lowerBound, upperBound).
struct ByteRange {
    std::size_t lowerBound = 0;
    std::size_t upperBound = 0;

    bool operator==(const ByteRange&) const = default;
};

struct Query {
    std::uint16_t txid = 0;
    // Labels decoded as UTF-8 one by one (each ill-formed sequence becomes
    // U+FFFD) and joined with "."; bytes, dots and NULs inside a label are
    // kept as they came, and so is letter case.
    std::string qname;
    std::uint16_t qtype = 0;
    std::uint16_t qclass = 0;
    // The first question's bytes in the query: 12 up to just past QCLASS.
    ByteRange questionRange;

    bool operator==(const Query&) const = default;
};

struct IPv4UDPPacket {
    std::array<std::uint8_t, 4> srcIP{};
    std::array<std::uint8_t, 4> dstIP{};
    std::uint16_t srcPort = 0;
    std::uint16_t dstPort = 0;
    Bytes payload;
};

inline constexpr std::uint16_t typeA = 1;
inline constexpr std::uint16_t typeAAAA = 28;

std::optional<Query> parseQuery(ByteView message);

// The replies copy the question from query at the parsed questionRange.
Bytes buildEmptyReply(ByteView query, const Query& parsed, bool nxdomain);
Bytes buildServfailReply(ByteView query, const Query& parsed);
// One A record (A query, 4-byte ipv4) or AAAA record (AAAA query, 16-byte
// ipv6); anything else gets the answer-less NOERROR reply. An empty ipv6
// means none was given.
Bytes buildAddressReply(ByteView query, const Query& parsed, ByteView ipv4, ByteView ipv6 = {});

bool isNXDomain(ByteView message);
// RDATA of every A record of the answer section, in order; empty when any
// part of the message up to the last answer is malformed.
std::vector<std::array<std::uint8_t, 4>> ipv4Answers(ByteView message);
// Whether an answer record is an A record 0.0.0.0 or an AAAA record ::,
// which is how filtering resolvers answer a name they refuse.
bool isUpstreamFiltered(ByteView message);

std::optional<IPv4UDPPacket> unwrapIPv4UDP(ByteView datagram);
// Addresses shorter than 4 bytes are padded with zeros; a payload over 65,507
// bytes does not fit the length fields and gives an empty result.
Bytes wrapIPv4UDP(ByteView srcIP, ByteView dstIP, std::uint16_t srcPort, std::uint16_t dstPort, ByteView payload);

// RFC 791 header checksum: complemented one's-complement sum of the
// big-endian 16-bit words (a trailing odd byte is ignored).
std::uint16_t internetChecksum(ByteView header);
// RFC 768 checksum over the pseudo-header, UDP header (its checksum field
// zero) and payload; 0xFFFF stands for a computed 0.
std::uint16_t udpChecksum(ByteView srcIP, ByteView dstIP, ByteView udpSegment);

} // namespace gorvan::DNSPacket
