/*
 * Checks the full-screen pause shield against a started store: its texts for a plain lock and for
 * a reached daily limit, its three buttons for sport, more time and a call for help, and that it
 * fits a 1280×800 screen in every state. The shield reads the store directly, so each expectation
 * follows a store setter with no settle step between them.
 */
#include <functional>

#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

#include "GorvanMac/app-state/store-fakes.h"
#include "brand/filled-button.h"
#include "brand/pimo-view.h"
#include "brand/status-pill.h"
#include "screens/pause-shield-overlay-view.h"
#include "screens/screen-text.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// Child credentials whose token is the store's relay marker; the service calls below expect that
// marker as their first argument.
MacChildCredentials paired()
{
    return MacChildCredentials{"dev-1", std::string(MacAppStore::relayMarker), "Ola"};
}

} // namespace

TEST(MacPauseShieldOverlayView, TextsFollowWhyTheScreenIsLocked)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    MacPauseShieldOverlayView shield(store);

    EXPECT_EQ(shield.mascot()->pose(), PimoPose::zabawa);
    EXPECT_EQ(shield.mascot()->bubble(), QStringLiteral("Teraz przerwa od ekranu. Co robimy?"));
    EXPECT_EQ(shield.title()->text(), QStringLiteral("Komputer jest teraz zablokowany."));

    // Only the bubble and title change for a reached limit; the pose is not checked again.
    store.setScreenLimitReached(true);
    EXPECT_EQ(shield.mascot()->bubble(), QStringLiteral("Na dziś koniec ekranu. Czas na ruch!"));
    EXPECT_EQ(shield.title()->text(), QStringLiteral("Limit dzienny wykorzystany. Nowy limit od północy."));
}

// The sport button is disabled for any positive cooldown and enabled again at zero. The
// call-for-help button shows a sending text and is disabled while sending, gives way to a white
// pill once sent, and returns when sent is cleared, which also removes the pill.
TEST(MacPauseShieldOverlayView, SportWaitsForTheCooldownAndTalkFollowsTheCall)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    store.setChildCreds(paired());
    MacPauseShieldOverlayView shield(store);

    EXPECT_EQ(shield.sportButton()->text(), QStringLiteral("Zapisz 30 min sportu"));
    EXPECT_TRUE(shield.sportButton()->isEnabled());
    store.setMissionCooldownRemaining(1);
    EXPECT_FALSE(shield.sportButton()->isEnabled());
    store.setMissionCooldownRemaining(0);
    EXPECT_TRUE(shield.sportButton()->isEnabled());

    EXPECT_EQ(shield.moreTimeButton()->text(), QStringLiteral("Poproś rodzica o więcej czasu"));
    EXPECT_EQ(shield.sosButton()->text(), QStringLiteral("Poproś rodzica o rozmowę"));
    store.setSosSending(true);
    EXPECT_EQ(shield.sosButton()->text(), QStringLiteral("Wysyłanie..."));
    EXPECT_FALSE(shield.sosButton()->isEnabled());
    // The request for more time is never held back.
    EXPECT_TRUE(shield.moreTimeButton()->isEnabled());

    store.setSosSending(false);
    store.setSosSent(true);
    // isVisibleTo(&shield) judges visibility relative to the shield, so it works although the
    // shield is never shown here.
    EXPECT_FALSE(shield.sosButton()->isVisibleTo(&shield));
    ASSERT_NE(shield.sosPill(), nullptr);
    EXPECT_EQ(shield.sosPill()->text(), QStringLiteral("Wysłano. Rodzic już wie."));
    EXPECT_EQ(shield.sosPill()->color(), QColor(Qt::white));
    store.setSosSent(false);
    EXPECT_EQ(shield.sosPill(), nullptr);
    EXPECT_TRUE(shield.sosButton()->isVisibleTo(&shield));
}

// Exactly three buttons under the shield, each one of the three actions, so no close button exists
// under any name.
TEST(MacPauseShieldOverlayView, OffersNoWayToCloseIt)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    MacPauseShieldOverlayView shield(store);
    const auto buttons = shield.findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 3);
    for (QAbstractButton* button : buttons)
        EXPECT_TRUE(button == shield.sportButton() || button == shield.moreTimeButton()
            || button == shield.sosButton())
            << button->objectName().toStdString();
}

// Clicks a shown shield's buttons against the fake service; every call carries the relay marker
// first. Sport records "sport" and "30" and starts a cooldown that disables it, and more time may
// be asked twice in a row.
TEST(MacPauseShieldOverlayView, EachOfferStartsItsStoreAction)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    store.setChildCreds(paired());
    MacPauseShieldOverlayView shield(store);
    shield.resize(1280, 800);
    shield.show();
    const std::string relay(MacAppStore::relayMarker);

    QTest::mouseClick(shield.sportButton(), Qt::LeftButton);
    ASSERT_EQ(h.service->mission.count(), 1u);
    EXPECT_EQ(h.service->mission.calls[0], (std::vector<std::string>{relay, "sport", "30"}));
    // The cooldown the store started holds the button back.
    EXPECT_GT(store.missionCooldownRemaining(), 0);
    EXPECT_FALSE(shield.sportButton()->isEnabled());

    QTest::mouseClick(shield.moreTimeButton(), Qt::LeftButton);
    QTest::mouseClick(shield.moreTimeButton(), Qt::LeftButton);
    ASSERT_EQ(h.service->request.count(), 2u);
    EXPECT_EQ(h.service->request.calls[0], (std::vector<std::string>{relay, "application"}));

    // While the call for help is on its way the button waits, then the pill
    // takes its place.
    // The pill stays for the store's while after the call went.
    h.sleeper->timer(std::chrono::seconds(60)).hold();
    h.service->request.gate.hold();
    QTest::mouseClick(shield.sosButton(), Qt::LeftButton);
    ASSERT_EQ(h.service->request.count(), 3u);
    EXPECT_EQ(h.service->request.calls[2], (std::vector<std::string>{relay, "sos_help"}));
    EXPECT_FALSE(shield.sosButton()->isEnabled());
    EXPECT_EQ(shield.sosButton()->text(), QStringLiteral("Wysyłanie..."));
    h.service->request.gate.releaseAll();
    EXPECT_TRUE(store.sosSent());
    ASSERT_NE(shield.sosPill(), nullptr);
    EXPECT_EQ(shield.sosPill()->text(), QStringLiteral("Wysłano. Rodzic już wie."));
}

// The states build on each other, so the last one has the limit, the cooldown and the sent pill at
// once. In each, the shield's minimum height must fit the screen and its size must stay exactly
// the screen's.
TEST(MacPauseShieldOverlayView, FitsASmallScreenInEveryState)
{
    // The shield covers the whole screen: taller than the screen, it would
    // hide its own bottom.
    const QSize screen(1280, 800);
    StoreHarness h;
    MacAppStore& store = h.started();
    store.setChildCreds(paired());
    MacPauseShieldOverlayView shield(store);
    shield.resize(screen);
    shield.show();
    struct State {
        const char* name;
        std::function<void()> set;
    };
    const State states[] = {
        {"locked", [] {}},
        {"limit", [&] { store.setScreenLimitReached(true); }},
        {"cooldown and sending", [&] {
             store.setMissionCooldownRemaining(1200);
             store.setSosSending(true);
         }},
        {"sent", [&] {
             store.setSosSending(false);
             store.setSosSent(true);
         }},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        state.set();
        QApplication::processEvents();
        EXPECT_LE(shield.minimumSize().height(), screen.height());
        EXPECT_EQ(shield.width(), screen.width());
        EXPECT_EQ(shield.height(), screen.height());
    }
    // The cumulative states end with the pill shown.
    EXPECT_NE(shield.sosPill(), nullptr);
}
