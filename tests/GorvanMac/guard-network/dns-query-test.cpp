/*
 * Tests how the guard daemon answers single DNS queries: how names are classified as the canary,
 * its own service hosts or other, and how malformed question counts are refused. It also checks
 * which upstream is asked for each decision and which events are queued. The QueryPipeline fixture
 * builds a daemon whose relay, clean-resolver and local-resolver hooks each record "upstream name"
 * under a mutex, so a test compares the order of upstreams through takeAsked and the queued events
 * through drainPendingEvents. answerQueryAtOnce is checked against handleQuery: it answers on the
 * spot only when no server must be waited on, and otherwise defers with a finish callback bound to
 * the verdict taken on arrival. The last two tests start real UDP and TCP listeners through
 * GuardHarness, one with a fake clean resolver behind it.
 */
#include "guard-network/dns-query.h"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GorvanMac/guard/guard-harness.h"
#include "guard-network/dns-message.h"
#include "guard/guard-daemon.h"
#include "support/coding.h"
#include "support/dns-client.h"
#include "support/dns-messages.h"
#include "support/fake-resolver.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// The query with QDCOUNT set to `count` and, for every question beyond the
// first, one more for `other` (type A, class IN); with 0, the question stays
// but is not counted.
Bytes withQuestions(Bytes query, std::uint16_t count, std::string_view other = "second.example")
{
    // QDCOUNT is big-endian in header bytes 4-5; for example 0xFFFF writes 0xFF, 0xFF and then
    // appends 65534 extra questions.
    query[4] = static_cast<std::uint8_t>(count >> 8);
    query[5] = static_cast<std::uint8_t>(count & 0xFF);
    for (std::uint16_t i = 1; i < count; ++i) {
        const Bytes name = encodeName(other);
        query.insert(query.end(), name.begin(), name.end());
        // QTYPE 1 and QCLASS 1 as two big-endian 16-bit values.
        query.insert(query.end(), {0x00, 0x01, 0x00, 0x01});
    }
    return query;
}

// The listeners pick a port that is free for UDP and TCP alike: a port found
// free for UDP alone may be held over TCP by another test's connection.
constexpr std::uint16_t anyFreePort = 0;

// A query whose name is the one label given, dots and all.
Bytes withLabel(std::string_view label)
{
    Bytes query = makeQuery("");
    query.insert(query.begin() + 12, label.begin(), label.end());
    query.insert(query.begin() + 12, static_cast<std::uint8_t>(label.size()));
    return query;
}

// A guard whose upstreams are recording stand-ins, asked directly for the
// reply to one query at a time.
class QueryPipeline : public ::testing::Test {
protected:
    // Both the system and pin queues are the one serial queue, the clock is fixed, and stop-signal
    // handling is off, so decisions and event timestamps do not depend on the host.
    QueryPipeline()
    {
        MacAPIClient::Settings client;
        client.origin = "https://Api.Family.example:8443";
        client.legacyOrigin = "https://legacy.family.example/notices";
        MacGuardDaemon::Settings settings;
        settings.root = platform::RootPath(root.path());
        settings.api = std::make_shared<const MacAPIClient>(client);
        settings.effectiveUserId = [] { return uid_t(1000); };
        settings.now = [] { return timestampFromUnix(1772359200); }; // 2026-03-01T10:00:00Z
        settings.calendar = [] { return Calendar::utc(); };
        settings.handleStopSignals = false;
        settings.systemQueue = &queue;
        settings.pinQueue = &queue;
        daemon = MacGuardDaemon::create(testCredentials(), std::move(settings));
        daemon->flushSystemDNSCache = [] {};
        // The relay hook checks the device token and records the name, then declines, so every
        // name sent to the relay is next tried on the clean resolver and appears as "relay"
        // followed by "clean".
        daemon->dohQuery = [this](const std::string& token, ByteView query) {
            EXPECT_EQ(token, "device-token-7f3a");
            note("relay", query);
            return MacDoHResult::declined();
        };
        // Calls the member `clean` at query time, so a test can swap it, for example to return
        // nothing, partway through.
        daemon->fallbackQuery = [this](ByteView query) {
            note("clean", query);
            return clean(Bytes(query.begin(), query.end()));
        };
        daemon->localResolverReader = [this] { return localServers; };
        daemon->localQuery = [this](ByteView query, const std::vector<std::string>& servers) {
            EXPECT_EQ(servers, localServers);
            note("local", query);
            return std::optional(makeReply(query, {{1, 60, {192, 168, 1, 10}}}));
        };
    }

    void note(const std::string& upstream, ByteView query)
    {
        // Hooks may run on threads other than the test's, so note and takeAsked share this mutex.
        std::lock_guard guard(mutex);
        asked.push_back(upstream + " " + DNSPacket::parseQuery(query)->qname);
    }

    std::vector<std::string> takeAsked()
    {
        std::lock_guard guard(mutex);
        // Returns and clears the list, so each check sees only what was asked since the previous
        // call.
        return std::exchange(asked, {});
    }

    void setPolicy(const Json& extra)
    {
        // The extra JSON is wrapped in a version-1 policy document and goes through JSON text and
        // decode<Policy> before reaching the daemon.
        daemon->setPolicy(decode<Policy>(json::dump(policyDocument(1, extra))));
    }

    void setScreenLimitLocked(bool locked)
    {
        // screenLimitLocked is written only while holding daemon->lock.
        std::lock_guard guard(daemon->lock);
        daemon->screenLimitLocked = locked;
    }

    static Json event(const std::string& domain, const std::string& category, const std::string& action,
        const std::optional<std::string>& serviceId = std::nullopt)
    {
        // The expected event: count always 1, "at" matching the fixed clock, and serviceId only
        // when one is given.
        Json value = {{"domain", domain}, {"category", category}, {"action", action}, {"count", 1},
            {"at", "2026-03-01T10:00:00Z"}};
        if (serviceId)
            value["serviceId"] = *serviceId;
        return value;
    }

    TempDir root;
    SerialQueue queue{"pl.velocode.gorvan.test"};
    std::shared_ptr<MacGuardDaemon> daemon;
    // By default the clean resolver answers every query with a reply that has no records.
    std::function<std::optional<Bytes>(const Bytes&)> clean = [](const Bytes& query) { return makeReply(query); };
    std::vector<std::string> localServers;
    std::mutex mutex;
    std::vector<std::string> asked;
};

TEST(QueryNames, OwnServiceHostsAreTheOriginsHostsInLowerCase)
{
    // Hosts are lower-cased with port and path dropped; strings that are not URLs or are empty
    // give nothing, and a host seen again in another case is listed once, in first-seen order.
    EXPECT_EQ(ownServiceHosts({"https://Api.Family.example:8443", "http://legacy.example/x?y", "not a url", "",
                  "https://api.family.example"}),
        (std::vector<std::string>{"api.family.example", "legacy.example"}));
}

TEST(QueryNames, CanaryAndOwnHostsAreMatchedWithoutCaseAfterTrimming)
{
    const std::vector<std::string> own = {"api.family.example"};
    // Spaces and a trailing dot are trimmed and case ignored; the canary matches itself and its
    // subdomains, even under a non-ASCII label, while an own host matches only exactly, not its
    // subdomains or parent.
    const struct {
        const char* name;
        QueryNameClass expected;
    } rows[] = {
        {" .Use-Application-DNS.net. ", QueryNameClass::canary},
        {"\xC3\x9C.use-application-dns.net", QueryNameClass::canary}, // a label that is not ASCII
        {"xuse-application-dns.net", QueryNameClass::other},
        {"use-application-dns.net.example", QueryNameClass::other},
        {"API.FAMILY.EXAMPLE.", QueryNameClass::ownServiceHost},
        {"www.api.family.example", QueryNameClass::other},
        {"family.example", QueryNameClass::other},
        {"", QueryNameClass::other},
    };
    for (const auto& row : rows)
        EXPECT_EQ(classifyQueryName(row.name, "use-application-dns.net", own), row.expected) << row.name;
}

TEST_F(QueryPipeline, TheCanaryNameAndItsSubdomainsGetNXDOMAINWithoutAnyoneAskedOrLogged)
{
    for (const char* name : {"use-application-dns.net", "USE-Application-DNS.net.", "a.b.use-application-dns.net"}) {
        const Bytes query = makeQuery(name);
        const auto reply = daemon->handleQuery(query);
        ASSERT_TRUE(reply) << name;
        // The third argument true asks for the NXDOMAIN form of the empty reply built from the
        // query.
        EXPECT_EQ(*reply, DNSPacket::buildEmptyReply(query, *DNSPacket::parseQuery(query), true)) << name;
    }
    EXPECT_TRUE(takeAsked().empty());
    // Only the canary itself and names under it: these are ordinary names.
    for (const char* name : {"use-application-dns.net.example.com", "myuse-application-dns.net"}) {
        const auto reply = daemon->handleQuery(makeQuery(name));
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(rcodeOf(*reply), 0) << name;
    }
    // Names that merely contain the canary text go to the relay, then the clean resolver, as
    // ordinary names.
    EXPECT_EQ(takeAsked(), (std::vector<std::string>{"relay use-application-dns.net.example.com",
                               "clean use-application-dns.net.example.com", "relay myuse-application-dns.net",
                               "clean myuse-application-dns.net"}));
    // The first name is logged under the display domain "example.com", the second under its whole
    // name; the canary queries queue nothing.
    EXPECT_EQ(daemon->drainPendingEvents(),
        (std::vector<Json>{event("example.com", "web", "allowed"),
            event("myuse-application-dns.net", "web", "allowed")}));
}

TEST_F(QueryPipeline, TheServiceHostsResolveThroughTheCleanResolverWhateverThePolicy)
{
    // The policy blocks both service hosts, yet they must still resolve.
    setPolicy({{"web", {{"filter", "auto"}, {"blockedDomains", {"api.family.example", "legacy.family.example"}},
                           {"allowedDomains", Json::array()}}}});
    const Bytes query = makeQuery("API.Family.example.");
    // A service host is sent only to the clean resolver, never the relay, with the query's letter
    // case and without the trailing dot.
    EXPECT_EQ(daemon->handleQuery(query), makeReply(query));
    EXPECT_EQ(daemon->handleQuery(makeQuery("legacy.family.example")), makeReply(makeQuery("legacy.family.example")));
    EXPECT_EQ(takeAsked(), (std::vector<std::string>{"clean API.Family.example", "clean legacy.family.example"}));

    // Without the clean resolver, the network's own resolvers; without
    // those, no reply.
    clean = [](const Bytes&) { return std::nullopt; };
    // With the clean resolver silent and no local servers there is no reply; once a local server
    // is listed, the clean resolver is tried first and then the local one.
    EXPECT_FALSE(daemon->handleQuery(query));
    localServers = {"192.168.1.1"};
    EXPECT_EQ(daemon->handleQuery(query), makeReply(query, {{1, 60, {192, 168, 1, 10}}}));
    EXPECT_EQ(takeAsked(),
        (std::vector<std::string>{"clean API.Family.example", "clean API.Family.example", "local API.Family.example"}));
    EXPECT_TRUE(daemon->drainPendingEvents().empty());

    // A name under a service host is judged like any other.
    const auto reply = daemon->handleQuery(makeQuery("www.api.family.example"));
    ASSERT_TRUE(reply);
    // RCODE 3 (NXDOMAIN): the subdomain is caught by the blocked-domain rule and logged under
    // "family.example" as a custom block.
    EXPECT_EQ(rcodeOf(*reply), 3);
    EXPECT_EQ(daemon->drainPendingEvents(), std::vector<Json>{event("family.example", "custom", "blocked")});
}

TEST_F(QueryPipeline, ANameLongerThanDNSAllowsGetsAFormatErrorBeforeAnyRule)
{
    const std::string label(63, 'a');
    // 3 x (1 + 63) + (1 + 61) + 1 = 255 bytes on the wire: the longest name.
    const std::string longest = label + "." + label + "." + label + "." + std::string(61, 'b');
    // One more character makes 256 bytes on the wire, one past the limit.
    const Bytes tooLong = makeQuery(longest + "x", {.id = 0x4242});
    const auto reply = daemon->handleQuery(tooLong);
    ASSERT_TRUE(reply);
    EXPECT_EQ(idOf(*reply), 0x4242);
    // RCODE 1 is FORMERR; no upstream is asked and no event is queued.
    EXPECT_EQ(rcodeOf(*reply), 1);
    EXPECT_TRUE(std::equal(tooLong.begin() + 12, tooLong.end(), reply->begin() + 12, reply->end()))
        << "the question is echoed";
    EXPECT_TRUE(takeAsked().empty());
    EXPECT_TRUE(daemon->drainPendingEvents().empty());

    EXPECT_EQ(rcodeOf(*daemon->handleQuery(makeQuery(longest))), 0);
    // The longest legal name passes the length check and is forwarded as usual.
    EXPECT_EQ(takeAsked().size(), 2u) << "relay, then the clean resolver";
}

TEST_F(QueryPipeline, AQueryWithMoreThanOneQuestionGetsAFormatErrorBeforeAnyRule)
{
    // blocked.example is blocked so the first row shows that the question count is checked before
    // blocking.
    setPolicy({{"web", {{"filter", "auto"}, {"blockedDomains", {"blocked.example"}},
                           {"allowedDomains", Json::array()}}}});
    const Bytes blocked = makeQuery("blocked.example", {.id = 0x2222});
    const Bytes forwarded = makeQuery("plain.example", {.id = 0x3333});
    const struct {
        const char* what;
        Bytes query;
        std::optional<Bytes> reply;
    } rows[] = {
        {"a blocked name and another", withQuestions(blocked, 2),
            formatErrorReply(blocked, *DNSPacket::parseQuery(blocked))},
        {"a forwarded name and another", withQuestions(forwarded, 2),
            formatErrorReply(forwarded, *DNSPacket::parseQuery(forwarded))},
        {"65535 questions", withQuestions(forwarded, 0xFFFF, "x"),
            formatErrorReply(forwarded, *DNSPacket::parseQuery(forwarded))},
        {"no question", withQuestions(forwarded, 0), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The "no question" row expects no reply at all, not a format error.
        EXPECT_EQ(daemon->handleQuery(row.query), row.reply);
        // On the receiving thread too, without a worker.
        const ImmediateAnswer atOnce = daemon->answerQueryAtOnce(row.query);
        // These queries are never deferred: the format error, or silence, is decided without any
        // upstream.
        EXPECT_FALSE(atOnce.deferred);
        EXPECT_EQ(atOnce.reply, row.reply);
        EXPECT_TRUE(takeAsked().empty());
        EXPECT_TRUE(daemon->drainPendingEvents().empty());
    }
}

TEST_F(QueryPipeline, EventsFollowTheDecision)
{
    setPolicy({{"web", {{"filter", "auto"}, {"blockedDomains", {"blocked.example"}},
                           {"allowedDomains", {"allowed.example"}}}}});
    // The security category blocks logger.example; its block answers NXDOMAIN but, as the row
    // shows, queues no event.
    DynamicRules rules;
    rules.blockedByCategory = {{"security", {"logger.example"}}};
    daemon->setRules(rules);
    const Bytes filtered = {0, 0, 0, 0};
    clean = [&](const Bytes& query) {
        const std::string name = DNSPacket::parseQuery(query)->qname;
        if (name == "allowed.example" || name == "filtered.example")
            return makeReply(query, {{1, 60, filtered}});
        return makeReply(query);
    };

    struct Row {
        const char* name;
        std::uint8_t rcode;
        bool asksUpstream;
        std::vector<Json> events;
        // The query as sent, when it is not makeQuery(name).
        Bytes wire = {};
    };
    const Row rows[] = {
        {"www.blocked.example", 3, false, {event("blocked.example", "custom", "blocked")}},
        {"logger.example", 3, false, {}},
        {"www.google.com", 0, false, {event("google.com", "safesearch", "safesearch")}},
        {"www.youtube.com", 0, false, {event("youtube.com", "safesearch", "safesearch", "youtube")}},
        // An allowed name's answer is not looked at, even when filtered.
        {"allowed.example", 0, true, {event("allowed.example", "web", "allowed")}},
        {"filtered.example", 0, true, {event("filtered.example", "adult", "blocked")}},
        {"plain.example", 0, true, {event("plain.example", "web", "allowed")}},
        // A logged decision whose display domain is empty queues nothing.
        {"one label \"www.\"", 0, true, {}, withLabel("www.")},
    };
    for (const Row& row : rows) {
        // An empty wire means the row's query is makeQuery(name).
        const Bytes query = row.wire.empty() ? makeQuery(row.name) : row.wire;
        const auto reply = daemon->handleQuery(query);
        ASSERT_TRUE(reply) << row.name;
        EXPECT_EQ(rcodeOf(*reply), row.rcode) << row.name;
        if (row.asksUpstream) {
            // Forwarded replies must be exactly the clean resolver's bytes.
            EXPECT_EQ(*reply, *clean(query)) << row.name << ": passed on unchanged";
        }
        EXPECT_EQ(takeAsked().empty(), !row.asksUpstream) << row.name;
        EXPECT_EQ(daemon->drainPendingEvents(), row.events) << row.name;
    }

    // Whoever logs a name whose display domain is empty queues nothing.
    for (const char* name : {"", "www."})
        daemon->recordDNSEvent(name, "web", "allowed", std::nullopt);
    EXPECT_TRUE(daemon->drainPendingEvents().empty());

    // A forwarded name nobody answers: no reply, no event.
    clean = [](const Bytes&) { return std::nullopt; };
    // When no upstream answers, handleQuery gives no reply and the silence queues no event.
    EXPECT_FALSE(daemon->handleQuery(makeQuery("silent.example")));
    EXPECT_TRUE(daemon->drainPendingEvents().empty());
}

TEST_F(QueryPipeline, AnswersAtOnceOnlyWhatWaitsOnNoServerAndDefersTheRestWithoutATrace)
{
    setPolicy({{"web", {{"filter", "auto"}, {"blockedDomains", {"blocked.example"}},
                           {"allowedDomains", {"allowed.example"}}}}});
    const Bytes filtered = {0, 0, 0, 0};
    clean = [&](const Bytes& query) {
        const std::string name = DNSPacket::parseQuery(query)->qname;
        if (name == "allowed.example" || name == "filtered.example")
            return makeReply(query, {{1, 60, filtered}});
        return makeReply(query);
    };

    // Nothing to wait for: the same reply and events as handleQuery gives.
    EXPECT_EQ(daemon->answerQueryAtOnce(Bytes{1, 2, 3}).deferred, false);
    EXPECT_FALSE(daemon->answerQueryAtOnce(Bytes{1, 2, 3}).reply);
    for (const char* name : {"www.blocked.example", "www.google.com", "use-application-dns.net"}) {
        const Bytes query = makeQuery(name);
        const ImmediateAnswer answer = daemon->answerQueryAtOnce(query);
        // Events are drained right after answerQueryAtOnce and compared with those a following
        // handleQuery queues, so both paths log the same way.
        const auto events = daemon->drainPendingEvents();
        EXPECT_FALSE(answer.deferred) << name;
        EXPECT_EQ(answer.reply, daemon->handleQuery(query)) << name;
        EXPECT_EQ(events, daemon->drainPendingEvents()) << name;
        EXPECT_TRUE(takeAsked().empty()) << name;
    }

    // The service's own host always waits on the clean resolver.
    EXPECT_TRUE(daemon->answerQueryAtOnce(makeQuery("api.family.example")).deferred);
    EXPECT_TRUE(takeAsked().empty());

    // A forwarded name waits until its answer is cached; deferring it leaves
    // no event, so that handleQuery on the worker logs it once.
    const struct {
        const char* name;
        std::vector<Json> events;
    } forwarded[] = {
        {"allowed.example", {event("allowed.example", "web", "allowed")}},
        {"filtered.example", {event("filtered.example", "adult", "blocked")}},
        {"plain.example", {event("plain.example", "web", "allowed")}},
    };
    for (const auto& row : forwarded) {
        const Bytes query = makeQuery(row.name);
        // First sight of the name: deferred with no reply, no upstream asked and no event, so the
        // worker's handleQuery logs it once.
        const ImmediateAnswer first = daemon->answerQueryAtOnce(query);
        EXPECT_TRUE(first.deferred) << row.name;
        EXPECT_FALSE(first.reply) << row.name;
        EXPECT_TRUE(takeAsked().empty()) << row.name;
        EXPECT_TRUE(daemon->drainPendingEvents().empty()) << row.name;

        const auto reply = daemon->handleQuery(query);
        ASSERT_TRUE(reply) << row.name;
        EXPECT_FALSE(takeAsked().empty()) << row.name;
        EXPECT_EQ(daemon->drainPendingEvents(), row.events) << row.name;

        const Bytes again = makeQuery(row.name, {.id = 0x4321});
        // The repeat with ID 0x4321 is answered from the cached reply with only the ID changed, no
        // upstream is asked, and the same event is queued again.
        const ImmediateAnswer cached = daemon->answerQueryAtOnce(again);
        EXPECT_FALSE(cached.deferred) << row.name;
        ASSERT_TRUE(cached.reply) << row.name;
        EXPECT_EQ(*cached.reply, withId(*reply, 0x4321)) << row.name;
        EXPECT_TRUE(takeAsked().empty()) << row.name;
        EXPECT_EQ(daemon->drainPendingEvents(), row.events) << row.name;
    }
}

TEST_F(QueryPipeline, ADeferredQueryIsFinishedOnTheVerdictTakenWhenItArrived)
{
    // The worker does not judge the name again: even when the policy
    // changes while the query waits for a worker, the reply and the event
    // follow the one verdict taken on arrival, as in one pass of handleQuery.
    const Json web = {{"filter", "auto"}, {"blockedDomains", Json::array()}, {"allowedDomains", {"allowed.example"}}};
    const Bytes filtered = {0, 0, 0, 0};
    clean = [&](const Bytes& query) {
        if (DNSPacket::parseQuery(query)->qname == "filtered.example")
            return makeReply(query, {{1, 60, filtered}});
        return makeReply(query);
    };
    const struct {
        const char* name;
        std::vector<std::string> asked;
        std::vector<Json> events;
    } rows[] = {
        {"allowed.example", {"relay allowed.example", "clean allowed.example"}, {event("allowed.example", "web", "allowed")}},
        {"filtered.example", {"relay filtered.example", "clean filtered.example"},
            {event("filtered.example", "adult", "blocked")}},
        {"Plain.Example", {"relay Plain.Example", "clean Plain.Example"}, {event("Plain.Example", "web", "allowed")}},
        // The service's own host: the clean resolver alone, no event.
        {"api.family.example", {"clean api.family.example"}, {}},
    };
    for (const auto& row : rows) {
        // Each row starts from the permissive policy so that its arrival verdict is a forward.
        setPolicy({{"web", web}});
        const Bytes query = makeQuery(row.name, {.id = 0x2468});
        ImmediateAnswer deferred = daemon->answerQueryAtOnce(query);
        ASSERT_TRUE(deferred.deferred) << row.name;
        ASSERT_TRUE(deferred.finish) << row.name;
        EXPECT_TRUE(takeAsked().empty()) << row.name;
        EXPECT_TRUE(daemon->drainPendingEvents().empty()) << row.name;

        // Every name is blocked now; handleQuery would answer NXDOMAIN.
        setPolicy({{"web", {{"filter", "auto"}, {"blockedDomains", {"example"}}, {"allowedDomains", Json::array()}}}});
        // Confirms the blocking policy is in force before the deferred query is finished.
        ASSERT_EQ(rcodeOf(*daemon->handleQuery(makeQuery("other.example"))), 3);
        daemon->drainPendingEvents();
        // finish still asks relay then clean, or only clean for the service host, and logs as
        // decided on arrival; Plain.Example keeps its letter case in the event.
        const auto reply = deferred.finish(query);
        ASSERT_TRUE(reply) << row.name;
        EXPECT_EQ(*reply, *clean(query)) << row.name;
        EXPECT_EQ(takeAsked(), row.asked) << row.name;
        EXPECT_EQ(daemon->drainPendingEvents(), row.events) << row.name;
    }
}

TEST_F(QueryPipeline, BlocksCausedByTheScreenLimitAloneAreNotLogged)
{
    setPolicy(Json::object());
    DynamicRules rules;
    rules.blockedByCategory = {{"adult", {"adult.example"}}, {"security", {"logger.example"}}};
    daemon->setRules(rules);
    setScreenLimitLocked(true);

    // With the limit locked all three names get NXDOMAIN without asking upstream; plain.example,
    // blocked by the limit alone, and logger.example queue no event.
    for (const char* name : {"plain.example", "adult.example", "logger.example"}) {
        const auto reply = daemon->handleQuery(makeQuery(name));
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(rcodeOf(*reply), 3) << name;
    }
    EXPECT_TRUE(takeAsked().empty());
    // The block that stands without the limit is logged as the lock decided it.
    EXPECT_EQ(daemon->drainPendingEvents(), std::vector<Json>{event("adult.example", "custom", "blocked")});

    // The parent's own lock-now is no limit lock: every block is logged.
    setPolicy({{"lockNow", {{"active", true}}}});
    // Under lockNow the otherwise-allowed name is blocked and that block is logged as custom.
    EXPECT_EQ(rcodeOf(*daemon->handleQuery(makeQuery("plain.example"))), 3);
    EXPECT_EQ(daemon->drainPendingEvents(), std::vector<Json>{event("plain.example", "custom", "blocked")});

    // Once the limit lifts, the name is forwarded again.
    setPolicy(Json::object());
    setScreenLimitLocked(false);
    EXPECT_EQ(rcodeOf(*daemon->handleQuery(makeQuery("plain.example"))), 0);
}

TEST(QueryQuestions, TheListenersAnswerMoreThanOneQuestionWithAFormatErrorAndNoQuestionWithNothing)
{
    // dnsPort 0 lets the listener choose its port, read back from dnsListenerPort.
    GuardHarness guard(testCredentials(), [](MacGuardDaemon::Settings& settings) { settings.dnsPort = anyFreePort; });
    ASSERT_TRUE(guard.daemon->startDNSListeners());
    const std::uint16_t port = guard.daemon->dnsListenerPort();
    const Bytes query = makeQuery("plain.example", {.id = 0x4444});
    const Bytes formatError = formatErrorReply(query, *DNSPacket::parseQuery(query));

    EXPECT_EQ(askUDP("127.0.0.1", port, withQuestions(query, 2)), formatError);
    EXPECT_EQ(askTCP("127.0.0.1", port, withQuestions(query, 2)), formatError);
    // A query with no question gets no UDP reply within 500 ms; over TCP the server closes the
    // connection instead.
    EXPECT_FALSE(askUDP("127.0.0.1", port, withQuestions(query, 0), std::chrono::milliseconds(500)));
    TCPClient client("127.0.0.1", guard.daemon->dnsListenerPort());
    ASSERT_TRUE(client.send(withQuestions(query, 0)));
    EXPECT_TRUE(client.closedWithin(std::chrono::seconds(20)));
    // None of these queries reached the relay endpoint.
    EXPECT_TRUE(guard.service.requests("POST", "/api/v1/device/dns-query").empty());
}

TEST(RelayAnswers, OneThatDoesNotAnswerTheQueryGivesWayToTheCleanResolverOverUDPAndTCP)
{
    FakeResolver cleanResolver(FakeResolver::answerAll());
    GuardHarness guard(testCredentials(), [&](MacGuardDaemon::Settings& settings) {
        settings.dnsPort = anyFreePort;
        settings.upstream.cleanIPv4 = cleanResolver.address();
        settings.upstream.cleanPort = cleanResolver.port();
    });
    using Relay = std::function<Bytes(const Bytes&)>;
    std::mutex mutex;
    Relay relay;
    // The relay endpoint answers with whatever the current row's function makes of the request
    // body; the mutex guards swapping that function between rounds.
    guard.service.on("POST", "/api/v1/device/dns-query", [&](const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        const Bytes answer = relay(Bytes(request.body.begin(), request.body.end()));
        return FakeReply::binary(std::string(answer.begin(), answer.end()));
    });
    ASSERT_TRUE(guard.daemon->startDNSListeners());
    const std::uint16_t port = guard.daemon->dnsListenerPort();

    for (const auto& row : answersToAnotherQuestion()) {
        for (const bool overTCP : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (overTCP ? " over TCP" : " over UDP"));
            {
                std::lock_guard lock(mutex);
                relay = row.answer;
            }
            // Each round starts with record(true) and ends expecting exactly one breaker failure,
            // from the relay answer that did not fit the query.
            guard.daemon->dohBreaker->record(true);
            guard.service.clearRequests();
            const Bytes query = makeQuery(overTCP ? "tcp.example" : "udp.example", {.id = 0x5A5A});
            const auto reply = overTCP ? askTCP("127.0.0.1", port, query) : askUDP("127.0.0.1", port, query);
            // The reply is the clean resolver's answer to the query, not the relay's.
            EXPECT_EQ(reply, makeReply(query)) << "the clean resolver's answer";
            EXPECT_EQ(guard.service.requests("POST", "/api/v1/device/dns-query").size(), 1u);
            EXPECT_EQ(guard.daemon->dohBreaker->failures(), 1);
            // Clearing the cache keeps a later round with the same name from being answered
            // without the relay.
            guard.daemon->answerCache->removeAll();
        }
    }
}

} // namespace
