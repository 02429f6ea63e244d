/*
 * Talks DNS to a server on a numeric address for tests. `connectTo` opens a connected socket of
 * the address's family. `waitReadable` and `readFull` apply one shared deadline to every wait of
 * an operation. UDP sends one datagram and takes the first reply. TCP frames each message with a
 * two-byte big-endian length, and `closedWithin` drains data until the peer closes.
 */
#include "support/dns-client.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gorvan::testing {

namespace {

// A connected socket of the address's family, or -1.
int connectTo(const std::string& address, std::uint16_t port, int type)
{
    // sockaddr_storage is large enough for either family, so one buffer serves both branches.
    sockaddr_storage storage{};
    socklen_t size = 0;
    int family = AF_INET;
    // A colon marks an IPv6 literal. Host names are not resolved: inet_pton refuses them and the
    // call gives -1.
    if (address.find(':') != std::string::npos) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = family = AF_INET6;
        v6.sin6_port = htons(port);
        if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) != 1)
            return -1;
        size = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) != 1)
            return -1;
        size = sizeof v4;
    }
    // SOCK_CLOEXEC keeps the socket out of programs the tests spawn.
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // For UDP, connect fixes the peer, so later recv calls only see datagrams from that server.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Rounding up means 0.3 ms left waits 1 ms instead of giving a zero time-out that would
        // spin. The time left is recomputed on each pass, so retries after EINTR keep the original
        // deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // poll also reports a hang-up or error as ready; the recv that follows then sees it.
        return ready > 0;
    }
}

bool readFull(int fd, std::uint8_t* out, std::size_t count, std::chrono::steady_clock::time_point deadline)
{
    std::size_t have = 0;
    while (have < count) {
        if (!waitReadable(fd, deadline))
            return false;
        const ssize_t n = ::recv(fd, out + have, count - have, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed before `count` bytes came, which counts as a failure just
        // like an error.
        if (n < 1)
            return false;
        have += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<Bytes> askUDP(const std::string& address, std::uint16_t port, ByteView query, std::chrono::milliseconds timeout)
{
    const int fd = connectTo(address, port, SOCK_DGRAM);
    if (fd < 0)
        return std::nullopt;
    std::optional<Bytes> reply;
    // The datagram must go out whole, and only one reply is waited for, with the whole time-out.
    if (::send(fd, query.data(), query.size(), 0) == static_cast<ssize_t>(query.size())
        && waitReadable(fd, std::chrono::steady_clock::now() + timeout)) {
        // 65536 bytes holds any UDP payload, so a reply is never cut by the buffer.
        Bytes buffer(65536);
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // A zero-length datagram gives an empty but present reply.
        if (n >= 0) {
            buffer.resize(static_cast<std::size_t>(n));
            reply = std::move(buffer);
        }
    }
    ::close(fd);
    return reply;
}

TCPClient::TCPClient(const std::string& address, std::uint16_t port)
    : m_fd(connectTo(address, port, SOCK_STREAM))
{
}

TCPClient::~TCPClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TCPClient::sendRaw(ByteView bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 1)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool TCPClient::send(ByteView message)
{
    // The prefix keeps only the low 16 bits of the size, so messages must be at most 65535 bytes.
    Bytes framed{static_cast<std::uint8_t>(message.size() >> 8), static_cast<std::uint8_t>(message.size())};
    framed.insert(framed.end(), message.begin(), message.end());
    return sendRaw(framed);
}

std::optional<Bytes> TCPClient::receive(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t prefix[2];
    if (!readFull(m_fd, prefix, 2, deadline))
        return std::nullopt;
    // Prefix bytes 0x01 0x02 give a 258-byte message. A zero prefix gives an empty message, which
    // readFull completes at once.
    Bytes message(static_cast<std::size_t>((prefix[0] << 8) | prefix[1]));
    if (!readFull(m_fd, message.data(), message.size(), deadline))
        return std::nullopt;
    return message;
}

bool TCPClient::closedWithin(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t buffer[4096];
    for (;;) {
        if (!waitReadable(m_fd, deadline))
            return false;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // An orderly close (zero) or a hard error such as a reset both count as closed. EINTR and
        // EAGAIN go round again, and data is dropped until the deadline.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
}

std::optional<Bytes> askTCP(const std::string& address, std::uint16_t port, ByteView query, std::chrono::milliseconds timeout)
{
    // The client closes its connection when it goes out of scope on return.
    TCPClient client(address, port);
    if (!client.connected() || !client.send(query))
        return std::nullopt;
    return client.receive(timeout);
}

} // namespace gorvan::testing
