#pragma once

// Blocking exchanges with upstream resolvers: the clean fallback resolver
// (a public family-filtering resolver) over UDP and TCP, and the network's own
// resolvers over UDP. The forwarders below are the defaults of the guard's
// outside effects; they block the calling thread (one of the guard's
// answering workers) for one exchange and report every failure as an absent
// reply.
//
// Replies are believed only when they answer what was sent: the same
// transaction id, the QR bit and the same question. A UDP exchange sends a
// fresh random transaction id, so a reply forged without seeing the query
// is not taken, and gives the client's own id back.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filtering/dns-packet.h"
#include "guard-network/doh-result.h"

namespace gorvan {

// The guard's outside effects for forwarding, held as function values so that
// tests replace them.
// The service's relay: the device token and the query.
using DoHQuery = std::function<MacDoHResult(const std::string& deviceToken, DNSPacket::ByteView query)>;
// The clean resolver over UDP (fallbackQuery) or TCP (streamFallbackQuery).
using UpstreamQuery = std::function<std::optional<DNSPacket::Bytes>(DNSPacket::ByteView query)>;
// The network's own resolvers, read anew at each call.
using LocalResolverReader = std::function<std::vector<std::string>()>;
// The query and the network's resolvers as LocalResolverReader gave them.
using LocalQuery =
    std::function<std::optional<DNSPacket::Bytes>(DNSPacket::ByteView query, const std::vector<std::string>& servers)>;

// Where the exchanges go and how long they may take. Tests point the clean
// resolver and the ports at fake resolvers on loopback.
struct UpstreamSettings {
    std::string cleanIPv4 = "1.1.1.3";
    std::string cleanIPv6 = "2606:4700:4700::1113";
    std::uint16_t cleanPort = 53;
    std::uint16_t localPort = 53;
    // One UDP exchange in all, stray datagrams included.
    std::chrono::milliseconds udpTimeout{2500};
    std::chrono::milliseconds tcpConnectTimeout{3000};
    // Each blocked send or receive on the TCP socket.
    std::chrono::milliseconds tcpSocketTimeout{3000};
    // The whole TCP exchange, connection included, so that an upstream that
    // sends its reply a byte at a time cannot hold a worker.
    std::chrono::milliseconds tcpExchangeTimeout{6000};
};

inline constexpr std::size_t udpReceiveBytes = 65535;
// Only the first two of the network's resolvers are ever asked.
inline constexpr std::size_t maxLocalResolvers = 2;

// On a connected UDP socket: sends the query under a fresh random id and waits
// up to `timeout` for a datagram that answers it, ignoring others; gives that
// reply with the query's own id. Absent for a query shorter than 12 bytes or
// one that does not parse, and on any failure or time-out.
std::optional<DNSPacket::Bytes> udpExchange(int fd, DNSPacket::ByteView query, std::chrono::milliseconds timeout);
// Opens a UDP socket to address:port, runs udpExchange and closes it. An IPv6
// address may carry a zone ("fe80::1%eth0"), as link-local resolvers do.
std::optional<DNSPacket::Bytes> udpExchangeIPv4(DNSPacket::ByteView query, const std::string& address, std::uint16_t port,
                                                std::chrono::milliseconds timeout);
std::optional<DNSPacket::Bytes> udpExchangeIPv6(DNSPacket::ByteView query, const std::string& address, std::uint16_t port,
                                                std::chrono::milliseconds timeout);

// The query as it is, over TCP to an IPv4 address (connection without
// blocking, then poll); the reply when it answers the query.
std::optional<DNSPacket::Bytes> tcpExchange(DNSPacket::ByteView query, const std::string& ipv4Address, std::uint16_t port,
                                            const UpstreamSettings& settings);

// The clean resolver over UDP: its IPv4 address, then its IPv6 address.
std::optional<DNSPacket::Bytes> forwardCleanDNS(DNSPacket::ByteView query, const UpstreamSettings& settings = {});
// The clean resolver over TCP, IPv4 only: for answers too large for UDP.
std::optional<DNSPacket::Bytes> forwardCleanDNSOverTCP(DNSPacket::ByteView query, const UpstreamSettings& settings = {});
// The first two servers in turn (an address holding ":" over IPv6), up to the
// first reply.
std::optional<DNSPacket::Bytes> forwardLocalDNS(DNSPacket::ByteView query, const std::vector<std::string>& servers,
                                                const UpstreamSettings& settings = {});

// The forwarders above as the guard's function values.
UpstreamQuery cleanFallbackQuery(UpstreamSettings settings = {});
UpstreamQuery cleanStreamFallbackQuery(UpstreamSettings settings = {});
LocalQuery localResolverQuery(UpstreamSettings settings = {});

} // namespace gorvan
