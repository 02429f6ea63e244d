/*
 * Tests how MacAppStore handles its two overlay windows, the pause shield and the praise popup,
 * using a StoreHarness with fake windows, service, account storage and defaults. It also covers
 * acknowledging praise, ending a parent session and logging out a revoked device. Each test builds
 * its own harness and store with make(), drives the store directly, then checks both the store's
 * getters and the fakes' call logs. Several tests hold a fake call's gate so that a coroutine
 * stays suspended part way through. They then reset the pairing or destroy the store before
 * releasing it, to check that a late answer changes nothing.
 */
#include <gtest/gtest.h>

#include "api/api-error.h"
#include "store-fakes.h"

using namespace gorvan;
using namespace gorvan::testing;
using Mode = MacAppStore::Mode;

namespace {

using Log = std::vector<std::string>;

} // namespace

TEST(StoreShield, IsMadeOnceOverTheWholeScreenAndOnlyHiddenAfterwards)
{
    StoreHarness h;
    MacAppStore& store = h.make();
    // Hiding before any shield exists does nothing: no window is made and the fake window log
    // stays empty.
    store.updatePauseShield(false);
    EXPECT_FALSE(store.isPausedShieldShown());
    EXPECT_FALSE(store.shieldWindow());
    EXPECT_TRUE(h.windows->log.empty());

    store.updatePauseShield(true);
    // The second show finds the shield already made and only brings it to front and activates
    // again, so the expected log has one create followed by two front/activate pairs.
    store.updatePauseShield(true);
    EXPECT_TRUE(store.isPausedShieldShown());
    EXPECT_EQ(h.windows->log, (Log{"shield:create", "shield:front", "activate", "shield:front", "activate"}));
    EXPECT_EQ(h.windows->shield->frame, (ScreenRect{0, 0, 1920, 1080}));

    // A later change of the screen does not move it.
    h.windows->screen = ScreenRect{0, 0, 800, 600};
    // Hiding logs shield:out and showing again reuses the window with no new create or frame
    // change, so the frame keeps the 1920x1080 taken at creation although the fake screen is now
    // 800x600.
    store.updatePauseShield(false);
    store.updatePauseShield(true);
    EXPECT_EQ(h.windows->shield->frame, (ScreenRect{0, 0, 1920, 1080}));
    EXPECT_EQ(h.windows->log, (Log{"shield:create", "shield:front", "activate", "shield:front", "activate",
                                  "shield:out", "shield:front", "activate"}));
}

TEST(StoreShield, WithoutAScreenCoversTheUsualOne)
{
    StoreHarness h;
    // With no screen reported, the shield's frame falls back to 1440x900.
    h.windows->screen.reset();
    MacAppStore& store = h.make();
    store.updatePauseShield(true);
    EXPECT_EQ(h.windows->shield->frame, (ScreenRect{0, 0, 1440, 900}));
}

TEST(StorePraise, IsCentredOnTheVisibleScreenAndItsWindowReused)
{
    StoreHarness h;
    // The popup is 540x460, centred on the visible area: x = 0 + (1440 - 540) / 2 = 450 and y = 25
    // + (875 - 460) / 2 = 232.5.
    h.windows->visibleScreen = ScreenRect{0, 25, 1440, 875};
    MacAppStore& store = h.make();
    store.showPraisePopup(praise("p-1"));
    EXPECT_EQ(store.activePraisePopup()->id, "p-1");
    EXPECT_EQ(h.windows->praise->frame, (ScreenRect{450, 232.5, 540, 460}));

    // Without a visible screen the 1440x900 fallback is used: y = (900 - 460) / 2 = 220, and x
    // stays 450.
    h.windows->visibleScreen.reset();
    store.showPraisePopup(praise("p-2"));
    EXPECT_EQ(h.windows->praise->frame, (ScreenRect{450, 220, 540, 460}));
    // The second popup reuses the window: it logs praise:frame before front/activate and never a
    // second create.
    EXPECT_EQ(h.windows->log,
        (Log{"praise:create", "praise:front", "activate", "praise:frame", "praise:front", "activate"}));
}

TEST(StorePraise, AcknowledgingTellsTheServiceAndReloadsThePride)
{
    StoreHarness h;
    h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
    MacAppStore& store = h.make();

    // No popup is on screen, so the acknowledgement returns at once without calling the service.
    QCoro::waitFor(store.acknowledgePraise()); // nothing on screen: nothing sent
    EXPECT_EQ(h.service->ackPraise.count(), 0u);

    store.showPraisePopup(praise("p-1"));
    // The acknowledgement call times out, yet the popup still closes and the id is still recorded
    // as acknowledged; the call went out with "via-root-guard" as its token.
    h.service->ackPraise.throws(TransportError(TransportError::Kind::timedOut, "timed out"));
    h.service->pride.returns(prideWith({praise("p-1", true)}));
    QCoro::waitFor(store.acknowledgePraise());
    EXPECT_FALSE(store.activePraisePopup());
    EXPECT_FALSE(h.windows->praise->visible);
    EXPECT_TRUE(store.ackedPraiseIds().contains("p-1"));
    EXPECT_EQ(h.service->ackPraise.calls, (std::vector<std::vector<std::string>>{{"via-root-guard", "p-1"}}));
    ASSERT_TRUE(store.childPride());

    // A failed reload leaves no pride until the next refresh.
    store.showPraisePopup(praise("p-2"));
    // The pride reload now fails: childPride is cleared and no error message is set.
    h.service->pride.throws(TransportError(TransportError::Kind::timedOut, "timed out"));
    QCoro::waitFor(store.acknowledgePraise());
    EXPECT_FALSE(store.childPride());
    EXPECT_FALSE(store.errorMessage());
}

TEST(StorePraise, AnAcknowledgementThatOutlivedItsPairingBringsNoPrideBack)
{
    const char* waitsOn[] = {"acknowledgement", "pride"};
    // Runs once with the gate on the acknowledgement call and once on the pride reload, so the
    // reset lands at each await point in turn.
    for (const std::string step : waitsOn) {
        SCOPED_TRACE(step);
        StoreHarness h;
        h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
        MacAppStore& store = h.make();
        h.service->pride.returns(prideWith({praise("p-1", true)}));
        store.showPraisePopup(praise("p-1"));
        CallGate& gate = step == "acknowledgement" ? h.service->ackPraise.gate : h.service->pride.gate;
        gate.hold();
        auto acknowledging = store.acknowledgePraise();
        ASSERT_EQ(gate.waiting(), 1u);

        // The reset happens while the coroutine is suspended; after release the store must stay in
        // chooser mode and must not store the late pride answer.
        store.resetLocalPairing();
        gate.pass();
        gate.releaseAll();
        EXPECT_TRUE(acknowledging.isReady());
        EXPECT_EQ(store.mode(), Mode::chooser);
        EXPECT_FALSE(store.childPride());
        EXPECT_FALSE(store.activePraisePopup());
    }
}

TEST(StorePraise, AcknowledgingWithoutAPairingOnlyHidesTheWindow)
{
    // Nothing is saved as public info, so the store has no pairing: acknowledging hides the popup
    // and calls neither ackPraise nor pride.
    StoreHarness h;
    MacAppStore& store = h.make();
    store.showPraisePopup(praise("p-1"));
    QCoro::waitFor(store.acknowledgePraise());
    EXPECT_FALSE(h.windows->praise->visible);
    EXPECT_EQ(h.service->ackPraise.count(), 0u);
    EXPECT_EQ(h.service->pride.count(), 0u);
}

TEST(StoreParentSession, EndsLocallyAndAtTheServiceAndTheCookieGoesEvenWhenTheLogOutFails)
{
    StoreHarness h;
    h.accounts().keychainWrite(AccountStorage::parentCookieKey, bytesOf("sid=1"));
    MacAppStore& store = h.make();
    store.setGuardian(MacGuardian{"g-1", "rodzic@example.pl"});
    store.setChildren({MacChild{"c-1", "Ola", {}}});
    store.setActiveCodes({{"c-1", MacPairingCode{"123456", timestampFromUnix(1767300000)}}});
    store.setSelectedAges({{"dev-1", 9}});
    // The service log-out fails with 500; the session still ends locally and the stored cookie is
    // still deleted.
    h.service->logout.throws(MacError(500, "Błąd serwera (500)"));

    QCoro::waitFor(store.endParentSession());
    EXPECT_FALSE(store.guardian());
    EXPECT_TRUE(store.children().empty());
    EXPECT_TRUE(store.activeCodes().empty());
    // Guardian, children and codes are cleared, but the selected ages survive and the mode stays
    // parent.
    EXPECT_EQ(store.selectedAges().size(), 1u);
    EXPECT_EQ(store.mode(), Mode::parent);
    EXPECT_EQ(h.service->logout.count(), 1u);
    EXPECT_FALSE(h.accounts().keychainRead(AccountStorage::parentCookieKey));
}

TEST(StoreParentSession, WithoutAReadableCookieNothingIsSentOrDeleted)
{
    StoreHarness h;
    MacAppStore& store = h.make();
    store.setGuardian(MacGuardian{"g-1", "rodzic@example.pl"});
    // No cookie is stored: the local session ends and nothing is sent.
    QCoro::waitFor(store.endParentSession());
    EXPECT_FALSE(store.guardian());
    EXPECT_EQ(h.service->logout.count(), 0u);

    // A stored cookie the store cannot read is neither sent to the service nor deleted.
    h.accounts().keychainWrite(AccountStorage::parentCookieKey, bytesOf("sid=\xff"));
    QCoro::waitFor(store.endParentSession());
    EXPECT_EQ(h.service->logout.count(), 0u);
    EXPECT_TRUE(h.accounts().keychainRead(AccountStorage::parentCookieKey));
}

TEST(StoreParentSession, TheCookieGoesEvenWhenTheStoreIsGoneBeforeTheServiceAnswers)
{
    StoreHarness h;
    h.accounts().keychainWrite(AccountStorage::parentCookieKey, bytesOf("sid=1"));
    MacAppStore& store = h.make();
    h.service->logout.gate.hold();
    auto ending = store.endParentSession();
    // The store is destroyed while logout is held; releasing the call still completes the task,
    // and the cookie is removed afterwards.
    h.store.reset();
    h.service->logout.gate.releaseOne();
    EXPECT_TRUE(ending.isReady());
    EXPECT_FALSE(h.accounts().keychainRead(AccountStorage::parentCookieKey));
}

TEST(StoreRevokedLogOut, ForgetsThePairingAndKeepsTheWindowsForLater)
{
    StoreHarness h;
    h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", true});
    h.accounts().keychainWrite(AccountStorage::childCredentialsKey, bytesOf("{}"));
    h.defaults->setData(AccountStorage::legacyPinLockoutKey, bytesOf("{}"));
    MacAppStore& store = h.make();
    store.setChildPolicy(lockedPolicy());
    store.setChildPride(prideWith({}));
    store.setProtectionPaused(true);
    store.setDaemonActive(true);
    store.updatePauseShield(true);
    store.showPraisePopup(praise("p-1"));

    // Revocation clears credentials, policy, the daemon flag and both overlays and sets the
    // explanatory banner, while the pride and the paused flag are kept.
    store.logoutRevokedDevice();
    EXPECT_EQ(store.mode(), Mode::chooser);
    EXPECT_FALSE(store.childCreds());
    EXPECT_FALSE(store.childPolicy());
    EXPECT_FALSE(store.daemonActive());
    EXPECT_FALSE(store.isPausedShieldShown());
    EXPECT_FALSE(store.activePraisePopup());
    EXPECT_FALSE(h.windows->shield->visible);
    EXPECT_FALSE(h.windows->praise->visible);
    EXPECT_EQ(store.bannerMessage(),
        std::string("Ten komputer odłączono od konta rodzica w YoPimo, więc ochrona na nim nie działa."));
    EXPECT_TRUE(store.childPride());
    EXPECT_TRUE(store.protectionPaused());
    // The legacy warning is set, and the saved public info, the child credentials and the legacy
    // PIN lockout entry are all removed from storage.
    EXPECT_TRUE(store.legacyPairingWarning());
    EXPECT_FALSE(h.accounts().loadPublicInfo());
    EXPECT_FALSE(h.accounts().keychainRead(AccountStorage::childCredentialsKey));
    EXPECT_FALSE(h.defaults->data(AccountStorage::legacyPinLockoutKey));

    // The windows were hidden, not destroyed: showing either overlay again hands back the same
    // fake window objects.
    const auto* shield = h.windows->shield;
    const auto* praiseWindow = h.windows->praise;
    store.updatePauseShield(true);
    store.showPraisePopup(praise("p-2"));
    EXPECT_EQ(h.windows->shield, shield);
    EXPECT_EQ(h.windows->praise, praiseWindow);
}
