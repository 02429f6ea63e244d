/*
 * Runs resolveUpstream against recording lambdas for the relay, the clean resolver, the
 * local-resolver list and the local query, then checks both the reply and the order in which those
 * paths were asked. Each lambda appends its name to calls, which resolve clears first, so each
 * check sees the route of exactly one resolution. The cache and breaker share the fixture's now
 * clock and keep their state across resolves within a test, so earlier answers and verdicts shape
 * later calls. Tests change behaviour by assigning the std::function members before resolving.
 */
#include "guard-network/forwarding.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guard-network/dns-message.h"
#include "support/dns-messages.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// Recording stand-ins for the guard's outside effects: each answers as it is
// told and notes that it was asked.
struct ForwardingTest : ::testing::Test {
    double now = 100;
    MacDNSAnswerCache cache{[this] { return now; }};
    MacDoHBreaker breaker{[this] { return now; }};
    std::string token = "device-token";
    std::vector<std::string> calls;

    // By default the relay answers every query with an empty NOERROR reply, the clean resolver is
    // silent, and the local resolvers give one address record.
    std::function<MacDoHResult(const Bytes&)> relay = [](const Bytes& q) { return MacDoHResult::answer(makeReply(q)); };
    std::function<std::optional<Bytes>(const Bytes&)> clean = [](const Bytes&) { return std::nullopt; };
    std::vector<std::string> localServers;
    std::function<std::optional<Bytes>(const Bytes&)> local = [](const Bytes& q) {
        return makeReply(q, {{1, 60, {192, 168, 1, 10}}});
    };

    // Also checks that the fixture's device token reaches the relay unchanged.
    DoHQuery dohQuery = [this](const std::string& deviceToken, DNSPacket::ByteView q) {
        calls.push_back("relay");
        EXPECT_EQ(deviceToken, token);
        return relay(Bytes(q.begin(), q.end()));
    };
    UpstreamQuery fallbackQuery = [this](DNSPacket::ByteView q) {
        calls.push_back("clean");
        return clean(Bytes(q.begin(), q.end()));
    };
    LocalResolverReader localResolverReader = [this] {
        calls.push_back("read-local");
        return localServers;
    };
    // Checks that the servers handed to the local query are the same list the reader just
    // returned.
    LocalQuery localQuery = [this](DNSPacket::ByteView q, const std::vector<std::string>& servers) {
        calls.push_back("local");
        EXPECT_EQ(servers, localServers);
        return local(Bytes(q.begin(), q.end()));
    };

    std::optional<Bytes> resolve(const Bytes& query)
    {
        calls.clear();
        // The paths are rebuilt on every call so that lambdas a test has reassigned take effect.
        // "captive.example" is the one name allowed to fall back to the local resolvers.
        const ForwardingPaths paths{cache, breaker, token, dohQuery, fallbackQuery, localResolverReader, localQuery, "captive.example"};
        return resolveUpstream(query, *DNSPacket::parseQuery(query), paths);
    }

    void openBreaker()
    {
        // Uses the breaker's own threshold rather than a literal, so this helper opens it whatever
        // that count is.
        for (int i = 0; i < MacDoHBreaker::failuresToOpen; ++i)
            breaker.record(false);
        ASSERT_FALSE(breaker.allowsRelay());
    }

    using Calls = std::vector<std::string>;
};

TEST_F(ForwardingTest, RelayAnswerIsStoredAndLaterServedFromTheCache)
{
    const Bytes query = makeQuery("example.com", {.id = 1});
    EXPECT_EQ(resolve(query), makeReply(query));
    EXPECT_EQ(calls, Calls{"relay"});
    // This query differs from the first in letter case and ID, yet it is served from the cache
    // with no call, and the reply carries the new ID 2.
    const Bytes again = makeQuery("EXAMPLE.com", {.id = 2});
    EXPECT_EQ(resolve(again), makeReply(again));
    EXPECT_EQ(calls, Calls{});
}

TEST_F(ForwardingTest, RelayAnswersCarryTheClientsIdWhateverIdTheServiceUsed)
{
    relay = [](const Bytes& q) {
        Bytes reply = makeReply(q);
        // Zeroes the reply's ID bytes to show that the guard writes the client's ID back, here
        // 0x1234, for SERVFAIL answers too.
        reply[0] = 0;
        reply[1] = 0;
        return MacDoHResult::answer(reply);
    };
    const Bytes query = makeQuery("example.com", {.id = 0x1234});
    EXPECT_EQ(resolve(query), makeReply(query));

    relay = [](const Bytes& q) {
        Bytes reply = makeReply(q, {}, dns::rcodeServFail);
        reply[0] = 0;
        reply[1] = 0;
        return MacDoHResult::answer(reply);
    };
    const Bytes failing = makeQuery("failing.example", {.id = 0x4321});
    EXPECT_EQ(resolve(failing), makeReply(failing, {}, dns::rcodeServFail));
}

TEST_F(ForwardingTest, LocalNamesGoOnlyToTheNetworksResolversWhileAnyAreKnown)
{
    localServers = {"192.168.1.1"};
    // Covers a single label, a private suffix, home.arpa and a private reverse zone. Each goes
    // read-local then local and is cached, which gives the four entries counted below.
    for (const char* name : {"nas", "printer.lan", "router.home.arpa", "1.1.168.192.in-addr.arpa"}) {
        SCOPED_TRACE(name);
        const Bytes query = makeQuery(name);
        EXPECT_EQ(resolve(query), makeReply(query, {{1, 60, {192, 168, 1, 10}}}));
        EXPECT_EQ(calls, (Calls{"read-local", "local"}));
    }
    EXPECT_EQ(cache.count(), 4u);

    local = [](const Bytes&) { return std::nullopt; };
    // A local name with no local answer gets nothing, rather than being passed to the relay or the
    // clean resolver.
    EXPECT_FALSE(resolve(makeQuery("gone.lan")));
    EXPECT_EQ(calls, (Calls{"read-local", "local"})) << "neither relay nor clean resolver hears a local name";

    // With no local servers known, a local name takes the ordinary relay path.
    localServers.clear();
    const Bytes query = makeQuery("other.lan");
    EXPECT_EQ(resolve(query), makeReply(query));
    EXPECT_EQ(calls, (Calls{"read-local", "relay"}));
}

TEST_F(ForwardingTest, OverLongQueryGetsAFormatErrorAndIsNotForwarded)
{
    Bytes longest = makeQuery("example.com", {.id = 0x0A0B});
    // Padding with zeros to exactly maxForwardedQueryBytes still reaches the relay; one byte more
    // is refused before any path is tried.
    longest.resize(maxForwardedQueryBytes, 0);
    EXPECT_TRUE(resolve(longest));
    EXPECT_EQ(calls, Calls{"relay"});

    Bytes tooLong = makeQuery("other.example.com", {.id = 0x0A0B});
    tooLong.resize(maxForwardedQueryBytes + 1, 0);
    const auto reply = resolve(tooLong);
    ASSERT_TRUE(reply);
    // The format error keeps the client's ID 0x0A0B, and no verdict is recorded against the relay.
    EXPECT_EQ(*reply, formatErrorReply(tooLong, *DNSPacket::parseQuery(tooLong)));
    EXPECT_EQ(idOf(*reply), 0x0A0B);
    EXPECT_EQ(calls, Calls{});
    EXPECT_EQ(breaker.failures(), 0);
}

TEST_F(ForwardingTest, OpenBreakerLeavesTheCleanResolverAlone)
{
    openBreaker();
    const Bytes query = makeQuery("example.com");
    // With the breaker open the relay is skipped and only the clean resolver is asked; when it is
    // silent there is no reply.
    EXPECT_FALSE(resolve(query));
    EXPECT_EQ(calls, Calls{"clean"});

    clean = [](const Bytes& q) { return makeReply(q, {{1, 60, {203, 0, 113, 1}}}); };
    EXPECT_EQ(resolve(query), makeReply(query, {{1, 60, {203, 0, 113, 1}}}));
    EXPECT_EQ(calls, Calls{"clean"});
    // The clean resolver's answer is cached just as a relay answer would be.
    EXPECT_EQ(cache.count(), 1u);
}

TEST_F(ForwardingTest, RelayFailureFallsBackToTheCleanResolverAndCountsAgainstTheRelay)
{
    relay = [](const Bytes& q) { return MacDoHResult::answer(makeReply(q, {}, dns::rcodeServFail)); };
    clean = [](const Bytes& q) { return makeReply(q, {{1, 60, {203, 0, 113, 1}}}); };
    const Bytes query = makeQuery("example.com");
    EXPECT_EQ(resolve(query), makeReply(query, {{1, 60, {203, 0, 113, 1}}}));
    EXPECT_EQ(calls, (Calls{"relay", "clean"}));
    // The clean resolver's non-SERVFAIL answer lets the relay's SERVFAIL count against it, giving
    // one failure.
    EXPECT_EQ(breaker.failures(), 1);

    // Without a clean answer the client gets the relay's SERVFAIL, and the
    // relay is not held to account.
    cache.removeAll();
    clean = [](const Bytes&) { return std::nullopt; };
    EXPECT_EQ(resolve(query), makeReply(query, {}, dns::rcodeServFail));
    EXPECT_EQ(breaker.failures(), 1);

    // An unavailable relay with a silent clean resolver gives no reply and, by the same rule,
    // records no failure.
    relay = [](const Bytes&) { return MacDoHResult::unavailable(); };
    EXPECT_FALSE(resolve(query));
    EXPECT_EQ(calls, (Calls{"relay", "clean"}));
}

TEST_F(ForwardingTest, RelayAnswersThatDoNotAnswerTheQueryCountAsUnavailable)
{
    for (const auto& row : answersToAnotherQuestion()) {
        SCOPED_TRACE(row.what);
        // Records a success first so every row starts from zero failures.
        breaker.record(true);
        cache.removeAll();
        relay = [&row](const Bytes& q) { return MacDoHResult::answer(row.answer(q)); };
        clean = [](const Bytes& q) { return makeReply(q, {{1, 60, {203, 0, 113, 1}}}); };
        const Bytes query = makeQuery("example.com", {.id = 0x0C0D});
        // An answer to another question is dropped as if the relay were unavailable: the clean
        // resolver answers, and one failure is counted.
        EXPECT_EQ(resolve(query), makeReply(query, {{1, 60, {203, 0, 113, 1}}}));
        EXPECT_EQ(calls, (Calls{"relay", "clean"}));
        EXPECT_EQ(breaker.failures(), 1);

        // With no one else to answer, the client gets nothing rather than
        // the relay's answer, and the relay is not held to account.
        cache.removeAll();
        clean = [](const Bytes&) { return std::nullopt; };
        EXPECT_FALSE(resolve(query));
        EXPECT_EQ(breaker.failures(), 1);
    }
}

TEST_F(ForwardingTest, ThreeRelayFailuresOpenTheBreaker)
{
    relay = [](const Bytes&) { return MacDoHResult::unavailable(); };
    // NXDOMAIN from the clean resolver still counts as an answer, so each unavailable relay adds a
    // failure. After three, the fourth name goes only to the clean resolver.
    clean = [](const Bytes& q) { return makeReply(q, {}, dns::rcodeNXDomain); };
    for (int i = 0; i < 3; ++i)
        resolve(makeQuery("n" + std::to_string(i) + ".example"));
    resolve(makeQuery("next.example"));
    EXPECT_EQ(calls, Calls{"clean"});
}

TEST_F(ForwardingTest, RefusedRelayAnswerIsPassedOnAsSuccessButNotCached)
{
    // Starts at one failure so the test can see the refused answer, taken as a success, reset it
    // to zero.
    breaker.record(false);
    relay = [](const Bytes& q) { return MacDoHResult::answer(makeReply(q, {{1, 60}}, 5)); };
    const Bytes query = makeQuery("example.com");
    EXPECT_EQ(resolve(query), makeReply(query, {{1, 60}}, 5));
    EXPECT_EQ(breaker.failures(), 0);
    EXPECT_EQ(cache.count(), 0u);
}

TEST_F(ForwardingTest, DeclinedRelayUsesTheCleanResolverWithoutAVerdict)
{
    // Declined gives no verdict, so the clean resolver's answer is passed on and the breaker is
    // left untouched.
    relay = [](const Bytes&) { return MacDoHResult::declined(); };
    clean = [](const Bytes& q) { return makeReply(q); };
    const Bytes query = makeQuery("example.com");
    EXPECT_EQ(resolve(query), makeReply(query));
    EXPECT_EQ(calls, (Calls{"relay", "clean"}));
    EXPECT_EQ(breaker.failures(), 0);
}

TEST_F(ForwardingTest, CaptivePortalProbeFallsBackToTheLocalResolvers)
{
    relay = [](const Bytes&) { return MacDoHResult::unavailable(); };
    localServers = {"192.168.1.1"};
    // Mixed case and a trailing space still match "captive.example".
    const Bytes query = makeQuery("Captive.Example ");
    EXPECT_EQ(resolve(query), makeReply(query, {{1, 60, {192, 168, 1, 10}}}));
    // A relay that is unavailable and a clean resolver that is silent leave no verdict, then the
    // local resolvers answer. The breaker is therefore still closed afterwards, which is why
    // openBreaker is called next.
    EXPECT_EQ(calls, (Calls{"relay", "clean", "read-local", "local"}));
    EXPECT_EQ(cache.count(), 0u) << "a sign-in page's address is not kept";

    openBreaker();
    EXPECT_TRUE(resolve(query));
    // With the breaker open the relay is skipped, but the captive name still falls back to the
    // local resolvers.
    EXPECT_EQ(calls, (Calls{"clean", "read-local", "local"}));

    // A subdomain of the captive name gets no local fallback, so the silent clean resolver leaves
    // it unanswered.
    EXPECT_FALSE(resolve(makeQuery("www.captive.example")));
    EXPECT_EQ(calls, Calls{"clean"});
}

TEST(LocalNames, SingleLabelsAndPrivateSuffixes)
{
    // Names are trimmed of spaces and a final dot and compared without regard to case. A suffix
    // matches only on a label boundary, so myhome.arpa is not under home.arpa. The 172 reverse
    // zones begin at 16, so 20 is local and 32 is not.
    const struct {
        const char* name;
        bool local;
    } cases[] = {
        {"nas", true},
        {"NAS.", true},
        {" printer.LAN. ", true},
        {"home.arpa", true},
        {"router.home.arpa", true},
        {"myhome.arpa", false},
        {"5.20.172.in-addr.arpa", true},
        {"5.32.172.in-addr.arpa", false},
        {"x.d.f.ip6.arpa", true},
        {"example.com", false},
        {"local.example.com", false},
        {"", false},
        {" . ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLocalName(c.name), c.local) << c.name;
    // Names under the router's own domain setting also count as local.
    EXPECT_TRUE(isLocalName("box7." + std::string(settings::routerLocalDomain)));
    // The suffix list has 32 entries, from 16.172.in-addr.arpa at the front to d.f.ip6.arpa at the
    // back.
    EXPECT_EQ(localNameSuffixes().size(), 32u);
    EXPECT_EQ(localNameSuffixes().front(), "16.172.in-addr.arpa");
    EXPECT_EQ(localNameSuffixes().back(), "d.f.ip6.arpa");
}

} // namespace
