/*
 * Fakes an upstream DNS server on real sockets. The constructor binds a UDP socket, reads back its
 * port, and tries to bind TCP on that same port, retrying up to 20 times if TCP is taken, before
 * starting one serving thread per protocol. Both threads pass each query through run(), which
 * records it under the mutex and then asks the script for the replies to send. The destructor
 * shuts both sockets down so the blocking receive and accept calls return, then joins the threads.
 */
#include "support/fake-resolver.h"

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gorvan::testing {

namespace {

// An address containing ':' is treated as IPv6, e.g. "::1"; anything else is treated as IPv4.
// Stream sockets are also put into listening state with a backlog of 64; on any failure the
// descriptor is closed and -1 returned.
int bindTo(const std::string& address, std::uint16_t port, int type)
{
    sockaddr_storage storage{};
    socklen_t size = 0;
    int family = AF_INET;
    if (address.find(':') != std::string::npos) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = family = AF_INET6;
        v6.sin6_port = htons(port);
        inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr);
        size = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &v4.sin_addr);
        size = sizeof v4;
    }
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || (type == SOCK_STREAM && ::listen(fd, 64) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port the kernel assigned, which matters when port 0 was requested.
std::uint16_t portOf(int fd)
{
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size);
    return storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(storage).sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in&>(storage).sin_port);
}

// Keeps reading until `count` bytes have arrived, retrying on EINTR. End of stream or any other
// error, including the receive timeout set in serveTCP, returns false.
bool readFull(int fd, std::uint8_t* out, std::size_t count)
{
    std::size_t have = 0;
    while (have < count) {
        const ssize_t n = ::recv(fd, out + have, count - have, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 1)
            return false;
        have += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

FakeResolver::FakeResolver(Script script, std::string address, std::uint16_t port)
    : m_script(std::move(script))
    , m_address(std::move(address))
{
    // With port 0, each attempt gets a fresh UDP port; when TCP cannot bind that same port, the
    // UDP socket is closed and the loop tries again.
    for (int attempt = 0; attempt < 20 && m_tcp < 0; ++attempt) {
        m_udp = bindTo(m_address, port, SOCK_DGRAM);
        if (m_udp < 0)
            throw std::runtime_error("fake resolver: cannot bind " + m_address);
        m_port = portOf(m_udp);
        m_tcp = bindTo(m_address, m_port, SOCK_STREAM);
        if (m_tcp < 0)
            ::close(m_udp);
    }
    if (m_tcp < 0)
        throw std::runtime_error("fake resolver: no free port for UDP and TCP");
    // The threads start only after both sockets are bound, so port() is already final.
    m_udpThread = std::thread([this] { serveUDP(); });
    m_tcpThread = std::thread([this] { serveTCP(); });
}

FakeResolver::~FakeResolver()
{
    ::shutdown(m_udp, SHUT_RDWR);
    ::shutdown(m_tcp, SHUT_RDWR);
    m_udpThread.join();
    m_tcpThread.join();
    ::close(m_udp);
    ::close(m_tcp);
}

FakeResolver::Script FakeResolver::answerAll()
{
    return [](const Bytes& query, bool) { return std::vector<Bytes>{makeReply(query)}; };
}

FakeResolver::Script FakeResolver::silent()
{
    return [](const Bytes&, bool) { return std::vector<Bytes>{}; };
}

bool FakeResolver::ipv6Available()
{
    const int fd = bindTo("::1", 0, SOCK_DGRAM);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::vector<FakeResolver::Received> FakeResolver::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::size_t FakeResolver::queryCount() const
{
    std::lock_guard lock(m_mutex);
    return m_received.size();
}

// Polls every 5 ms and gives up once the deadline has passed.
bool FakeResolver::waitForQueries(std::size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (queryCount() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The query is recorded before the script runs, and the script runs outside the lock, so a script
// can itself call received() or queryCount().
std::vector<Bytes> FakeResolver::run(const Bytes& query, bool overTCP)
{
    {
        std::lock_guard lock(m_mutex);
        m_received.push_back({query, overTCP});
    }
    return m_script(query, overTCP);
}

void FakeResolver::serveUDP()
{
    // 65536 bytes is enough for any UDP datagram.
    Bytes buffer(65536);
    for (;;) {
        sockaddr_storage sender{};
        socklen_t size = sizeof sender;
        const ssize_t n = ::recvfrom(m_udp, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender), &size);
        if (n < 0 && errno == EINTR)
            continue;
        // After shutdown, recvfrom returns zero or an error, and either ends the thread.
        if (n < 1)
            return; // shut down
        // Each reply from the script goes to the sender as its own datagram, in the order given.
        for (const Bytes& reply : run(Bytes(buffer.begin(), buffer.begin() + n), false))
            ::sendto(m_udp, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&sender), size);
    }
}

void FakeResolver::serveTCP()
{
    for (;;) {
        // Connections are served one at a time; the next accept waits until the current client is
        // done.
        const int fd = ::accept4(m_tcp, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The 5 second receive timeout means an idle client gives up its connection and frees the
        // thread for the next one.
        timeval tv{.tv_sec = 5, .tv_usec = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        for (;;) {
            std::uint8_t prefix[2];
            if (!readFull(fd, prefix, 2))
                break;
            // The two-byte prefix is big-endian, e.g. bytes 0x01 0x2C announce a 300-byte query.
            Bytes query(static_cast<std::size_t>((prefix[0] << 8) | prefix[1]));
            if (!readFull(fd, query.data(), query.size()))
                break;
            for (const Bytes& reply : run(query, true)) {
                // Each reply gets its own two-byte big-endian length prefix, high byte first.
                Bytes framed{static_cast<std::uint8_t>(reply.size() >> 8), static_cast<std::uint8_t>(reply.size())};
                framed.insert(framed.end(), reply.begin(), reply.end());
                ::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
            }
        }
        ::close(fd);
    }
}

} // namespace gorvan::testing
