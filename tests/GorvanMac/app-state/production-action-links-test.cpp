/*
 * Tests the production links behind the store's actions when no guard listens on the socket.
 * Pairing claims the code at a fake service without credentials and hands the new device token
 * over to setup. It then leaves the store with relay credentials and a banner saying the guard is
 * still starting. A pause or unpair through the socket link returns Unavailable rather than
 * failing.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app-state/production-links.h"
#include "store-fakes.h"
#include "support/fake-service.h"

using namespace gorvan;
using namespace gorvan::testing;

TEST(ProductionActionLinks, PairingClaimsAtTheServiceAndWaitsForAGuardThatIsNotThereYet)
{
    FakeService service;
    service.on("POST", "/api/v1/pairing/claim",
        FakeReply::json(Json{{"deviceId", "dev-9"}, {"deviceToken", "tok-9"}, {"childLabel", "Ola"}}));
    StoreHarness h;
    MacAPIClient::Settings settings;
    settings.origin = service.origin();
    // No guard relay: relayed calls fail as a guard that does not answer.
    auto client = std::make_shared<MacAPIClient>(settings, MacAPIClient::Hooks{});

    AppDependencies deps;
    // This socket file is never created, so every guard call finds nobody there.
    deps.guard = std::make_shared<SocketGuardLink>(h.dir.file("guard.sock"));
    deps.service = std::make_shared<ApiServiceLink>(client);
    deps.secrets = h.secrets;
    deps.defaults = h.defaults;
    deps.setup = h.setup;
    deps.clock = h.clock;
    deps.sleeper = h.sleeper;
    deps.windows = h.windows;
    deps.wake = h.wake;
    deps.location = h.location;
    MacAppStore store(std::move(deps));
    // Lets the store's startup work run before the action begins.
    StoreHarness::settle();

    auto pairing = store.pairThisMac("1234-5678", "MacBook Oli", "246810");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pairing.isReady(); }, 60000));

    const auto claims = service.requests("POST", "/api/v1/pairing/claim");
    ASSERT_EQ(claims.size(), 1u);
    // The code typed as "1234-5678" is claimed without its dash.
    EXPECT_EQ(claims[0].json()["code"], "12345678");
    EXPECT_EQ(claims[0].json()["deviceName"], "MacBook Oli");
    EXPECT_FALSE(claims[0].hasHeader("Authorization"));
    ASSERT_EQ(h.setup->handedOver.size(), 1u);
    EXPECT_EQ(h.setup->handedOver[0]->deviceToken, "tok-9");
    // Nothing relayed reached the service: the device's calls go through the guard.
    EXPECT_TRUE(service.requests("GET", "/api/v1/device/policy").empty());
    // The store keeps the relay marker as its token, while the real token "tok-9" went to setup.
    EXPECT_EQ(store.childCreds(), (MacChildCredentials{"dev-9", "via-root-guard", "Ola"}));
    EXPECT_EQ(store.bannerMessage(),
        "Mac połączony z kontem rodzica. Usługa ochrony jeszcze się uruchamia, stan odświeży się za chwilę.");
    EXPECT_FALSE(store.isBusy());
}

TEST(ProductionActionLinks, APauseOrUnpairWithoutAGuardIsUnavailable)
{
    TempDir dir;
    SocketGuardLink guard(dir.file("guard.sock"));
    auto pause = guard.pause("123456", std::nullopt);
    EXPECT_EQ(finish(pause), MacGuardIPC::PauseResult{MacGuardIPC::PauseResult::Unavailable{}});
    auto unpair = guard.unpair("123456");
    EXPECT_EQ(finish(unpair), MacGuardIPC::UnpairResult{MacGuardIPC::UnpairResult::Unavailable{}});
}
