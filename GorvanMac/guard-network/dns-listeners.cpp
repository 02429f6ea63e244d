#include "guard-network/dns-listeners.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "guard-network/dns-message.h"

namespace gorvan {

namespace {

using DNSPacket::ByteView;
using DNSPacket::Bytes;

// A reply no longer than this fits every client, EDNS or not.
constexpr std::size_t plainUDPReplyLimit = 512;

void setOption(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}

template <class Address>
std::optional<int> bindSocket(int family, int type, const Address& address, bool listening)
{
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    if (family == AF_INET6)
        setOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
    if (listening)
        setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || (listening && ::listen(fd, dnsServer::tcpListenBacklog) != 0)) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

std::optional<sockaddr_in> ipv4Socket(const std::string& text, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1)
        return std::nullopt;
    return address;
}

std::optional<sockaddr_in6> ipv6Socket(const std::string& text, std::uint16_t port)
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    if (::inet_pton(AF_INET6, text.c_str(), &address.sin6_addr) != 1)
        return std::nullopt;
    return address;
}

void setSocketTimeouts(int fd, std::chrono::seconds timeout)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count());
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Takes a slot of `counter` unless `limit` are taken.
bool admit(std::atomic<int>& counter, int limit)
{
    int current = counter.load(std::memory_order_relaxed);
    do {
        if (current >= limit)
            return false;
    } while (!counter.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel));
    return true;
}

void release(std::atomic<int>& counter)
{
    int current = counter.load(std::memory_order_relaxed);
    while (current > 0 && !counter.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) {
    }
}

void writeToStandardError(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void nameThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

constexpr std::chrono::milliseconds lingerAfterLastReply{500};
constexpr std::size_t maxDiscardedBytes = 65536 + 2;

// Reads and drops input until the peer closes, an error, the deadline, or a
// bounded amount of bytes.
void discardInput(int fd, SteadyTime deadline)
{
    std::uint8_t buffer[4096];
    std::size_t discarded = 0;
    while (discarded < maxDiscardedBytes) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return;
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 1)
            return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 1)
            return;
        discarded += static_cast<std::size_t>(n);
    }
}

// One receiving thread's buffers, reused for every batch: the datagrams of
// one receive call with their senders, and the replies going back to them.
class UDPBatch {
public:
    static constexpr int size = dnsServer::udpReceiveBatch;

    UDPBatch()
        // Pages that no datagram reaches are never touched, so only as much
        // memory is used as the largest datagrams seen need.
        : m_buffers(std::make_unique_for_overwrite<std::uint8_t[]>(size * udpReceiveBytes))
    {
        for (int i = 0; i < size; ++i) {
            m_in[i] = {.iov_base = m_buffers.get() + i * udpReceiveBytes, .iov_len = udpReceiveBytes};
            m_received[i].msg_hdr.msg_iov = &m_in[i];
            m_received[i].msg_hdr.msg_iovlen = 1;
            m_received[i].msg_hdr.msg_name = &m_senders[i];
        }
    }

    // Waits for one datagram and takes what else is waiting, up to a batch;
    // the number taken, or below 1 on an error or a shut-down socket.
    int receive(int fd)
    {
        for (auto& message : m_received)
            message.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        m_replies = 0;
        return ::recvmmsg(fd, m_received.data(), size, MSG_WAITFORONE, nullptr);
    }

    ByteView datagram(int i) const { return {m_buffers.get() + i * udpReceiveBytes, m_received[i].msg_len}; }
    const sockaddr_storage& sender(int i) const { return m_senders[i]; }
    socklen_t senderSize(int i) const { return m_received[i].msg_hdr.msg_namelen; }

    // Keeps the reply to datagram i for sendReplies.
    void addReply(int i, Bytes reply)
    {
        const int r = m_replies++;
        m_replyBytes[r] = std::move(reply);
        m_out[r] = {.iov_base = m_replyBytes[r].data(), .iov_len = m_replyBytes[r].size()};
        m_sending[r].msg_hdr = {};
        m_sending[r].msg_hdr.msg_name = &m_senders[i];
        m_sending[r].msg_hdr.msg_namelen = senderSize(i);
        m_sending[r].msg_hdr.msg_iov = &m_out[r];
        m_sending[r].msg_hdr.msg_iovlen = 1;
    }

    void sendReplies(int fd)
    {
        int sent = 0;
        while (sent < m_replies) {
            const int n = ::sendmmsg(fd, m_sending.data() + sent, static_cast<unsigned>(m_replies - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            // The first reply left could not be sent: it is lost like any
            // datagram, and the others still go.
            sent += n > 0 ? n : 1;
        }
        m_replies = 0;
    }

private:
    std::unique_ptr<std::uint8_t[]> m_buffers;
    std::array<iovec, size> m_in{};
    std::array<sockaddr_storage, size> m_senders{};
    std::array<mmsghdr, size> m_received{};
    std::array<Bytes, size> m_replyBytes;
    std::array<iovec, size> m_out{};
    std::array<mmsghdr, size> m_sending{};
    int m_replies = 0;
};

} // namespace

std::optional<int> bindUDPv4DNSSocket(const std::string& address, std::uint16_t port)
{
    const auto target = ipv4Socket(address, port);
    return target ? bindSocket(AF_INET, SOCK_DGRAM, *target, false) : std::nullopt;
}

std::optional<int> bindUDPv6DNSSocket(const std::string& address, std::uint16_t port)
{
    const auto target = ipv6Socket(address, port);
    return target ? bindSocket(AF_INET6, SOCK_DGRAM, *target, false) : std::nullopt;
}

std::optional<int> bindTCPv4DNSListener(const std::string& address, std::uint16_t port)
{
    const auto target = ipv4Socket(address, port);
    return target ? bindSocket(AF_INET, SOCK_STREAM, *target, true) : std::nullopt;
}

std::optional<int> bindTCPv6DNSListener(const std::string& address, std::uint16_t port)
{
    const auto target = ipv6Socket(address, port);
    return target ? bindSocket(AF_INET6, SOCK_STREAM, *target, true) : std::nullopt;
}

std::uint16_t boundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

Bytes fitUDPReply(Bytes reply, ByteView query, bool truncationAllowed)
{
    if (reply.size() <= plainUDPReplyLimit || !truncationAllowed)
        return reply;
    const auto parsed = DNSPacket::parseQuery(query);
    if (!parsed)
        return reply;
    const std::size_t limit = ednsPayloadSize(query).value_or(dnsServer::udpReplyLimitWithoutEDNS);
    if (reply.size() <= limit)
        return reply;
    return truncatedReply(reply, query, *parsed);
}

std::optional<Bytes> handleStreamQuery(ByteView query, const DNSQueryHandler& handleQuery,
                                       const UpstreamQuery& streamFallbackQuery)
{
    auto reply = handleQuery(query);
    if (reply && reply->size() >= 4 && dns::isTruncated(*reply) && streamFallbackQuery) {
        if (auto whole = streamFallbackQuery(query))
            return whole;
    }
    return reply;
}

MacDNSListeners::MacDNSListeners(Config config)
    : m_config(std::move(config))
{
    if (!m_config.log)
        m_config.log = writeToStandardError;
}

std::unique_ptr<MacDNSListeners> MacDNSListeners::start(Config config)
{
    std::unique_ptr<MacDNSListeners> server(new MacDNSListeners(std::move(config)));
    if (!server->bindSockets())
        return nullptr;
    server->startThreads();
    return server;
}

MacDNSListeners::~MacDNSListeners()
{
    stop();
}

bool MacDNSListeners::bindSockets()
{
    // With port 0 the UDP socket picks the port; should TCP find it taken,
    // another free port is tried, so that UDP and TCP always share one.
    const int attempts = m_config.port == 0 ? 8 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto udp4 = bindUDPv4DNSSocket(m_config.ipv4Address, m_config.port);
        if (!udp4)
            return false;
        m_port = boundPort(*udp4);
        const auto tcp4 = bindTCPv4DNSListener(m_config.ipv4Address, m_port);
        if (!tcp4 && attempt + 1 < attempts) {
            ::close(*udp4);
            continue;
        }
        m_udp[0] = *udp4;
        m_tcp[0] = tcp4.value_or(-1);
        break;
    }
    m_udp[1] = bindUDPv6DNSSocket(m_config.ipv6Address, m_port).value_or(-1);
    m_tcp[1] = bindTCPv6DNSListener(m_config.ipv6Address, m_port).value_or(-1);
    m_tcpListening = m_tcp[0] >= 0 || m_tcp[1] >= 0;
    if (!m_tcpListening)
        m_config.log("Gorvan guard: brak nasłuchu DNS po TCP - duże odpowiedzi idą tylko przez UDP.\n");
    return true;
}

void MacDNSListeners::startThreads()
{
    m_udpAnswers.emplace("gorvan-dns-udp", dnsServer::udpInFlightLimit, dnsServer::udpInFlightLimit);
    // Late answers of connections that gave up waiting still hold a worker:
    // the backlog takes as many again before a connection is refused.
    m_tcpAnswers.emplace("gorvan-dns-ans", dnsServer::tcpConnectionLimit, dnsServer::tcpConnectionLimit);
    m_connectionWorkers.emplace("gorvan-dns-tcp", dnsServer::tcpConnectionLimit, dnsServer::tcpConnectionLimit);
    static constexpr const char* udpNames[2] = {"GorvanDNSv4", "GorvanDNSv6"};
    static constexpr const char* tcpNames[2] = {"GorvanDNSTCPv4", "GorvanDNSTCPv6"};
    for (int family = 0; family < 2; ++family) {
        if (const int fd = m_udp[family]; fd >= 0)
            m_loops.emplace_back([this, fd, name = udpNames[family]] {
                nameThread(name);
                udpReceiveLoop(fd);
            });
    }
    for (int family = 0; family < 2; ++family) {
        if (const int fd = m_tcp[family]; fd >= 0)
            m_loops.emplace_back([this, fd, name = tcpNames[family]] {
                nameThread(name);
                serveTCPConnections(fd);
            });
    }
}

void MacDNSListeners::stop()
{
    {
        std::lock_guard lock(m_stopMutex);
        if (m_stopped)
            return;
        m_stopped = true;
        m_stopping = true;
    }
    m_stopSignal.notify_all();
    // Shutting a socket down wakes the thread blocked in its receive or accept.
    for (const int fd : {m_udp[0], m_udp[1], m_tcp[0], m_tcp[1]})
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    for (auto& loop : m_loops)
        loop.join();
    m_loops.clear();
    {
        std::lock_guard lock(m_openMutex);
        for (const auto& [fd, connection] : m_open)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto* pool : {&m_connectionWorkers, &m_tcpAnswers, &m_udpAnswers})
        if (*pool)
            (*pool)->stop();
    for (int* fd : {&m_udp[0], &m_udp[1], &m_tcp[0], &m_tcp[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void MacDNSListeners::udpReceiveLoop(int fd)
{
    // One set of buffers per thread, reused and never cleared; a datagram
    // that goes to a worker is copied once, into the work that answers it.
    const auto batch = std::make_unique<UDPBatch>();
    while (!m_stopping.load(std::memory_order_relaxed)) {
        const int received = batch->receive(fd);
        for (int i = 0; i < received; ++i) {
            const ByteView query = batch->datagram(i);
            if (query.empty())
                continue;
            if (auto reply = takeDatagram(fd, query, batch->sender(i), batch->senderSize(i)))
                batch->addReply(i, std::move(*reply));
        }
        batch->sendReplies(fd);
    }
}

std::optional<Bytes> MacDNSListeners::takeDatagram(int fd, ByteView query, const sockaddr_storage& sender,
                                                   socklen_t senderSize)
{
    if (!admit(m_inFlight, dnsServer::udpInFlightLimit)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    ImmediateAnswer::Finish finish;
    if (m_config.answerAtOnce) {
        ImmediateAnswer answer;
        try {
            answer = m_config.answerAtOnce(query);
        } catch (...) {
            answer = {};
        }
        if (!answer.deferred) {
            std::optional<Bytes> out;
            if (answer.reply)
                out = fitUDPReply(std::move(*answer.reply), query, truncationAllowed());
            // Answered: the query no longer holds a slot while its reply
            // waits for the rest of the batch to go out with it.
            release(m_inFlight);
            return out;
        }
        finish = std::move(answer.finish);
    }
    Bytes copy(query.begin(), query.end());
    const bool submitted = m_udpAnswers->trySubmit(
        [this, fd, query = std::move(copy), sender, senderSize, finish = std::move(finish)] {
            answerDatagram(fd, query, sender, senderSize, finish);
        });
    if (!submitted) {
        release(m_inFlight);
        m_dropped.fetch_add(1, std::memory_order_relaxed);
    }
    return std::nullopt;
}

void MacDNSListeners::answerDatagram(int fd, const Bytes& query, const sockaddr_storage& sender, socklen_t senderSize,
                                     const ImmediateAnswer::Finish& finish)
{
    std::optional<Bytes> reply;
    try {
        reply = finish ? finish(query) : m_config.handleQuery(query);
    } catch (...) {
        reply.reset();
    }
    std::optional<Bytes> out;
    if (reply)
        out = fitUDPReply(std::move(*reply), query, truncationAllowed());
    // The slot goes back before the reply does: a client keeping 32 queries
    // outstanding sends its next one as soon as this reply arrives, and must
    // not find the slot of the query just answered still taken.
    release(m_inFlight);
    // A reply that cannot be sent is lost like any datagram.
    if (out)
        ::sendto(fd, out->data(), out->size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sender), senderSize);
}

bool MacDNSListeners::truncationAllowed() const
{
    return m_tcpListening && m_tcpConnections.load(std::memory_order_relaxed) < dnsServer::tcpConnectionLimit;
}

void MacDNSListeners::serveTCPConnections(int listener)
{
    while (!m_stopping.load()) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            // Out of descriptors or a similar passing trouble: try again soon.
            std::unique_lock lock(m_stopMutex);
            m_stopSignal.wait_for(lock, dnsServer::acceptRetryPause, [this] { return m_stopping.load(); });
            continue;
        }
        setSocketTimeouts(fd, dnsServer::tcpSocketTimeout);
        if (m_stopping.load() || !admitConnection(fd)) {
            ::close(fd);
            continue;
        }
        const SteadyTime deadline = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(m_config.tcpConnectionTimeout);
        if (!m_connectionWorkers->trySubmit([this, fd, deadline] { serveTCPConnection(fd, deadline); }))
            closeConnection(fd);
    }
}

void MacDNSListeners::serveTCPConnection(int fd, SteadyTime connectionDeadline)
{
    const auto messageTimeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(m_config.tcpMessageTimeout);
    for (int served = 0; served < dnsServer::messagesPerConnection; ++served) {
        const SteadyTime deadline = std::min(std::chrono::steady_clock::now() + messageTimeout, connectionDeadline);
        auto query = readTCPMessage(fd, deadline);
        if (!query || !markBusy(fd, true))
            break;
        // The answer comes from a worker of its own; a late one is dropped.
        auto box = std::make_shared<std::promise<std::optional<Bytes>>>();
        auto answer = box->get_future();
        const bool submitted = m_tcpAnswers->trySubmit(
            [this, box, query = std::move(*query)] { box->set_value(answerStream(query)); });
        if (!submitted || answer.wait_for(dnsServer::answerWait) != std::future_status::ready)
            break;
        const auto reply = answer.get();
        if (!reply || !writeTCPMessage(fd, *reply) || !markBusy(fd, false))
            break;
    }
    // Closing a socket that still holds unread queries resets the connection,
    // and the client's stack then throws away replies it has not read yet:
    // say goodbye first and read what is left for a moment.
    ::shutdown(fd, SHUT_WR);
    discardInput(fd, std::chrono::steady_clock::now() + lingerAfterLastReply);
    closeConnection(fd);
}

std::optional<Bytes> MacDNSListeners::answerStream(const Bytes& query)
{
    try {
        return handleStreamQuery(query, m_config.handleQuery, m_config.streamFallbackQuery);
    } catch (...) {
        return std::nullopt;
    }
}

bool MacDNSListeners::admitConnection(int fd)
{
    const SteadyTime now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_openMutex);
    if (admit(m_tcpConnections, dnsServer::tcpConnectionLimit)) {
        m_open[fd] = {.idleSince = now};
        return true;
    }
    auto idlest = m_open.end();
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        const OpenConnection& candidate = it->second;
        if (!candidate.busy && !candidate.evicted && (idlest == m_open.end() || candidate.idleSince < idlest->second.idleSince))
            idlest = it;
    }
    if (idlest == m_open.end())
        return false;
    // Its worker wakes from its read and closes it; the slot passes to the
    // newcomer at once, so the count stays.
    idlest->second.evicted = true;
    ::shutdown(idlest->first, SHUT_RDWR);
    m_open[fd] = {.idleSince = now};
    return true;
}

bool MacDNSListeners::markBusy(int fd, bool busy)
{
    std::lock_guard lock(m_openMutex);
    const auto it = m_open.find(fd);
    if (it == m_open.end() || it->second.evicted)
        return false;
    it->second.busy = busy;
    if (!busy)
        it->second.idleSince = std::chrono::steady_clock::now();
    return true;
}

void MacDNSListeners::closeConnection(int fd)
{
    std::lock_guard lock(m_openMutex);
    const auto it = m_open.find(fd);
    const bool heldASlot = it != m_open.end() && !it->second.evicted;
    if (it != m_open.end())
        m_open.erase(it);
    ::close(fd);
    if (heldASlot)
        release(m_tcpConnections);
}

} // namespace gorvan
