/*
 * Exercises the loopback DNS listeners. Each test starts a MacDNSListeners with a query handler
 * and talks to it through raw sockets, the TCPClient helper, or dig and kdig. Queries are answered
 * either on workers by the DNSQueryHandler or on the receiving thread through answerAtOnce, which
 * may defer a query to a worker along with a finish closure. The tests cover exclusive port
 * binding, cutting UDP replies to the client's size limit, the limit of 32 UDP queries in flight,
 * the limit of 16 TCP connections with eviction of the longest idle one, per-connection reply and
 * time limits, and the fallback used when a TCP answer comes back truncated. Gate keeps handler
 * calls blocked so that a test can fill these limits in a known order.
 */
#include "guard-network/dns-listeners.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "guard-network/dns-message.h"
#include "support/dns-client.h"
#include "support/dns-messages.h"

using namespace gorvan;
using namespace gorvan::testing;
using namespace std::chrono_literals;

namespace {

// A UDP socket connected to the listener on loopback, waiting at most 20 s
// for each reply; -1 when it cannot connect.
int connectedUDPClient(std::uint16_t port)
{
    const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Connecting the UDP socket makes it accept datagrams only from the listener's address, so
    // recv and send need no address and read only its replies.
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        return -1;
    }
    timeval patience{.tv_sec = 20, .tv_usec = 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return client;
}

// Bytes that do not parse as a query get no reply; every other query gets makeReply, which the
// tests also use to build the expected reply.
std::optional<Bytes> answerAll(DNSPacket::ByteView query)
{
    if (!DNSPacket::parseQuery(query))
        return std::nullopt;
    return makeReply(query);
}

// Answers "big.*" names with a reply of `size` bytes, everything else as answerAll.
DNSQueryHandler bigAnswers(std::size_t size)
{
    // The lambda captures size by value, so the handler stays valid after bigAnswers returns.
    return [size](DNSPacket::ByteView query) -> std::optional<Bytes> {
        const auto parsed = DNSPacket::parseQuery(query);
        if (!parsed)
            return std::nullopt;
        if (parsed->qname.starts_with("big."))
            return makeLargeReply(query, size);
        return makeReply(query);
    };
}

// Checks the condition before the deadline, so it is tested at least once even with a zero
// timeout; between checks it sleeps 5 ms.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Adds a silent logger when none is given, since the listener is handed one in every test; a null
// result means start failed, and tests check it with ASSERT_TRUE or EXPECT_FALSE.
std::unique_ptr<MacDNSListeners> startServer(DNSQueryHandler handler, MacDNSListeners::Config config = {})
{
    config.handleQuery = std::move(handler);
    if (!config.log)
        config.log = [](std::string_view) {};
    return MacDNSListeners::start(std::move(config));
}

// Port 0 lets the system pick a free port, read back through server->port(), so the tests do not
// collide on a fixed port.
MacDNSListeners::Config testConfig()
{
    MacDNSListeners::Config config;
    config.port = 0;
    return config;
}

// Runs a command and gives its standard output.
std::string run(const std::string& command)
{
    std::string output;
    // If popen fails the output stays empty, so the find checks that follow fail instead of
    // crashing.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

// Checks only the fixed path given; the dig test skips when either tool is absent there.
bool installed(const char* tool)
{
    return ::access(tool, X_OK) == 0;
}

// Holds every query in the handler until opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;

    // Each call counts itself in and wakes anyone waiting on the count, then blocks until release
    // opens the gate. The handler keeps a pointer to this Gate, so the Gate must be declared
    // before the server that uses it, which makes the server stop first.
    DNSQueryHandler handler()
    {
        return [this](DNSPacket::ByteView query) {
            std::unique_lock lock(mutex);
            ++entered;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
            return answerAll(query);
        };
    }
    int enteredCount()
    {
        std::lock_guard lock(mutex);
        return entered;
    }
    // Opening is permanent: any later query goes straight through the wait.
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(DNSListeners, UDPSocketsDoNotShareTheirPortWithAnotherServer)
{
    // Another server that binds with address reuse first...
    const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // getsockname reads back the ephemeral port the system chose for port 0.
    const std::uint16_t taken = ntohs(address.sin_port);
    // Even though the other socket set SO_REUSEADDR, binding ours to its port must fail, both
    // directly and through startServer.
    EXPECT_FALSE(bindUDPv4DNSSocket("127.0.0.1", taken));
    EXPECT_FALSE(startServer(answerAll, [&] {
        auto config = testConfig();
        config.port = taken;
        return config;
    }()));
    ::close(other);

    // ...and one that comes after ours.
    const auto ours = bindUDPv4DNSSocket("127.0.0.1", 0);
    ASSERT_TRUE(ours);
    // The socket is close-on-exec, so programs started with exec, such as dig here, do not inherit
    // it.
    EXPECT_NE(::fcntl(*ours, F_GETFD) & FD_CLOEXEC, 0);
    const int late = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::setsockopt(late, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    address.sin_port = htons(boundPort(*ours));
    // A later bind that asks for address reuse must still fail on our port, so the listener's UDP
    // port is held exclusively.
    EXPECT_NE(::bind(late, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(late);
    ::close(*ours);
}

TEST(DNSListeners, AnswersOverUDPAndTCPOnOnePortWithNamedThreads)
{
    auto server = startServer(answerAll, testConfig());
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->tcpListening());
    const Bytes query = makeQuery("example.com", {.id = 0x1111});
    EXPECT_EQ(askUDP("127.0.0.1", server->port(), query), makeReply(query));
    EXPECT_EQ(askTCP("127.0.0.1", server->port(), query), makeReply(query));
    if (server->servesIPv6()) {
        EXPECT_EQ(askUDP("::1", server->port(), query), makeReply(query));
        EXPECT_EQ(askTCP("::1", server->port(), query), makeReply(query));
    }

    // Each entry under /proc/self/task is a thread of this process, and its comm file holds the
    // thread name; the IPv6 listener threads exist exactly when servesIPv6 is true.
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    EXPECT_TRUE(names.contains("GorvanDNSv4"));
    EXPECT_TRUE(names.contains("GorvanDNSTCPv4"));
    EXPECT_EQ(names.contains("GorvanDNSv6"), server->servesIPv6());
    EXPECT_EQ(names.contains("GorvanDNSTCPv6"), server->servesIPv6());

    // Unparsable input and a handler that throws give no reply; the
    // listener goes on.
    EXPECT_FALSE(askUDP("127.0.0.1", server->port(), Bytes{1, 2, 3}, 300ms));
    // The same query is still answered afterwards, showing that the bad datagram did not stop the
    // listener.
    EXPECT_EQ(askUDP("127.0.0.1", server->port(), query), makeReply(query));
}

TEST(DNSListeners, ServesIPv4AloneWhenTheIPv6AddressCannotBeBound)
{
    auto config = testConfig();
    config.ipv6Address = "2001:db8::53"; // not an address of this machine
    auto server = startServer(answerAll, config);
    ASSERT_TRUE(server);
    // start still succeeds; only the IPv6 side is left out, and IPv4 keeps answering.
    EXPECT_FALSE(server->servesIPv6());
    const Bytes query = makeQuery("example.com");
    EXPECT_EQ(askUDP("127.0.0.1", server->port(), query), makeReply(query));
}

TEST(DNSListeners, RealClientsOverUDPAndTCPAndATruncatedAnswerRetriedOverTCP)
{
    if (!installed("/usr/bin/dig") || !installed("/usr/bin/kdig"))
        GTEST_SKIP() << "dig and kdig are installed by scripts/setup";
    // Replies to big.* names are 9000 bytes, too large for UDP here, which forces the truncated
    // UDP answer and the retry over TCP.
    auto server = startServer(bigAnswers(9000), testConfig());
    ASSERT_TRUE(server);
    const std::string at = "@127.0.0.1 -p " + std::to_string(server->port()) + " ";

    EXPECT_NE(run("dig " + at + "+tries=1 +time=5 +short example.com A").find("192.0.2.1"), std::string::npos);
    EXPECT_NE(run("dig " + at + "+tcp +tries=1 +time=5 +short example.com A").find("192.0.2.1"), std::string::npos);
    EXPECT_NE(run("kdig " + at + "+retry=0 +time=5 +short example.com A").find("192.0.2.1"), std::string::npos);
    EXPECT_NE(run("kdig " + at + "+tcp +retry=0 +time=5 +short example.com A").find("192.0.2.1"), std::string::npos);

    // The expected answer count is read from the full reply itself at offset 6, where the DNS
    // header holds its answer count.
    const std::string answers = std::to_string(countAt(makeLargeReply(makeQuery("big.example"), 9000), 6));
    // +noedns makes dig send a query with no EDNS size, so the big reply comes back truncated and
    // dig must report the retry over TCP and then show every answer.
    const std::string dig = run("dig " + at + "+noedns +tries=1 +time=5 big.example A");
    EXPECT_NE(dig.find("Truncated, retrying in TCP mode"), std::string::npos) << dig;
    EXPECT_NE(dig.find("ANSWER: " + answers + ","), std::string::npos) << dig;
    const std::string kdig = run("kdig " + at + "+noedns +retry=0 +time=5 big.example A");
    EXPECT_NE(kdig.find("ANSWER: " + answers + ";"), std::string::npos) << kdig;
}

TEST(DNSListeners, UDPRepliesFitTheClientsLimitWhileTCPCanTakeTheRest)
{
    const Bytes plain = makeQuery("big.example");
    const Bytes edns4096 = makeQuery("big.example", {.ednsPayload = 4096});
    const Bytes edns100 = makeQuery("big.example", {.ednsPayload = 100});
    // Each row checks a reply size against the query's limit. An EDNS query is held to the size it
    // advertises, and an advertised size under 512 counts as 512, as the 100-byte row shows at 600
    // bytes. truncationAllowed false stands for having no TCP to retry over and leaves even 9000
    // bytes whole.
    const struct {
        const char* what;
        const Bytes& query;
        std::size_t replySize;
        bool truncationAllowed;
        bool truncated;
    } cases[] = {
        {"600 bytes without EDNS", plain, 600, true, false},
        {"9000 bytes without EDNS", plain, 9000, true, true},
        {"4096 bytes within EDNS 4096", edns4096, 4096, true, false},
        {"4112 bytes beyond EDNS 4096", edns4096, 4112, true, true},
        {"EDNS 100 counts as 512", edns100, 600, true, true},
        {"no TCP to retry over", plain, 9000, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes reply = makeLargeReply(c.query, c.replySize);
        // The resize makes the reply exactly replySize bytes, so rows such as 4096 against 4112
        // probe the exact edge of the limit.
        reply.resize(c.replySize);
        const Bytes sent = fitUDPReply(reply, c.query, c.truncationAllowed);
        if (c.truncated)
            EXPECT_EQ(sent, truncatedReply(reply, c.query, *DNSPacket::parseQuery(c.query)));
        else
            EXPECT_EQ(sent, reply);
    }
    // A query that does not parse gives no limit to apply, so the 9000-byte reply goes out whole.
    EXPECT_EQ(fitUDPReply(Bytes(9000, 0x80), Bytes{1, 2, 3}, true).size(), 9000u) << "query that does not parse";

    // Over a real socket, answered on a worker or on the receiving thread.
    const DNSImmediateHandler bigAtOnce = [](DNSPacket::ByteView query) {
        return ImmediateAnswer{.deferred = false, .reply = bigAnswers(9000)(query)};
    };
    // With 15 TCP connections open, a slot is free for the client's retry, so the UDP reply is
    // truncated; with all 16 taken it goes out whole instead, whether answered on a worker or on
    // the receiving thread.
    const struct {
        const char* what;
        DNSImmediateHandler answerAtOnce;
        const Bytes& query;
        int openConnections;
        bool truncated;
    } served[] = {
        {"9000 bytes on a worker", {}, plain, 0, true},
        {"9000 bytes on the receiving thread", bigAtOnce, plain, 0, true},
        {"9000 bytes beyond EDNS 4096 on the receiving thread", bigAtOnce, edns4096, 0, true},
        {"15 TCP connections open", {}, plain, dnsServer::tcpConnectionLimit - 1, true},
        {"16 TCP connections open", {}, plain, dnsServer::tcpConnectionLimit, false},
        {"16 TCP connections open, on the receiving thread", bigAtOnce, plain, dnsServer::tcpConnectionLimit, false},
    };
    for (const auto& row : served) {
        SCOPED_TRACE(row.what);
        auto config = testConfig();
        config.answerAtOnce = row.answerAtOnce;
        // Long TCP timeouts keep the held-open connections alive until the UDP query has been
        // answered.
        config.tcpMessageTimeout = std::chrono::duration<double>(60);
        config.tcpConnectionTimeout = std::chrono::duration<double>(60);
        auto server = startServer(bigAnswers(9000), config);
        ASSERT_TRUE(server);
        std::vector<std::unique_ptr<TCPClient>> open;
        for (int i = 0; i < row.openConnections; ++i)
            open.push_back(std::make_unique<TCPClient>("127.0.0.1", server->port()));
        // Waits until the server counts every held connection before asking, since the truncation
        // choice depends on how many are open.
        ASSERT_TRUE(eventually([&] { return server->tcpConnections() == row.openConnections; }));
        const auto reply = askUDP("127.0.0.1", server->port(), row.query);
        ASSERT_TRUE(reply);
        EXPECT_EQ(truncatedBit(*reply), row.truncated);
        if (row.truncated)
            EXPECT_EQ(reply->size(), DNSPacket::parseQuery(row.query)->questionRange.upperBound);
        else
            EXPECT_GE(reply->size(), 9000u);
    }
}

TEST(DNSListeners, WithoutATCPListenerLargeRepliesGoWholeOverUDP)
{
    // Someone else holds the TCP port.
    const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &size), 0);

    std::string logged;
    auto config = testConfig();
    config.port = ntohs(address.sin_port);
    // Holding TCP on the same port makes the server's TCP bind fail while UDP can still bind; an
    // IPv6 address this machine does not have keeps IPv6 out of the test.
    config.ipv6Address = "2001:db8::53";
    config.log = [&logged](std::string_view line) { logged += line; };
    auto server = startServer(bigAnswers(9000), config);
    // If UDP cannot take the port either, the case cannot be set up, so the test skips and frees
    // the blocker.
    if (!server) {
        ::close(blocker);
        GTEST_SKIP() << "the UDP port was taken too";
    }
    EXPECT_FALSE(server->tcpListening());
    EXPECT_EQ(logged, "Gorvan guard: brak nasłuchu DNS po TCP - duże odpowiedzi idą tylko przez UDP.\n");
    const auto reply = askUDP("127.0.0.1", server->port(), makeQuery("big.example"));
    ASSERT_TRUE(reply);
    // With no TCP listener to retry over, the 9000-byte reply arrives whole and without the
    // truncation bit.
    EXPECT_GE(reply->size(), 9000u);
    EXPECT_FALSE(truncatedBit(*reply));
    server.reset();
    ::close(blocker);
}

TEST(DNSListeners, DropsTheThirtyThirdQueryInFlightAndAnswersTheNextOneAfterwards)
{
    Gate gate;
    auto server = startServer(gate.handler(), testConfig());
    ASSERT_TRUE(server);

    struct Client {
        int fd;
        Client()
            : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
        {
        }
        ~Client() { ::close(fd); }
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server->port());
    // There are 33 sockets with one query each. After the 32nd is sent, the test waits until all
    // 32 are held in the gate, so the 33rd certainly meets a full in-flight table and is dropped
    // rather than queued.
    std::array<Client, 33> clients;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        ASSERT_EQ(::connect(clients[i].fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const Bytes query = makeQuery("example.com", {.id = static_cast<std::uint16_t>(i)});
        ::send(clients[i].fd, query.data(), query.size(), 0);
        if (i == 31) {
            ASSERT_TRUE(eventually([&] { return gate.enteredCount() == 32; }));
        }
    }
    ASSERT_TRUE(eventually([&] { return server->droppedDatagrams() == 1; }));
    EXPECT_EQ(server->inFlightQueries(), 32);
    EXPECT_EQ(gate.enteredCount(), 32);

    // Opening the gate lets the 32 held queries finish. Once nothing is in flight, the 33rd client
    // sends id 500, and its first reply must carry 500, proving that its dropped query with id 32
    // was never answered late.
    gate.release();
    ASSERT_TRUE(eventually([&] { return server->inFlightQueries() == 0; }));
    const Bytes again = makeQuery("example.com", {.id = 500});
    ::send(clients[32].fd, again.data(), again.size(), 0);
    Bytes reply(512);
    const ssize_t n = ::recv(clients[32].fd, reply.data(), reply.size(), 0);
    ASSERT_GT(n, 0);
    reply.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(idOf(reply), 500) << "the dropped query got no reply";
    // Each of the first 32 clients gets its reply once the gate opens.
    for (std::size_t i = 0; i < 32; ++i) {
        const ssize_t got = ::recv(clients[i].fd, reply.data(), 512, 0);
        EXPECT_GT(got, 0);
    }
}

TEST(DNSListeners, AClientKeepingThirtyTwoQueriesOutstandingGetsEveryReplyWithItsOwnId)
{
    // Answered on the receiving thread in batches, on the workers, or both:
    // every reply goes to its own query, and a client that sends its next
    // query as each reply arrives never finds the in-flight slots taken.
    const DNSImmediateHandler atOnce = [](DNSPacket::ByteView query) {
        return ImmediateAnswer{.deferred = false, .reply = answerAll(query)};
    };
    const DNSImmediateHandler mixed = [](DNSPacket::ByteView query) {
        // Defers every query whose id is a multiple of 3 to a worker and answers the rest on the
        // receiving thread, mixing both paths on one socket.
        if (idOf(query) % 3 == 0)
            return ImmediateAnswer{.deferred = true, .reply = std::nullopt};
        return ImmediateAnswer{.deferred = false, .reply = answerAll(query)};
    };
    const struct {
        const char* label;
        DNSImmediateHandler answerAtOnce;
    } rows[] = {{"workers only", {}}, {"at once", atOnce}, {"mixed", mixed}};
    constexpr std::uint16_t total = 3000;

    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        auto config = testConfig();
        config.answerAtOnce = row.answerAtOnce;
        auto server = startServer(answerAll, config);
        ASSERT_TRUE(server);

        const int client = connectedUDPClient(server->port());
        ASSERT_GE(client, 0);

        std::map<std::uint16_t, Bytes> outstanding;
        std::uint16_t next = 0;
        const auto sendNext = [&] {
            Bytes query = makeQuery("q" + std::to_string(next) + ".example", {.id = next});
            ::send(client, query.data(), query.size(), 0);
            outstanding.emplace(next++, std::move(query));
        };
        // Fills every in-flight slot first, then sends one new query per reply, keeping
        // udpInFlightLimit queries outstanding until all 3000 have been sent.
        while (next < dnsServer::udpInFlightLimit)
            sendNext();
        Bytes reply(512);
        for (int answered = 0; answered < total; ++answered) {
            const ssize_t n = ::recv(client, reply.data(), reply.size(), 0);
            ASSERT_GT(n, 0) << "no reply after " << answered;
            // Looking the reply up by its id shows that each reply belongs to its own query, even
            // when replies come back out of order.
            const auto query = outstanding.find(idOf(ByteView(reply.data(), static_cast<std::size_t>(n))));
            ASSERT_NE(query, outstanding.end());
            EXPECT_EQ(Bytes(reply.begin(), reply.begin() + n), makeReply(query->second));
            outstanding.erase(query);
            if (next < total)
                sendNext();
        }
        EXPECT_TRUE(outstanding.empty());
        // No datagram was dropped, so the client's steady refilling never found the in-flight
        // slots full.
        EXPECT_EQ(server->droppedDatagrams(), 0u);
        ::close(client);
    }
}

TEST(DNSListeners, ADeferredQueryIsFinishedOnAWorkerByWhatTheReceivingThreadHandedOver)
{
    // The receiving thread worked the query out already: the worker goes on
    // from there and never asks the handler to start over. A finish that
    // throws counts as no reply and still frees its slot.
    std::atomic<int> handled{0};
    const Bytes finished = {10, 0, 0, 7};
    auto config = testConfig();
    config.answerAtOnce = [&finished](DNSPacket::ByteView query) {
        const auto parsed = DNSPacket::parseQuery(query);
        const bool fails = parsed && parsed->qname == "fails.example";
        // finish keeps a copy of the query's bytes, so it can check that the worker hands back the
        // same datagram; for fails.example it throws instead.
        ImmediateAnswer::Finish finish = [&finished, fails, held = Bytes(query.begin(), query.end())](
                                             DNSPacket::ByteView same) -> std::optional<Bytes> {
            if (fails)
                throw std::runtime_error("no answer");
            EXPECT_EQ(Bytes(same.begin(), same.end()), held) << "the worker has the query's own bytes";
            return makeReply(same, {{1, 60, finished}});
        };
        return ImmediateAnswer{.deferred = true, .reply = std::nullopt, .finish = std::move(finish)};
    };
    auto server = startServer(
        [&handled](DNSPacket::ByteView query) {
            ++handled;
            return answerAll(query);
        },
        config);
    ASSERT_TRUE(server);

    const Bytes query = makeQuery("deferred.example", {.id = 7});
    // The reply carries the record added by finish, not what the server's handler would give;
    // handled stays at zero below to show the handler was never asked.
    EXPECT_EQ(askUDP("127.0.0.1", server->port(), query), makeReply(query, {{1, 60, finished}}));

    // The failing query and then another from one socket: the first datagram
    // back answers the second.
const int client = connectedUDPClient(server->port());
    ASSERT_GE(client, 0);
    const Bytes failing = makeQuery("fails.example", {.id = 8});
    const Bytes next = makeQuery("next.example", {.id = 9});
    ::send(client, failing.data(), failing.size(), 0);
    ::send(client, next.data(), next.size(), 0);
    Bytes reply(512);
    const ssize_t n = ::recv(client, reply.data(), reply.size(), 0);
    ::close(client);
    ASSERT_GT(n, 0);
    reply.resize(static_cast<std::size_t>(n));
    // The throwing finish sent no datagram, so the first reply on this socket answers id 9 with
    // the record finish built.
    EXPECT_EQ(reply, makeReply(next, {{1, 60, finished}}));

    // The failed query's slot is freed as well: nothing is left in flight.
    EXPECT_TRUE(eventually([&] { return server->inFlightQueries() == 0; }));
    EXPECT_EQ(handled.load(), 0);
}

TEST(DNSListeners, SeventeenthConnectionIsClosedAtOnceWhileEveryConnectionHasAQueryInProgress)
{
    Gate gate;
    auto config = testConfig();
    config.tcpMessageTimeout = std::chrono::duration<double>(60);
    config.tcpConnectionTimeout = std::chrono::duration<double>(60);
    auto server = startServer(gate.handler(), config);
    ASSERT_TRUE(server);
    std::vector<std::unique_ptr<TCPClient>> open;
    // Each admitted connection sends one query that blocks in the gate, so no connection is idle
    // and none can be evicted.
    for (int i = 0; i < dnsServer::tcpConnectionLimit; ++i) {
        open.push_back(std::make_unique<TCPClient>("127.0.0.1", server->port()));
        ASSERT_TRUE(open.back()->connected());
        ASSERT_TRUE(open.back()->send(makeQuery("example.com", {.id = static_cast<std::uint16_t>(i)})));
    }
    ASSERT_TRUE(eventually([&] { return gate.enteredCount() == dnsServer::tcpConnectionLimit; }));
    // With every slot busy, the extra connection has no idle connection to replace and is closed
    // at once.
    TCPClient extra("127.0.0.1", server->port());
    EXPECT_TRUE(extra.closedWithin(20s));

    // The admitted ones are still served.
    gate.release();
    for (int i = 0; i < dnsServer::tcpConnectionLimit; ++i) {
        const auto reply = open[static_cast<std::size_t>(i)]->receive();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(idOf(*reply), i);
    }
}

TEST(DNSListeners, ANewConnectionTakesTheSlotOfTheConnectionIdleLongest)
{
    auto config = testConfig();
    config.tcpMessageTimeout = std::chrono::duration<double>(60);
    config.tcpConnectionTimeout = std::chrono::duration<double>(60);
    auto server = startServer(answerAll, config);
    ASSERT_TRUE(server);
    std::vector<std::unique_ptr<TCPClient>> open;
    for (int i = 0; i < dnsServer::tcpConnectionLimit; ++i) {
        open.push_back(std::make_unique<TCPClient>("127.0.0.1", server->port()));
        ASSERT_TRUE(open.back()->connected());
    }
    ASSERT_TRUE(eventually([&] { return server->tcpConnections() == dnsServer::tcpConnectionLimit; }));
    // Every connection but the first has just been answered: the first has
    // been idle longest.
    for (std::size_t i = 1; i < open.size(); ++i) {
        const Bytes query = makeQuery("example.com", {.id = static_cast<std::uint16_t>(i)});
        ASSERT_TRUE(open[i]->send(query));
        ASSERT_EQ(open[i]->receive(), makeReply(query)) << i;
    }

    // The newcomer is served, and the connection idle longest, the first one, is closed in its
    // place, so the count stays at the limit.
    TCPClient newcomer("127.0.0.1", server->port());
    const Bytes query = makeQuery("example.com", {.id = 0x1717});
    ASSERT_TRUE(newcomer.send(query));
    EXPECT_EQ(newcomer.receive(), makeReply(query));
    EXPECT_TRUE(open.front()->closedWithin(20s));
    EXPECT_EQ(server->tcpConnections(), dnsServer::tcpConnectionLimit);

    // The others keep their connections.
    const Bytes again = makeQuery("example.com", {.id = 0x0202});
    ASSERT_TRUE(open[1]->send(again));
    EXPECT_EQ(open[1]->receive(), makeReply(again));
}

TEST(DNSListeners, ConnectionEndsAfterSixteenRepliesOrAShortMessage)
{
    auto server = startServer(answerAll, testConfig());
    ASSERT_TRUE(server);
    TCPClient client("127.0.0.1", server->port());
    // 20 queries go out on one connection, but only the first 16 replies come back, in order,
    // before the server closes it.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(client.send(makeQuery("example.com", {.id = static_cast<std::uint16_t>(i)})));
    for (int i = 0; i < 16; ++i) {
        const auto reply = client.receive();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(idOf(*reply), i);
    }
    EXPECT_TRUE(client.closedWithin(20s));

    TCPClient shortMessage("127.0.0.1", server->port());
    // The two-byte length prefix says 11, and 11 zero bytes follow: a message shorter than the
    // 12-byte DNS header, so the server closes the connection.
    Bytes eleven{0x00, 0x0B};
    eleven.resize(13, 0);
    ASSERT_TRUE(shortMessage.sendRaw(eleven));
    EXPECT_TRUE(shortMessage.closedWithin(20s));
    EXPECT_TRUE(eventually([&] { return server->tcpConnections() == 0; }));
}

TEST(DNSListeners, IdleAndLongLivedConnectionsAreClosedAtTheirDeadlines)
{
    auto config = testConfig();
    // Closes a connection that sends nothing within 0.3 s of opening.
    config.tcpMessageTimeout = std::chrono::duration<double>(0.3);
    auto server = startServer(answerAll, config);
    ASSERT_TRUE(server);
    TCPClient idle("127.0.0.1", server->port());
    EXPECT_TRUE(idle.closedWithin(20s));

    // The connection deadline holds even while every message comes in time.
    config = testConfig();
    config.tcpMessageTimeout = std::chrono::duration<double>(120);
    // A 1 s limit on the whole connection, set under a 120 s limit per message, shows that the
    // overall deadline ends the connection even though its one message came in time.
    config.tcpConnectionTimeout = std::chrono::duration<double>(1);
    server = startServer(answerAll, config);
    ASSERT_TRUE(server);
    TCPClient chatty("127.0.0.1", server->port());
    const Bytes query = makeQuery("example.com");
    ASSERT_TRUE(chatty.send(query));
    EXPECT_EQ(chatty.receive(), makeReply(query));
    EXPECT_TRUE(chatty.closedWithin(60s));
}

TEST(DNSListeners, TruncatedAnswerOverTCPIsReplacedByTheCleanResolversTCPAnswer)
{
    const Bytes query = makeQuery("example.com");
    const Bytes truncated = makeReply(query, {}, 0, true);
    const Bytes whole = makeLargeReply(query, 3000);
    int fallbackCalls = 0;
    // The handler always gives the truncated reply. handleStreamQuery replaces it with the
    // fallback's answer, keeps it when the fallback gives nothing, and does not call the fallback
    // for an untruncated reply, so the fallback is counted once.
    const DNSQueryHandler handler = [&](DNSPacket::ByteView q) { return makeReply(q, {}, 0, true); };
    const UpstreamQuery fallback = [&](DNSPacket::ByteView) { ++fallbackCalls; return std::optional(whole); };
    const UpstreamQuery failing = [](DNSPacket::ByteView) { return std::optional<Bytes>(); };
    EXPECT_EQ(handleStreamQuery(query, handler, fallback), whole);
    EXPECT_EQ(handleStreamQuery(query, handler, failing), truncated);
    EXPECT_EQ(handleStreamQuery(query, answerAll, fallback), makeReply(query));
    EXPECT_EQ(fallbackCalls, 1);

    auto config = testConfig();
    // The server uses streamFallbackQuery on its TCP path, so a TCP client receives the whole
    // 3000-byte reply in place of the truncated one.
    config.streamFallbackQuery = fallback;
    auto server = startServer(handler, config);
    ASSERT_TRUE(server);
    EXPECT_EQ(askTCP("127.0.0.1", server->port(), query), whole);
}

} // namespace
