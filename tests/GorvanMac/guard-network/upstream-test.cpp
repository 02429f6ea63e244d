/*
 * Tests the DNS forwarding functions against FakeResolver servers on loopback. towards builds
 * UpstreamSettings aimed at one fake resolver, with ::1 on the same port as the IPv6 fallback. The
 * UDP cases check that forwardCleanDNS sends a fresh query id yet returns the client's, skips
 * datagrams that do not match, falls back to IPv6, and that forwardLocalDNS asks at most two local
 * resolvers. The TCP cases check that forwardCleanDNSOverTCP sends the query unchanged, rejects
 * mismatched or short replies, and stops at the deadline for the whole exchange.
 */
#include "guard-network/upstream.h"

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "guard-network/dns-message.h"
#include "support/dns-messages.h"
#include "support/fake-resolver.h"

using namespace gorvan;
using namespace gorvan::testing;
using namespace std::chrono_literals;

namespace {

// Shorter time-outs than the product's, so that a silent resolver costs
// little, yet long enough for a loaded machine to answer in time.
UpstreamSettings towards(const FakeResolver& ipv4, std::uint16_t port = 0)
{
    UpstreamSettings settings;
    settings.cleanIPv4 = ipv4.address();
    // The IPv6 fallback is loopback on the same port, where a test can start a second resolver.
    settings.cleanIPv6 = "::1";
    // A port of 0 means the resolver's own port.
    settings.cleanPort = port ? port : ipv4.port();
    // The same port lets forwardLocalDNS reach resolvers started on it.
    settings.localPort = settings.cleanPort;
    settings.udpTimeout = 1500ms;
    settings.tcpConnectTimeout = 3s;
    settings.tcpSocketTimeout = 3s;
    settings.tcpExchangeTimeout = 3s;
    return settings;
}

TEST(UpstreamUDP, SendsAFreshIdAndGivesTheClientsIdBack)
{
    FakeResolver upstream(FakeResolver::answerAll());
    const Bytes query = makeQuery("example.com", {.id = 0x0102});
    int sentAsIs = 0;
    // A random fresh id can equal 0x0102 by chance, so the test only requires that not all four
    // queries went out unchanged, while every reply must carry 0x0102 back.
    for (int i = 0; i < 4; ++i) {
        const auto reply = forwardCleanDNS(query, towards(upstream));
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, makeReply(query));
        sentAsIs += idOf(upstream.received().back().query) == 0x0102;
    }
    EXPECT_LT(sentAsIs, 4);
}

TEST(UpstreamUDP, IgnoresDatagramsThatDoNotAnswerTheQuery)
{
    // A stray reply with another id and an answer to another question come
    // first; the wait goes on until the real answer.
    FakeResolver upstream([](const Bytes& query, bool) {
        const Bytes good = makeReply(query, {{1, 60, {198, 51, 100, 7}}});
        Bytes otherQuestion = makeReply(makeQuery("elsewhere.example"));
        otherQuestion[0] = query[0];
        otherQuestion[1] = query[1];
        // Three datagrams in order: the good reply with id plus one, a reply with the right id but
        // another question, then the good reply. Only the third matches both id and question.
        return std::vector<Bytes>{withId(good, static_cast<std::uint16_t>(idOf(query) + 1)), otherQuestion, good};
    });
    const Bytes query = makeQuery("example.com", {.id = 9});
    const auto reply = forwardCleanDNS(query, towards(upstream));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, makeReply(query, {{1, 60, {198, 51, 100, 7}}}));
}

TEST(UpstreamUDP, FallsBackToTheIPv6AddressWhenIPv4StaysSilent)
{
    if (!FakeResolver::ipv6Available())
        GTEST_SKIP() << "no IPv6 loopback";
    FakeResolver silentV4(FakeResolver::silent());
    // The IPv6 resolver listens on the silent IPv4 resolver's port, which is where towards points
    // the fallback.
    FakeResolver answeringV6(FakeResolver::answerAll(), "::1", silentV4.port());
    const Bytes query = makeQuery("example.com");
    const auto reply = forwardCleanDNS(query, towards(silentV4));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, makeReply(query));
    // One query each: IPv4 is asked once and, after its UDP time-out, IPv6 is asked once.
    EXPECT_EQ(silentV4.queryCount(), 1u);
    EXPECT_EQ(answeringV6.queryCount(), 1u);
}

TEST(UpstreamUDP, NothingWhenNoOneAnswers)
{
    FakeResolver silent(FakeResolver::silent());
    UpstreamSettings settings = towards(silent);
    // An unparsable IPv6 address leaves no fallback, so the silent IPv4 resolver is the only one
    // asked.
    settings.cleanIPv6 = "not an address";
    EXPECT_FALSE(forwardCleanDNS(makeQuery("example.com"), settings));
    // An 11-byte query is shorter than the 12-byte DNS header and is refused before sending, which
    // is why the count below stays at 1.
    EXPECT_FALSE(forwardCleanDNS(Bytes(11, 0), towards(silent))) << "shorter than a header";
    EXPECT_EQ(silent.queryCount(), 1u);
}

TEST(UpstreamUDP, AsksOnlyTheFirstTwoLocalResolversEachInItsFamily)
{
    if (!FakeResolver::ipv6Available())
        GTEST_SKIP() << "no IPv6 loopback";
    FakeResolver first(FakeResolver::silent(), "127.0.0.1");
    FakeResolver second(FakeResolver::answerAll(), "::1", first.port());
    FakeResolver third(FakeResolver::answerAll(), "127.0.0.2", first.port());
    const Bytes query = makeQuery("printer.lan");
    const auto reply = forwardLocalDNS(query, {"127.0.0.1", "::1", "127.0.0.2"}, towards(first));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, makeReply(query));
    EXPECT_EQ(first.queryCount(), 1u);
    EXPECT_EQ(second.queryCount(), 1u);
    EXPECT_EQ(third.queryCount(), 0u);

    EXPECT_FALSE(forwardLocalDNS(query, {}, towards(first)));
    // An empty list gives nothing, and an unparsable second address leaves only the silent first
    // one.
    EXPECT_FALSE(forwardLocalDNS(query, {"127.0.0.1", "bogus"}, towards(first)));
}

TEST(UpstreamTCP, SendsTheQueryAsItIsAndTakesAnAnswer)
{
    FakeResolver upstream(FakeResolver::answerAll());
    const Bytes query = makeQuery("big.example", {.id = 0x7777});
    const auto reply = forwardCleanDNSOverTCP(query, towards(upstream));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, makeReply(query));
    // Over TCP the query goes out byte for byte, id included, unlike the fresh id used over UDP.
    ASSERT_EQ(upstream.queryCount(), 1u);
    EXPECT_TRUE(upstream.received()[0].overTCP);
    EXPECT_EQ(upstream.received()[0].query, query);
}

TEST(UpstreamTCP, RefusesShortRepliesAndAnswersToOtherQueries)
{
    // Each case must give nullopt: 11 bytes is shorter than a header, the id differs in its low
    // bit, the question differs under the right id, or no reply comes at all.
    const struct {
        const char* what;
        FakeResolver::Script script;
    } cases[] = {
        {"11 bytes", [](const Bytes&, bool) { return std::vector<Bytes>{Bytes(11, 0x80)}; }},
        {"other id", [](const Bytes& q, bool) { return std::vector<Bytes>{withId(makeReply(q), idOf(q) ^ 1)}; }},
        {"other question", [](const Bytes& q, bool) { return std::vector<Bytes>{withId(makeReply(makeQuery("x.example")), idOf(q))}; }},
        {"no reply", FakeResolver::silent()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeResolver upstream(c.script);
        EXPECT_FALSE(forwardCleanDNSOverTCP(makeQuery("big.example"), towards(upstream)));
    }
}

TEST(UpstreamTCP, NothingWhenNoOneListensOrTheAddressIsNotIPv4)
{
    // The resolver is destroyed at the end of the block, so nothing listens on its port any more
    // when the connect is tried.
    int port = 0;
    {
        FakeResolver gone(FakeResolver::silent());
        port = gone.port();
    }
    UpstreamSettings settings;
    settings.cleanIPv4 = "127.0.0.1";
    settings.cleanPort = static_cast<std::uint16_t>(port);
    EXPECT_FALSE(forwardCleanDNSOverTCP(makeQuery("example.com"), settings));
    // TCP forwarding must fail when cleanIPv4 holds an IPv6 address.
    settings.cleanIPv4 = "::1";
    EXPECT_FALSE(forwardCleanDNSOverTCP(makeQuery("example.com"), settings));
}

TEST(UpstreamTCP, AnUpstreamThatSendsAByteAtATimeIsGivenUpOnAtTheDeadline)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed port lets the system pick a free one, which getsockname reads back.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

    std::atomic<bool> done{false};
    std::thread drip([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        // The length prefix 0x01 0x00 announces a 256-byte message.
        const std::uint8_t prefix[2] = {0x01, 0x00};
        ::send(fd, prefix, 2, MSG_NOSIGNAL);
        const std::uint8_t byte = 0x80;
        // One byte every 50 ms would take about 12.8 s to deliver 256 bytes, far past the 500 ms
        // deadline, while no single gap is long enough for a read to time out.
        while (!done && ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1)
            std::this_thread::sleep_for(50ms);
        ::close(fd);
    });

    UpstreamSettings settings;
    settings.cleanIPv4 = "127.0.0.1";
    settings.cleanPort = ntohs(address.sin_port);
    settings.tcpExchangeTimeout = 500ms;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(forwardCleanDNSOverTCP(makeQuery("example.com"), settings));
    // Each byte comes well within the socket's time-out: only the deadline
    // of the whole exchange ends it, long before the 256 bytes are in.
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, settings.tcpSocketTimeout);
    // done stops the sender loop so that join returns.
    done = true;
    drip.join();
    ::close(listener);
}

} // namespace
