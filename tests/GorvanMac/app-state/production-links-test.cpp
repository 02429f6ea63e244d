/*
 * Tests the production pieces the store runs on: onWorker, ApiServiceLink over a MacAPIClient
 * aimed at a FakeService, SocketGuardLink with no guard listening, and TimerSleeper. finish yields
 * a piece of work's result or throws its error. Two tests build a whole MacAppStore on these
 * links. One checks that it refreshes from the service with legacy credentials, and the other that
 * destroying it ends its poll loop's sleep.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QThread>

#include "api/api-error.h"
#include "app-state/production-links.h"
#include "app-state/worker.h"
#include "store-fakes.h"
#include "support/fake-service.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

Json lockedPolicyDocument()
{
    // Starts from the fakes' locked policy, encoded as the service would send it, and adds a
    // 120-minute daily limit.
    Json document = Json::parse(PolicyCoding::encoder().encode(lockedPolicy()));
    document["limits"] = {{"dailyMinutes", 120}};
    return document;
}

std::shared_ptr<const MacAPIClient> clientOf(const FakeService& service, MacAPIClient::Hooks hooks = {})
{
    MacAPIClient::Settings settings;
    settings.origin = service.origin();
    // Both origins point at the fake service, so every request lands there.
    settings.legacyOrigin = service.origin();
    return std::make_shared<MacAPIClient>(settings, std::move(hooks));
}

} // namespace

TEST(ProductionLinks, WorkRunsOffTheGuiThreadAndItsFailureComesBackToIt)
{
    // The lambda runs on a worker thread, so it reports true only when it is off the GUI thread.
    auto away = onWorker([] { return QThread::currentThread() != qApp->thread(); });
    EXPECT_TRUE(finish(away));
    // The lambda is given an int result type even though it only throws. finish rethrows its
    // MacError with the code intact.
    auto failing = onWorker([]() -> int { throw MacError(-20, "Usługa ochrony YoPimo nie odpowiada."); });
    try {
        finish(failing);
        FAIL() << "expected the work's error";
    } catch (const MacError& error) {
        EXPECT_EQ(error.code(), -20);
    }
}

TEST(ProductionLinks, TheServiceLinkCarriesAnswersAndRefusalsOfTheService)
{
    FakeService service;
    service.once("GET", "/api/v1/device/policy", FakeReply::json(lockedPolicyDocument()));
    // Replies given with once are used in order: the first fetch gets the policy, the second the
    // revocation.
    service.once("GET", "/api/v1/device/policy", FakeReply::deviceRevoked());
    std::string cookie = "sid=abc";
    MacAPIClient::Hooks hooks;
    // The client reads and replaces the parent session cookie through these hooks, which are
    // backed here by a local string.
    hooks.loadParentCookie = [&cookie] { return std::optional(cookie); };
    hooks.storeParentCookie = [&cookie](const std::string& value) { cookie = value; };
    ApiServiceLink link(clientOf(service, hooks));

    auto fetched = link.fetchPolicy("token-1");
    EXPECT_TRUE(finish(fetched).lockNow.active);
    EXPECT_EQ(service.lastRequest()->header("Authorization"), "Bearer token-1");

    auto refused = link.fetchPolicy("token-1");
    try {
        finish(refused);
        FAIL() << "expected the service's refusal";
    } catch (const MacError& error) {
        // A revocation arrives as a MacError carrying the HTTP status and the service's own code.
        EXPECT_EQ(error.code(), 401);
        EXPECT_EQ(error.serverErrorCode(), "device_revoked");
    }

    // The reply clears the cookie, but the request still sent the one held before logout.
    service.once("POST", "/api/v1/auth/logout", FakeReply::empty(204).withCookie("sid=; Max-Age=0"));
    auto logout = link.logOut();
    finish(logout);
    ASSERT_EQ(service.requests("POST", "/api/v1/auth/logout").size(), 1u);
    EXPECT_EQ(service.requests("POST", "/api/v1/auth/logout")[0].header("Cookie"), "sid=abc");
}

TEST(ProductionLinks, AGuardThatIsNotThereGivesNoStatus)
{
    TempDir dir;
    SocketGuardLink guard(dir.file("guard.sock"));
    auto status = guard.status();
    // A missing guard gives an empty status, not an exception.
    EXPECT_FALSE(finish(status));
}

TEST(ProductionLinks, AStoreOnTheRealLinksRefreshesFromTheService)
{
    // A Mac whose older version kept the device token: no guard answers, the
    // service is asked directly with that token.
    FakeService service;
    service.on("GET", "/api/v1/device/policy", FakeReply::json(lockedPolicyDocument()));
    service.on("GET", "/api/v1/device/offline-pride",
        FakeReply::json(Json::parse(R"({"totalMinutes": 30, "missionsCount": 1,
            "level": {"id": "l1", "title": "Start"}, "praises": []})")));
    StoreHarness h;
    const auto legacy = legacyCredentials("dev-1");
    // Legacy credentials are stored in the keychain under the child credentials key, where the
    // store finds them at startup.
    h.accounts().keychainWrite(AccountStorage::childCredentialsKey,
        bytesOf(PolicyCoding::encoder().encode(legacy)));

    AppDependencies deps;
    deps.guard = std::make_shared<SocketGuardLink>(h.dir.file("guard.sock"));
    deps.service = std::make_shared<ApiServiceLink>(clientOf(service));
    deps.secrets = h.secrets;
    deps.defaults = h.defaults;
    deps.setup = h.setup;
    deps.clock = h.clock;
    deps.sleeper = h.sleeper;
    deps.windows = h.windows;
    deps.wake = h.wake;
    auto store = std::make_unique<MacAppStore>(std::move(deps));
    // childPride is set once a refresh has finished, so the test waits up to 30 s for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return store->childPride().has_value(); }, 30000));

    ASSERT_TRUE(store->childPride());
    EXPECT_EQ(store->childPride()->totalMinutes, 30);
    // The locked policy from the service brings up the paused shield.
    EXPECT_TRUE(store->isPausedShieldShown());
    EXPECT_EQ(service.requests("GET", "/api/v1/device/policy")[0].header("Authorization"),
        "Bearer " + legacy.deviceToken);
    // One status failure is recorded, since no guard answers on the socket.
    EXPECT_EQ(store->statusFailures(), 1);
}

TEST(ProductionLinks, TheTimerSleeperEndsASleepOnItsTimerOrEverySleepAtOnceWhenInterrupted)
{
    using namespace std::chrono_literals;
    TimerSleeper sleeper;
    auto nap = sleeper.sleep(1ms);
    // Even a 1 ms sleep is not ready at once. finish waits for its timer, after which the sleep is
    // no longer counted.
    EXPECT_FALSE(nap.isReady());
    finish(nap);
    EXPECT_EQ(sleeper.sleeping(), 0u);

    auto poll = sleeper.sleep(10s);
    auto sent = sleeper.sleep(60s);
    EXPECT_EQ(sleeper.sleeping(), 2u);
    // Both sleeps end at once, long before their 10 s and 60 s are up.
    sleeper.interruptAll();
    EXPECT_TRUE(poll.isReady());
    EXPECT_TRUE(sent.isReady());
    EXPECT_EQ(sleeper.sleeping(), 0u);
}

TEST(ProductionLinks, AStoreThatEndsLeavesItsPollLoopAsleepNoLonger)
{
    StoreHarness h;
    const auto sleeper = std::make_shared<TimerSleeper>();
    AppDependencies deps;
    deps.guard = h.guard;
    deps.service = h.service;
    deps.secrets = h.secrets;
    deps.defaults = h.defaults;
    deps.setup = h.setup;
    deps.clock = h.clock;
    deps.sleeper = sleeper;
    deps.windows = h.windows;
    deps.wake = h.wake;
    auto store = std::make_unique<MacAppStore>(std::move(deps));
    // Waits until the poll loop, after startup, is in exactly one sleep.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sleeper->sleeping() == 1; }, 30000));

    // After the app's event loop, no timer would ever end that sleep.
    store.reset();
    // Destroying the store ends that sleep before reset returns.
    EXPECT_EQ(sleeper->sleeping(), 0u);
}
