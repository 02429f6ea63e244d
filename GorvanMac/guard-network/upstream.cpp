/*
 * Sends DNS queries to upstream resolvers over UDP or TCP, and wraps those exchanges as callables
 * that hold their own settings. Address text is parsed into a socket address, a socket is
 * connected to it, and then udpExchange or tcpExchange carries the query. udpExchange swaps in a
 * fresh random ID, waits within one deadline for a datagram that answers the query, and puts the
 * caller's ID back into the reply. forwardCleanDNS tries the clean IPv4 server and then the IPv6
 * one. forwardLocalDNS tries the local servers in list order.
 */
#include "guard-network/upstream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "guard-network/dns-message.h"
#include "guard-network/dns-stream.h"
#include "platform/crypto.h"

namespace gorvan {

namespace {

using DNSPacket::ByteView;
using DNSPacket::Bytes;

// Closes the descriptor it holds in every case.
struct Socket {
    int fd;
    explicit Socket(int descriptor)
        : fd(descriptor)
    {
    }
    ~Socket()
    {
        // A negative descriptor from a failed ::socket is skipped, so a call's result can be
        // wrapped before it is checked.
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

// Milliseconds left until the deadline, a started millisecond counting as a
// whole one.
long long millisecondsLeft(SteadyTime deadline)
{
    // Rounding up keeps poll from waiting zero while time remains: 0.3 ms left gives 1. A passed
    // deadline gives zero or less.
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

void setSocketTimeouts(int fd, std::chrono::milliseconds timeout)
{
    timeval tv{};
    // The timeout is split into seconds and microseconds: 2500 ms gives tv_sec 2 and tv_usec
    // 500000.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::optional<sockaddr_in> parseIPv4(const std::string& text, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_aton returns 0 when the text is not an IPv4 address.
    if (::inet_aton(text.c_str(), &address.sin_addr) == 0)
        return std::nullopt;
    return address;
}

// "2001:db8::1" or, for a link-local resolver, "fe80::1%eth0".
std::optional<sockaddr_in6> parseIPv6(const std::string& text, std::uint16_t port)
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    const auto percent = text.find('%');
    // When there is no '%', find gives npos and substr keeps the whole text.
    const std::string host = text.substr(0, percent);
    if (::inet_pton(AF_INET6, host.c_str(), &address.sin6_addr) != 1)
        return std::nullopt;
    if (percent != std::string::npos) {
        const std::string zone = text.substr(percent + 1);
        // if_nametoindex gives 0 for an unknown interface name, so an unknown zone makes the whole
        // address absent.
        address.sin6_scope_id = ::if_nametoindex(zone.c_str());
        if (address.sin6_scope_id == 0)
            return std::nullopt;
    }
    return address;
}

template <class Address>
std::optional<Bytes> udpExchangeTo(int family, const Address& address, ByteView query, std::chrono::milliseconds timeout)
{
    Socket socket(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Connecting a datagram socket fixes its peer, so send needs no destination and recv takes
    // only that peer's datagrams.
    if (socket.fd < 0 || ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    return udpExchange(socket.fd, query, timeout);
}

bool connectWithin(int fd, const sockaddr_in& address, std::chrono::milliseconds timeout)
{
    // The socket is non-blocking only during connect, so poll can bound the wait.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS)
            return false;
        pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
        int ready = -1;
        const SteadyTime deadline = std::chrono::steady_clock::now() + timeout;
        do
            ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(millisecondsLeft(deadline), 0)));
        while (ready < 0 && errno == EINTR);
        int pending = 0;
        socklen_t size = sizeof pending;
        // A writable socket may still have failed to connect; SO_ERROR tells which, and anything
        // but 0 is a failure.
        if (ready != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0)
            return false;
    }
    // The original flags come back, so later reads and writes block under the SO_RCVTIMEO and
    // SO_SNDTIMEO limits.
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

} // namespace

std::optional<Bytes> udpExchange(int fd, ByteView query, std::chrono::milliseconds timeout)
{
    // The first two bytes, the ID, are overwritten below, so a query shorter than a header is
    // refused.
    if (query.size() < dns::headerBytes)
        return std::nullopt;
    const auto random = platform::secureRandomBytes(2);
    if (!random)
        return std::nullopt;
    // The view is copied so its ID can be replaced with two fresh random bytes. Replies are
    // checked against this copy, not the caller's bytes.
    Bytes sent(query.begin(), query.end());
    sent[0] = (*random)[0];
    sent[1] = (*random)[1];
    // No reply can answer a query that does not parse: spare the wait.
    const auto parsed = DNSPacket::parseQuery(sent);
    if (!parsed)
        return std::nullopt;
    ssize_t written = -1;
    do
        written = ::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
    while (written < 0 && errno == EINTR);
    // A datagram sent only in part counts as a failure.
    if (written < 0 || static_cast<std::size_t>(written) != sent.size())
        return std::nullopt;

    // The deadline starts after the send. Remaining time is computed again on each pass, so
    // skipped datagrams never extend the wait.
    const SteadyTime deadline = std::chrono::steady_clock::now() + timeout;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(udpReceiveBytes);
    for (;;) {
        const long long remaining = millisecondsLeft(deadline);
        if (remaining < 1)
            return std::nullopt;
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&p, 1, static_cast<int>(remaining));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 1)
            return std::nullopt;
        const ssize_t n = ::recv(fd, buffer.get(), udpReceiveBytes, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 1)
            return std::nullopt;
        const ByteView datagram(buffer.get(), static_cast<std::size_t>(n));
        // A datagram that does not answer the query is dropped, and the wait goes on under the
        // same deadline.
        if (!replyAnswersQuery(datagram, sent, *parsed))
            continue;
        Bytes reply(datagram.begin(), datagram.end());
        // The caller's ID is restored, so the reply matches the query as the caller sent it.
        reply[0] = query[0];
        reply[1] = query[1];
        return reply;
    }
}

std::optional<Bytes> udpExchangeIPv4(ByteView query, const std::string& address, std::uint16_t port,
                                     std::chrono::milliseconds timeout)
{
    const auto target = parseIPv4(address, port);
    return target ? udpExchangeTo(AF_INET, *target, query, timeout) : std::nullopt;
}

std::optional<Bytes> udpExchangeIPv6(ByteView query, const std::string& address, std::uint16_t port,
                                     std::chrono::milliseconds timeout)
{
    const auto target = parseIPv6(address, port);
    return target ? udpExchangeTo(AF_INET6, *target, query, timeout) : std::nullopt;
}

std::optional<Bytes> tcpExchange(ByteView query, const std::string& ipv4Address, std::uint16_t port,
                                 const UpstreamSettings& settings)
{
    // This deadline is taken first and bounds the reply read; connect has its own limit,
    // tcpConnectTimeout.
    const SteadyTime deadline = std::chrono::steady_clock::now() + settings.tcpExchangeTimeout;
    const auto target = parseIPv4(ipv4Address, port);
    if (!target)
        return std::nullopt;
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd < 0)
        return std::nullopt;
    // These timeouts bound each blocking write and read once the connection is made.
    setSocketTimeouts(socket.fd, settings.tcpSocketTimeout);
    if (!connectWithin(socket.fd, *target, settings.tcpConnectTimeout) || !writeTCPMessage(socket.fd, query))
        return std::nullopt;
    auto reply = readTCPMessage(socket.fd, deadline);
    // Here the query keeps the caller's ID, so the reply is checked against it unchanged.
    if (!reply || !replyAnswersQuery(*reply, query))
        return std::nullopt;
    return reply;
}

std::optional<Bytes> forwardCleanDNS(ByteView query, const UpstreamSettings& settings)
{
    // IPv6 is tried only when IPv4 gives no answer. Each attempt has its own udpTimeout, so the
    // worst case waits about twice that.
    if (auto reply = udpExchangeIPv4(query, settings.cleanIPv4, settings.cleanPort, settings.udpTimeout))
        return reply;
    return udpExchangeIPv6(query, settings.cleanIPv6, settings.cleanPort, settings.udpTimeout);
}

std::optional<Bytes> forwardCleanDNSOverTCP(ByteView query, const UpstreamSettings& settings)
{
    return tcpExchange(query, settings.cleanIPv4, settings.cleanPort, settings);
}

std::optional<Bytes> forwardLocalDNS(ByteView query, const std::vector<std::string>& servers, const UpstreamSettings& settings)
{
    // At most maxLocalResolvers servers are asked, in list order. An empty list gives absent.
    const std::size_t asked = std::min(servers.size(), maxLocalResolvers);
    for (std::size_t i = 0; i < asked; ++i) {
        const std::string& server = servers[i];
        // A colon marks the text as IPv6, which may carry a zone.
        auto reply = server.find(':') != std::string::npos
            ? udpExchangeIPv6(query, server, settings.localPort, settings.udpTimeout)
            : udpExchangeIPv4(query, server, settings.localPort, settings.udpTimeout);
        if (reply)
            return reply;
    }
    return std::nullopt;
}

UpstreamQuery cleanFallbackQuery(UpstreamSettings settings)
{
    // The settings are moved into the lambda, so each returned query owns its own copy.
    return [settings = std::move(settings)](ByteView query) { return forwardCleanDNS(query, settings); };
}

UpstreamQuery cleanStreamFallbackQuery(UpstreamSettings settings)
{
    return [settings = std::move(settings)](ByteView query) { return forwardCleanDNSOverTCP(query, settings); };
}

LocalQuery localResolverQuery(UpstreamSettings settings)
{
    return [settings = std::move(settings)](ByteView query, const std::vector<std::string>& servers) {
        return forwardLocalDNS(query, servers, settings);
    };
}

} // namespace gorvan
