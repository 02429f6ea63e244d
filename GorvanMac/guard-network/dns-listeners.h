#pragma once

// The guard's DNS server on the loopback addresses, over UDP and TCP: the
// sockets, the receive and accept loops on named threads of their own, the
// bounds on work in flight, TCP framing and fitting UDP replies to what the
// client accepts. What to answer is the handler's business; the server only
// carries messages to it and back.
//
// Nothing here queues without bound: a datagram that finds 32 queries in
// flight is dropped at once. A connection that finds 16 open takes the slot
// of the one idle longest, which is closed, as established DNS servers shed
// idle connections under pressure: otherwise any local program could hold
// every slot by keeping 16 idle connections open. Only when every connection
// has a query in progress is the newcomer closed at once.
//
// Speed: handing each datagram to another thread cost more than answering
// it (waking a sleeping worker is a system call and a context switch, per
// query). So each UDP socket's one receiving thread takes datagrams in
// batches, answers on the spot every query that waits on nothing (a blocked
// name, a cached answer) and sends those replies in a batch too; only a
// query that must wait on an upstream server goes to a worker. More threads
// receiving on one socket were slower: each would sleep and be woken for
// small batches instead of finding a full one waiting.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/socket.h>

#include "filtering/dns-packet.h"
#include "guard-network/dns-stream.h"
#include "guard-network/upstream.h"
#include "guard-network/worker-pool.h"

namespace gorvan {

// Answers one query message (a UDP payload, or a TCP message without its
// length prefix); absent: no reply (UDP) or the connection ends (TCP). Called
// on an answering worker, many at once. An exception counts as no reply.
using DNSQueryHandler = std::function<std::optional<DNSPacket::Bytes>(DNSPacket::ByteView query)>;

// What a handler makes of a UDP query on the thread that received it, where
// it must not wait on another server: the reply (absent: no reply) when it
// has one at once, or `deferred` when the answer must wait on an upstream.
// A deferred query goes to a worker: to `finish` when the handler gave one,
// else to the DNSQueryHandler, which starts over. `finish` carries what the
// handler worked out already (the parsed question, the verdict), so that the
// worker neither parses nor judges the query a second time. A deferred query
// must have left no trace (no event, no counter): what it leaves is finish's.
struct ImmediateAnswer {
    using Finish = std::function<std::optional<DNSPacket::Bytes>(DNSPacket::ByteView query)>;
    bool deferred = false;
    std::optional<DNSPacket::Bytes> reply;
    // Called on a worker with the query's own bytes; an exception counts as
    // no reply.
    Finish finish;
};
using DNSImmediateHandler = std::function<ImmediateAnswer(DNSPacket::ByteView query)>;

namespace dnsServer {

inline constexpr int udpInFlightLimit = 32;
inline constexpr int tcpConnectionLimit = 16;
inline constexpr int messagesPerConnection = 16;
inline constexpr int tcpListenBacklog = 32;
inline constexpr std::size_t udpReplyLimitWithoutEDNS = 8900;
inline constexpr std::chrono::milliseconds acceptRetryPause{100};
inline constexpr std::chrono::seconds tcpSocketTimeout{5};
inline constexpr std::chrono::seconds answerWait{10};
// Datagrams taken by one receive call, each into a buffer of 65535 bytes
// (touched only as far as datagrams reach): a client that keeps 32 queries
// outstanding is served a whole window per call.
inline constexpr int udpReceiveBatch = 32;

} // namespace dnsServer

// Sockets bound to address:port, close-on-exec, absent on any failure. The UDP
// sockets are bound without address reuse: on Linux it would let another DNS
// server bind the same address and port and take part of the queries. The TCP
// listeners reuse addresses (a restart must not wait for old connections to
// time out), which Linux never lets two listening sockets share.
std::optional<int> bindUDPv4DNSSocket(const std::string& address, std::uint16_t port);
std::optional<int> bindUDPv6DNSSocket(const std::string& address, std::uint16_t port);
std::optional<int> bindTCPv4DNSListener(const std::string& address, std::uint16_t port);
std::optional<int> bindTCPv6DNSListener(const std::string& address, std::uint16_t port);
// The port a socket is bound to (0 when it cannot be read).
std::uint16_t boundPort(int fd);

// The UDP reply for a query: unchanged while it fits the client's limit (the
// EDNS payload size, or 8900 bytes without one) or when the client could not
// ask again over TCP (`truncationAllowed` false); otherwise the truncated
// header-and-question reply. A query that does not parse gets it unchanged.
DNSPacket::Bytes fitUDPReply(DNSPacket::Bytes reply, DNSPacket::ByteView query, bool truncationAllowed);

// A query that came over TCP: the handler's reply, except that a truncated one
// is replaced by the clean resolver's answer over TCP when there is one.
std::optional<DNSPacket::Bytes> handleStreamQuery(DNSPacket::ByteView query, const DNSQueryHandler& handleQuery,
                                                  const UpstreamQuery& streamFallbackQuery);

// One running server: UDP on IPv4 (required) and, when they can be bound, UDP
// on IPv6 and TCP on both. Threads "GorvanDNSv4", "GorvanDNSv6",
// "GorvanDNSTCPv4" and "GorvanDNSTCPv6"; answering that waits on upstream
// servers and TCP connections run on worker pools of their own, so neither
// starves the other.
class MacDNSListeners {
public:
    struct Config {
        std::string ipv4Address = "127.0.0.1";
        std::string ipv6Address = "::1";
        // 53 for the product. 0 in tests: the first socket picks a free port
        // and the others use the same one.
        std::uint16_t port = 53;
        DNSQueryHandler handleQuery;
        // Answers UDP queries that wait on nothing on the receiving thread.
        // Without it every UDP query goes to a worker.
        DNSImmediateHandler answerAtOnce;
        // The clean resolver over TCP, for truncated answers to TCP queries.
        UpstreamQuery streamFallbackQuery;
        std::chrono::duration<double> tcpMessageTimeout{5.0};
        std::chrono::duration<double> tcpConnectionTimeout{30.0};
        // Receives the guard's log lines (default: standard error).
        std::function<void(std::string_view line)> log;
    };

    // Binds and starts serving. Absent when UDP on the IPv4 address cannot be
    // bound (the port is taken, or not ours to take); nothing then runs.
    static std::unique_ptr<MacDNSListeners> start(Config config);

    ~MacDNSListeners();
    MacDNSListeners(const MacDNSListeners&) = delete;
    MacDNSListeners& operator=(const MacDNSListeners&) = delete;

    // Stops receiving and accepting, ends open connections, lets the queries
    // in hand finish and joins every thread. The product never stops its
    // server (the process exits); tests do.
    void stop();

    std::uint16_t port() const { return m_port; }
    bool servesIPv6() const { return m_udp[1] >= 0; }
    bool tcpListening() const { return m_tcpListening; }
    int inFlightQueries() const { return m_inFlight.load(); }
    int tcpConnections() const { return m_tcpConnections.load(); }
    // Datagrams dropped because 32 queries were in flight.
    std::uint64_t droppedDatagrams() const { return m_dropped.load(); }

private:
    explicit MacDNSListeners(Config config);
    bool bindSockets();
    void startThreads();

    void udpReceiveLoop(int fd);
    // Answers one received datagram (or hands it to a worker); gives the
    // reply to send at once, if any.
    std::optional<DNSPacket::Bytes> takeDatagram(int fd, DNSPacket::ByteView query, const sockaddr_storage& sender,
                                                 socklen_t senderSize);
    void answerDatagram(int fd, const DNSPacket::Bytes& query, const sockaddr_storage& sender, socklen_t senderSize,
                        const ImmediateAnswer::Finish& finish);
    void serveTCPConnections(int listener);
    void serveTCPConnection(int fd, SteadyTime connectionDeadline);
    // Takes a slot for a new connection, if need be the slot of the one idle
    // longest (which is shut down); false when every connection is busy.
    bool admitConnection(int fd);
    // Marks a connection busy with a query, or idle from now on; false when
    // the connection has lost its slot to a newcomer.
    bool markBusy(int fd, bool busy);
    std::optional<DNSPacket::Bytes> answerStream(const DNSPacket::Bytes& query);
    bool truncationAllowed() const;
    void closeConnection(int fd);

    Config m_config;
    std::uint16_t m_port = 0;
    int m_udp[2] = {-1, -1}; // IPv4, IPv6
    int m_tcp[2] = {-1, -1};
    bool m_tcpListening = false;

    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_tcpConnections{0};
    std::atomic<std::uint64_t> m_dropped{0};

    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    bool m_stopped = false;

    // Open TCP connections, so that a stop can end them and a newcomer can
    // take the slot of the one idle longest. A connection that gave up its
    // slot stays here until its worker closes it, but holds no slot.
    struct OpenConnection {
        SteadyTime idleSince;
        bool busy = false;
        bool evicted = false;
    };
    std::mutex m_openMutex;
    std::unordered_map<int, OpenConnection> m_open;

    // Made once the sockets are bound: a failed start spawns no thread.
    std::optional<WorkerPool> m_udpAnswers;
    std::optional<WorkerPool> m_tcpAnswers;
    std::optional<WorkerPool> m_connectionWorkers;
    std::vector<std::thread> m_loops;
};

} // namespace gorvan
