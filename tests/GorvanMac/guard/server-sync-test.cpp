/*
 * Drives MacGuardDaemon::syncWithServer against a FakeService inside a GuardHarness and checks
 * each pass through the requests the service recorded, the files under the harness root, the
 * harness log and the daemon's fields read under its lock. A full pass fetches the policy, posts
 * status, fetches rules and posts activity, in that order. The tests vary the replies to show
 * which steps a failed fetch, a 401 answer or a stopping daemon skips, and how revocation answers
 * are counted against elapsed time. Revocation cases that may end the process run in a forked
 * child.
 */
#include <cstdio>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "GorvanMac/guard/guard-harness.h"
#include "guard-network/hosts-block.h"
#include "support/coding.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// Endpoint paths the fake service answers; recorded calls are compared as the method, a space,
// then one of these paths.
const std::string policyPath = "/api/v1/device/policy";
const std::string rulesPath = "/api/v1/device/rules";
const std::string statusPath = "/api/v1/device/status";
const std::string activityPath = "/api/v1/device/activity";
// Logged once for each 401 policy answer that does not confirm a revocation, whether or not that
// answer counts toward one.
const std::string revokedLine =
    "Gorvan guard: serwer odpowiedział 401 - czekam na potwierdzenie odłączenia, ochrona działa dalej.\n";

// Standing replies for a full pass: policy version 12 with a 90-minute daily limit, rules version
// 4 trusting one domain, and empty objects for both posts. A later on replaces a reply, and once
// answers a single request ahead of the standing one.
void serveAPass(FakeService& service)
{
    service.on("GET", policyPath, FakeReply::json(policyDocument(12, {{"limits", {{"dailyMinutes", 90}}}})));
    service.on("GET", rulesPath, FakeReply::json({{"version", 4}, {"trustedDomains", {"szkola.pl"}}}));
    service.on("POST", statusPath, FakeReply::json(Json::object()));
    service.on("POST", activityPath, FakeReply::json(Json::object()));
}

// "GET /api/v1/device/policy", ... in the order the service saw them.
std::vector<std::string> callsTo(const FakeService& service)
{
    std::vector<std::string> out;
    for (const auto& request : service.requests())
        out.push_back(request.method + " " + request.path);
    return out;
}

class ServerSync : public ::testing::Test {
protected:
    // Every test starts from a service that answers a full pass; the guard member is built before
    // this body runs.
    ServerSync() { serveAPass(guard.service); }

    std::vector<std::string> calls() const { return callsTo(guard.service); }

    void queueEvent(const std::string& host)
    {
        guard.daemon->recordDNSEvent(host, "adult", "blocked", std::nullopt);
    }

    std::string stateFile(const std::string& name) const
    {
        return guard.root.read("Library/Application Support/Gorvan/" + name);
    }

    GuardHarness guard;
};

TEST_F(ServerSync, OnePassInOrder)
{
    queueEvent("www.example.com");
    // First pass from no state: status comes after policy and before rules, so its appliedVersion
    // already reflects policy 12.
    guard.daemon->syncWithServer();

    EXPECT_EQ(calls(), (std::vector<std::string>{"GET " + policyPath, "POST " + statusPath, "GET " + rulesPath,
                           "POST " + activityPath}));
    for (const auto& request : guard.service.requests())
        EXPECT_EQ(request.header("Authorization"), "Bearer device-token-7f3a");

    const Json status = guard.service.requests("POST", statusPath).front().json();
    EXPECT_EQ(status["appliedVersion"], 12);
    EXPECT_EQ(status["dnsActive"], false) << "not listening";
    EXPECT_EQ(status["screenMinutesToday"], 0);
    EXPECT_EQ(status["limitReached"], false);

    const Json activity = guard.service.requests("POST", activityPath).front().json();
    ASSERT_EQ(activity["events"].size(), 1u);
    EXPECT_EQ(activity["events"][0]["domain"], "example.com");

    EXPECT_EQ(decode<Policy>(stateFile("policy-cache.json")).version, 12);
    EXPECT_EQ(decode<DynamicRules>(stateFile("rules-cache.json")).version, 4);
    // The daemon's fields are read under its own lock, held from here to the end of the test.
    std::lock_guard lock(guard.daemon->lock);
    EXPECT_EQ(guard.daemon->currentPolicy->policy().version, 12);
    EXPECT_EQ(guard.daemon->currentRules->rules().trustedDomains, std::vector<std::string>{"szkola.pl"});
    EXPECT_EQ(guard.daemon->screenTime.limits.dailyMinutes, 90);
}

TEST_F(ServerSync, StatusTellsWhetherTheSystemAsksTheGuard)
{
    {
        std::lock_guard lock(guard.daemon->lock);
        guard.daemon->dnsListening = true;
    }
    // Each case sets the resolver list the daemon reads. Loopback-only servers, or no readable
    // list, count as the system asking the guard; one outside resolver does not.
    const std::vector<std::pair<std::optional<std::vector<std::string>>, bool>> cases = {
        {std::vector<std::string>{"127.0.0.1", "::1"}, true},
        {std::vector<std::string>{"127.0.0.1", "192.168.1.1"}, false},
        {std::nullopt, true},
    };
    for (const auto& [servers, active] : cases) {
        guard.daemon->globalDNSReader = [servers] { return servers; };
        // Cleared so that front() is the status report of this case's pass.
        guard.service.clearRequests();
        guard.daemon->syncWithServer();
        EXPECT_EQ(guard.service.requests("POST", statusPath).front().json()["dnsActive"], active);
    }
}

TEST_F(ServerSync, TheHostsBlockCarriesTheRuleSetOfThePassJustEnded)
{
    // With euid 0 the pass writes its block into the fake /etc/hosts, after the original line and
    // a blank line.
    guard.euid = 0;
    guard.root.write("/etc/hosts", "127.0.0.1 localhost\n");
    const Policy policy = decode<Policy>(json::dump(policyDocument(12, {{"limits", {{"dailyMinutes", 90}}}})));
    // The first rule set, then a changed one: each is in the block as the pass ends.
    for (const char* address : {"10.9.8.7", "10.9.8.6"}) {
        const Json rules = {{"version", 4}, {"safeSearchIPs", {{"googleSafeIPv4", address}}}};
        guard.service.on("GET", rulesPath, FakeReply::json(rules));
        guard.daemon->syncWithServer();
        const DynamicRules expected = decode<DynamicRules>(json::dump(rules));
        EXPECT_EQ(guard.root.read("/etc/hosts"),
            "127.0.0.1 localhost\n\n" + composeHostsBlock(&policy, &expected) + "\n")
            << address;
    }
}

TEST_F(ServerSync, AFailedPolicyFetchSkipsOnlyTheStatusReport)
{
    // A 500 and then a malformed body make both passes' policy fetches fail. Each pass still
    // fetches rules and uploads activity, logs nothing and skips only the status report, leaving
    // rules applied but no policy.
    guard.service.once("GET", policyPath, FakeReply::serverFailure(500));
    guard.service.once("GET", policyPath, FakeReply::malformed());
    queueEvent("www.example.com");
    guard.daemon->syncWithServer();
    queueEvent("www.example.org");
    guard.daemon->syncWithServer();

    const std::vector<std::string> pass = {"GET " + policyPath, "GET " + rulesPath, "POST " + activityPath};
    std::vector<std::string> both = pass;
    both.insert(both.end(), pass.begin(), pass.end());
    EXPECT_EQ(calls(), both);
    EXPECT_TRUE(guard.log().empty());
    std::lock_guard lock(guard.daemon->lock);
    EXPECT_FALSE(guard.daemon->currentPolicy);
    EXPECT_TRUE(guard.daemon->currentRules);
}

// A guard is not root here, so a confirmed revocation changes nothing and is
// seen only as the missing log line. Should its clean-up end the process all
// the same, that ends a child of the test, with a guard of its own whose
// service says the device is revoked: the child's exit status tells.
constexpr int bodyReturned = 2;
// Runs body on a fresh harness whose policy endpoint answers device-revoked and returns the
// child's exit status. That status is bodyReturned when the body came back with no failed
// expectation, 1 when one failed, and 0 when the guard's clean-up ended the process.
int inRevokedGuardChild(const std::function<void(GuardHarness&)>& body)
{
    return inChildProcess([&] {
        {
            // The inner scope destroys the harness before the flush and the exit.
            GuardHarness revoked;
            serveAPass(revoked.service);
            revoked.service.on("GET", policyPath, FakeReply::deviceRevoked());
            body(revoked);
        }
        // _exit does not flush stdio buffers, so without this the child's test output could be
        // lost.
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : bodyReturned);
    });
}
const char* const endedEarly = "0: the guard ended the process; 1: an expectation failed in the child (above)";

TEST_F(ServerSync, RevocationNeedsTheThirdAnswerAndFiftySeconds)
{
    EXPECT_EQ(inRevokedGuardChild([](GuardHarness& revoked) {
        // Passes at 0, 25 and 50 seconds. The first two 401s each log the waiting line; the third,
        // 50 seconds after the first, confirms, which in this non-root guard changes nothing, so
        // there is no third line and the count stays at 3.
        for (int pass = 0; pass < 3; ++pass) {
            revoked.daemon->syncWithServer();
            if (pass < 2)
                revoked.advance(25);
        }
        EXPECT_EQ(revoked.log(), (std::vector<std::string>{revokedLine, revokedLine}));
        // Each 401 ends its pass right after the policy fetch, so only three requests are made.
        EXPECT_EQ(callsTo(revoked.service), std::vector<std::string>(3, "GET " + policyPath))
            << "a 401 ends the pass";
        std::lock_guard lock(revoked.daemon->lock);
        EXPECT_EQ(revoked.daemon->revocation.count, 3);
    }),
        bodyReturned)
        << endedEarly;
}

TEST_F(ServerSync, RevocationTooSoonWaitsForTheFourthAnswer)
{
    EXPECT_EQ(inRevokedGuardChild([](GuardHarness& revoked) {
        // Answers at 0, 25, 49 and 74 seconds. The third is only 49 seconds after the first, so it
        // logs like the first two, and only the fourth confirms, leaving three lines.
        for (double gap : {0.0, 25.0, 24.0, 25.0}) {
            revoked.advance(gap);
            revoked.daemon->syncWithServer();
        }
        EXPECT_EQ(revoked.log(), std::vector<std::string>(3, revokedLine));
    }),
        bodyReturned)
        << endedEarly;
}

TEST_F(ServerSync, OtherUnauthorizedAnswersNeverCount)
{
    // A 401 with no error code, one with another code, and one with an empty body each log the
    // waiting line. Even 100 seconds apart, none of them touches the tracker, which stays at its
    // default.
    guard.service.once("GET", policyPath, FakeReply::error(401, std::nullopt));
    guard.service.once("GET", policyPath, FakeReply::error(401, "token_expired"));
    guard.service.once("GET", policyPath, FakeReply::text("", 401));
    for (int pass = 0; pass < 3; ++pass) {
        guard.daemon->syncWithServer();
        guard.advance(100);
    }
    EXPECT_EQ(guard.log(), std::vector<std::string>(3, revokedLine));
    std::lock_guard lock(guard.daemon->lock);
    EXPECT_EQ(guard.daemon->revocation, MacGuardDaemon::RevocationTracker{});
}

TEST_F(ServerSync, AGoodPolicyFetchStartsTheCountAgain)
{
    // Two revocation answers count 2; the third pass gets the standing good policy and resets the
    // tracker to its default.
    guard.service.once("GET", policyPath, FakeReply::deviceRevoked());
    guard.service.once("GET", policyPath, FakeReply::deviceRevoked());
    guard.daemon->syncWithServer();
    guard.daemon->syncWithServer();
    {
        std::lock_guard lock(guard.daemon->lock);
        EXPECT_EQ(guard.daemon->revocation.count, 2);
    }
    guard.daemon->syncWithServer();
    std::lock_guard lock(guard.daemon->lock);
    EXPECT_EQ(guard.daemon->revocation, MacGuardDaemon::RevocationTracker{});
}

TEST_F(ServerSync, NothingIsAppliedOnceStopping)
{
    {
        std::lock_guard lock(guard.daemon->lock);
        // Set under the lock; from here on nothing fetched is applied or cached.
        guard.daemon->stopping = true;
    }
    queueEvent("www.example.com");
    guard.daemon->syncWithServer();
    EXPECT_EQ(calls(), std::vector<std::string>{"GET " + policyPath}) << "a policy while stopping ends the pass";

    // A rule set that arrives while stopping is dropped; the events still go.
    guard.service.clearRequests();
    // With the policy fetch failing, the pass moves on to rules, which are fetched but dropped,
    // and the queued event is still uploaded.
    guard.service.once("GET", policyPath, FakeReply::serverFailure(503));
    guard.daemon->syncWithServer();
    EXPECT_EQ(calls(), (std::vector<std::string>{"GET " + policyPath, "GET " + rulesPath, "POST " + activityPath}));

    // A revocation answer while stopping neither logs nor counts, as the checks below show.
    guard.service.once("GET", policyPath, FakeReply::deviceRevoked());
    guard.daemon->syncWithServer();
    EXPECT_TRUE(guard.log().empty());

    std::lock_guard lock(guard.daemon->lock);
    EXPECT_FALSE(guard.daemon->currentPolicy);
    EXPECT_FALSE(guard.daemon->currentRules);
    EXPECT_EQ(guard.daemon->revocation.count, 0);
    EXPECT_FALSE(std::filesystem::exists(guard.root.file("Library/Application Support/Gorvan/policy-cache.json")));
    EXPECT_FALSE(std::filesystem::exists(guard.root.file("Library/Application Support/Gorvan/rules-cache.json")));
}

TEST_F(ServerSync, EventsAreDroppedWhenTheirUploadFails)
{
    // The one upload carrying all 100 events fails. The second pass finds the queue empty and
    // posts no activity at all, so failed events are not retried.
    guard.service.once("POST", activityPath, FakeReply::serverFailure(500));
    for (int i = 0; i < 100; ++i)
        queueEvent("www.example" + std::to_string(i) + ".com");
    guard.daemon->syncWithServer();
    guard.daemon->syncWithServer();
    ASSERT_EQ(guard.service.requests("POST", activityPath).size(), 1u) << "nothing left for the second pass";
    EXPECT_EQ(guard.service.requests("POST", activityPath).front().json()["events"].size(), 100u);
}

TEST_F(ServerSync, AChangedPauseIsAppliedToTheSystemBeforeTheStatusReport)
{
    Json paused = policyDocument(12, {{"protection", {{"paused", {{"active", true}, {"by", "parent"}}}}}});
    guard.service.on("GET", policyPath, FakeReply::json(paused));
    std::vector<std::size_t> statusReportsSeen;
    // The hook records how many status reports the service had seen when the pause was applied.
    // Two passes with the same paused policy must call it once, before any report, and persist who
    // set the pause.
    guard.daemon->pauseSystemChange = [&](MacGuardDaemon&) {
        statusReportsSeen.push_back(guard.service.requests("POST", statusPath).size());
    };
    guard.daemon->syncWithServer();
    guard.daemon->syncWithServer();
    EXPECT_EQ(statusReportsSeen, std::vector<std::size_t>{0}) << "once, for the change, before the report";
    EXPECT_EQ(decode<MacProtectionPause>(stateFile("pause-state.json")).by, "parent");
}

TEST_F(ServerSync, AnUnchangedPolicyIsCachedAgainButFlushesNothing)
{
    guard.daemon->syncWithServer();
    // The first pass flushes once for the new policy. The second pass gets version 12 again,
    // rewrites the overwritten cache, but does not flush.
    EXPECT_EQ(guard.systemFlushes, 1);
    guard.root.write("Library/Application Support/Gorvan/policy-cache.json", "stale");
    guard.daemon->syncWithServer();
    EXPECT_EQ(guard.systemFlushes, 1);
    EXPECT_EQ(decode<Policy>(stateFile("policy-cache.json")).version, 12);
}

TEST_F(ServerSync, TheServiceDateAnchorsTheTrustedClock)
{
    // The status reply carries a Date header; after the pass, the trusted clock must be anchored
    // to that instant and marked as confirmed by the server.
    guard.service.on("POST", statusPath, FakeReply::json({{"serverScreenMinutesToday", 3}}).withDate("Sun, 01 Mar 2026 12:00:00 GMT"));
    guard.daemon->syncWithServer();
    std::lock_guard lock(guard.daemon->lock);
    EXPECT_EQ(guard.daemon->trustedClock.anchorDate, timestampFromUnix(1772366400));
    EXPECT_TRUE(guard.daemon->trustedClock.confirmedByServer);
}

} // namespace
