/*
 * Tests the parent home, alerts and add-child screens, along with log-out and mark-all-read. Those
 * two send their own requests through a real MacAPIClient to a local FakeService, not through the
 * harness's fake service. For them the harness gets a stored parent cookie and that client before
 * the store starts, the origin is either live or closed, and the keychain is read afterwards to
 * see which cookie was kept. The other tests fill the store, draw a screen, find widgets by name
 * and check the calls the harness's fake service recorded.
 */
#include <optional>

#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "api/account-storage.h"
#include "api/api-client.h"
#include "api/api-error.h"
#include "app-state/action-texts.h"
#include "brand/brand.h"
#include "brand/card.h"
#include "brand/choice-row.h"
#include "brand/field.h"
#include "brand/link-button.h"
#include "brand/primary-button.h"
#include "brand/step-header.h"
#include "parent-screens-fixture.h"
#include "screens/screen-text.h"
#include "support/fake-service.h"

using namespace gorvan;
using namespace gorvan::testing;

using Screen = MacParentModeView::Screen;

namespace {

// The paths the FakeService answers on and keeps the requests of.
constexpr const char* logoutPath = "/api/v1/auth/logout";
constexpr const char* ackAllPath = "/api/v1/alerts/ack-all";

// A client of the screens' own calls, on the harness's stored cookie.
std::shared_ptr<const MacAPIClient> clientFor(const std::string& origin, StoreHarness& h)
{
    // legacyOrigin is set to the same origin, so every request the client makes goes to the one
    // fake or closed address.
    MacAPIClient::Settings settings;
    settings.origin = origin;
    settings.legacyOrigin = origin;
    // Five-second idle and connect limits bound each call, well within waitFor's 30 seconds.
    settings.session.idle = std::chrono::seconds(5);
    settings.session.connect = std::chrono::seconds(5);
    // The client is built on the harness's account hooks, which the cookie checks below rely on:
    // what it sends and keeps is read from and written back to that stored cookie.
    return std::make_shared<MacAPIClient>(settings, h.accounts().clientHooks());
}

// An origin where nothing listens any more.
std::string closedOrigin()
{
    // The service starts and its origin is taken, then it is destroyed on return, leaving nothing
    // listening there.
    FakeService gone;
    return gone.origin();
}

std::optional<std::string> storedCookie(StoreHarness& h)
{
    // The raw bytes stored under the parent cookie key, as a string; nullopt when none are stored.
    const auto bytes = h.accounts().keychainRead(AccountStorage::parentCookieKey);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

TEST(ParentHome, ChildRowsTakeTheirColourFromTheirPlaceInTheList)
{
    SignedInParent p;
    p.store.setChildren({child("c1", "Ola", {device("d1", "c1", "Laptop Oli")}), child("c2", "Kuba"),
        child("c3", "Zosia"), child("c4", "Antek"), child("c5", "Maja")});
    p.view();

    // Colours cycle through four by position: the fifth child, index 4, wraps back to teal, the
    // first colour.
    const QColor expected[] = {YPBrand::teal, YPBrand::violet, YPBrand::amber, YPBrand::green, YPBrand::teal};
    const char* ids[] = {"c1", "c2", "c3", "c4", "c5"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(ids[i]);
        auto* row = p.find<GVChoiceRow>(QStringLiteral("childRow:") + QString::fromLatin1(ids[i]));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->color(), expected[i]);
        EXPECT_EQ(row->icon(), QStringLiteral("person.fill"));
    }
    auto* first = p.find<GVChoiceRow>(QStringLiteral("childRow:c1"));
    EXPECT_EQ(first->title(), QStringLiteral("Ola"));
    // The subtitle is the shared device summary text for the child's own devices.
    EXPECT_EQ(first->subtitle(), QString::fromStdString(deviceSummaryText(p.store.children()[0].devices)));
    auto* add = p.find<GVChoiceRow>(QStringLiteral("addChildRow"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->color(), YPBrand::navy);
    EXPECT_FALSE(add->subtitle().has_value());
    // The email comes from the guardian the fixture signs in with.
    EXPECT_EQ(p.find<MacText>(QStringLiteral("homeEmail"))->text(), QStringLiteral("rodzic@example.com"));

    // A row leads to its child by id; the add row to the form.
    p.clickOn(p.find<GVChoiceRow>(QStringLiteral("childRow:c4")));
    EXPECT_EQ(p.view().screen(), Screen::child(QStringLiteral("c4")));
    p.at(Screen::home());
    p.clickOn(p.find<GVChoiceRow>(QStringLiteral("addChildRow")));
    EXPECT_EQ(p.view().screen(), Screen::addChild());
}

TEST(ParentHome, WithoutChildrenOnlyTheAddRowShows)
{
    SignedInParent p;
    p.view();
    // With no children the add row is the only row on the page.
    EXPECT_EQ(p.view().page()->findChildren<GVChoiceRow*>().size(), 1u);
    EXPECT_NE(p.find<GVChoiceRow>(QStringLiteral("addChildRow")), nullptr);
}

TEST(ParentHome, TheAlertsRowCountsTheAlertsAndShowsOnlyWithSome)
{
    SignedInParent p;
    p.view();
    // With no alerts the row is not drawn at all.
    EXPECT_EQ(p.find<GVChoiceRow>(QStringLiteral("alertsRow")), nullptr);

    p.store.setAlerts({alert("a1", "Próba obejścia", "Ktoś zmienił DNS."), alert("a2", "Blokada", "Strona 18+."),
        alert("a3", "Nowe urządzenie", "Sparowano Maca.")});
    p.settle();
    auto* row = p.find<GVChoiceRow>(QStringLiteral("alertsRow"));
    ASSERT_NE(row, nullptr);
    // The title carries the count: three alerts give "Alarmy: 3".
    EXPECT_EQ(row->title(), QStringLiteral("Alarmy: 3"));
    EXPECT_EQ(row->subtitle(), QStringLiteral("Zobacz, co się stało."));
    EXPECT_EQ(row->icon(), QStringLiteral("bell.fill"));
    EXPECT_EQ(row->color(), YPBrand::coral);
    // Navigation leaves an error on show.
    p.store.setErrorMessage(std::string("Coś poszło nie tak."));
    p.clickOn(row);
    EXPECT_EQ(p.view().screen(), Screen::alerts());
    // The error set before the click is still there after moving to the alerts screen.
    EXPECT_TRUE(p.store.errorMessage().has_value());
}

TEST(ParentAlerts, EveryAlertShowsItsTitleAndMessageInOrder)
{
    SignedInParent p;
    p.store.setAlerts({alert("a1", "Próba obejścia", "Ktoś zmienił DNS."), alert("a2", "Blokada", "Strona 18+.")});
    p.at(Screen::alerts());

    EXPECT_EQ(p.find<GVStepHeader>(QStringLiteral("alertsHeader"))->title(), QStringLiteral("Alarmy"));
    EXPECT_FALSE(p.find<GVStepHeader>(QStringLiteral("alertsHeader"))->subtitle().has_value());
    auto* card = p.find<GVCard>(QStringLiteral("alertsCard"));
    ASSERT_NE(card, nullptr);
    // One row per alert in the card, in the store's order.
    ASSERT_EQ(card->contentLayout()->count(), 2);
    const QStringList titles{QStringLiteral("Próba obejścia"), QStringLiteral("Blokada")};
    const QStringList messages{QStringLiteral("Ktoś zmienił DNS."), QStringLiteral("Strona 18+.")};
    for (int i = 0; i < 2; ++i) {
        QWidget* row = card->contentLayout()->itemAt(i)->widget();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->findChild<MacText*>(QStringLiteral("alertTitle"))->text(), titles[i]);
        EXPECT_EQ(row->findChild<MacText*>(QStringLiteral("alertMessage"))->text(), messages[i]);
    }
    auto* button = p.find<GVPrimaryButton>(QStringLiteral("markAllReadButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isBusy());
    p.store.setIsBusy(true);
    p.settle();
    // The button is looked up again because the busy redraw replaced the page.
    EXPECT_TRUE(p.find<GVPrimaryButton>(QStringLiteral("markAllReadButton"))->isBusy());

    // No alerts: an empty card.
    p.store.setAlerts({});
    p.settle();
    // An empty list still draws the card, just with no rows in it.
    EXPECT_EQ(p.find<GVCard>(QStringLiteral("alertsCard"))->contentLayout()->count(), 0);
}

TEST(ParentHome, LogOutSignsOutLocallyWhateverTheServiceAnswers)
{
    struct Case {
        const char* name;
        bool serviceRuns;
    };
    for (const Case& c : {Case{"an error answer", true}, Case{"no connection", false}}) {
        SCOPED_TRACE(c.name);
        FakeService service;
        // A refusal with a new cookie: nothing of it is kept.
        service.on("POST", logoutPath, FakeReply::error(500, "internal").withCookie("sid=renewed; Path=/"));
        // A live origin where the service answers 500, or a closed one where the connection fails.
        const std::string origin = c.serviceRuns ? service.origin() : closedOrigin();
        // prepare runs before the store starts, so the stored cookie and the client are in place
        // when the store is made.
        SignedInParent p([&](StoreHarness& h) {
            h.accounts().storeParentCookie("sid=abc");
            h.client = clientFor(origin, h);
        });
        MacAppStore& store = p.store;
        store.setChildren({child("c1", "Ola")});
        store.setAlerts({alert("a1", "Blokada", "Strona 18+.")});
        store.setActiveCodes({{"c1", MacPairingCode{"123456", timestampFromUnix(1767262000)}}});
        store.setSelectedAges({{"d1", 9}});
        MacParentModeView& view = p.view();

        p.clickOn(p.find<GVLinkButton>(QStringLiteral("logOutLink")));
        // The request runs asynchronously; the guardian going away marks the local sign-out.
        ASSERT_TRUE(p.waitFor([&] { return !store.guardian().has_value(); }));

        // The stored cookie is removed even though the 500 reply carried a renewed one.
        EXPECT_FALSE(storedCookie(p.h).has_value());
        EXPECT_TRUE(store.children().empty());
        EXPECT_TRUE(store.alerts().empty());
        EXPECT_TRUE(store.activeCodes().empty());
        // Selected ages outlive the log-out, while children, alerts and codes are cleared.
        EXPECT_EQ(store.selectedAges().size(), 1u);
        EXPECT_EQ(store.mode(), MacAppStore::Mode::parent);
        // The view is reset to the first login step on the home screen, still in parent mode.
        EXPECT_EQ(view.loginStep(), MacParentModeView::LoginStep::email);
        EXPECT_EQ(view.screen(), Screen::home());
        // The store's own log-out was not used.
        EXPECT_EQ(p.h.service->logout.count(), 0u);
        if (c.serviceRuns) {
            const auto sent = service.requests("POST", logoutPath);
            ASSERT_EQ(sent.size(), 1u);
            // The request carries the stored cookie as it was, an empty body and no Authorization
            // header.
            EXPECT_EQ(sent[0].header("Cookie"), "sid=abc");
            EXPECT_TRUE(sent[0].body.empty());
            EXPECT_FALSE(sent[0].hasHeader("Authorization"));
        }
    }
}

TEST(ParentAlerts, MarkingReadKeepsARenewedCookieReloadsAndGoesHome)
{
    struct Case {
        const char* name;
        std::optional<FakeReply> reply; // none: nothing listens
        std::optional<std::string> cookieAfter;
    };
    // A renewed cookie replaces the stored one even on a 503 refusal; an emptied cookie or no
    // connection leaves sid=abc in place.
    const Case cases[] = {
        {"a renewed cookie", FakeReply::empty(204).withCookie("sid=renewed; Path=/; HttpOnly"), "sid=renewed"},
        {"an emptied cookie", FakeReply::empty(204).withCookie("sid=; Max-Age=0"), "sid=abc"},
        {"a refusal with a cookie", FakeReply::error(503, "busy").withCookie("sid=other"), "sid=other"},
        {"no connection", std::nullopt, "sid=abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService service;
        if (c.reply)
            service.on("POST", ackAllPath, *c.reply);
        const std::string origin = c.reply ? service.origin() : closedOrigin();
        SignedInParent p([&](StoreHarness& h) {
            h.accounts().storeParentCookie("sid=abc");
            h.client = clientFor(origin, h);
        });
        StoreHarness& h = p.h;
        MacAppStore& store = p.store;
        store.setAlerts({alert("a1", "Blokada", "Strona 18+.")});
        // Answers for the reload after marking read; each is expected to be fetched once.
        h.service->children.returns(std::vector<MacChild>{child("c1", "Ola")});
        h.service->alerts.returns(std::vector<MacAlert>{});
        MacParentModeView& view = p.at(Screen::alerts());

        p.clickOn(p.find<GVPrimaryButton>(QStringLiteral("markAllReadButton")));
        // Every case ends on the home screen, the failing ones included.
        ASSERT_TRUE(p.waitFor([&] { return view.screen() == Screen::home(); }));

        EXPECT_EQ(storedCookie(h), c.cookieAfter);
        EXPECT_EQ(h.service->children.count(), 1u);
        EXPECT_EQ(h.service->alerts.count(), 1u);
        // The alerts are empty because the reload answered an empty list.
        EXPECT_TRUE(store.alerts().empty());
        ASSERT_EQ(store.children().size(), 1u);
        if (c.reply) {
            const auto sent = service.requests("POST", ackAllPath);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].header("Cookie"), "sid=abc");
        }
    }
}

TEST(ParentAddChild, TheNameIsTrimmedCheckedAndKeptUntilTheChildIsAdded)
{
    SignedInParent p;
    p.at(Screen::addChild());
    auto* field = p.find<GVField>(QStringLiteral("childNameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("Imię, np. Zosia"));
    GVStepPage* page = p.view().page();

    // Blank: refused here, nothing sent. Typing does not redraw.
    QTest::keyClicks(field->lineEdit(), QStringLiteral(" \t  "));
    p.settle();
    // The same page pointer shows that typing into the field did not redraw.
    EXPECT_EQ(p.view().page(), page);
    p.clickOn(p.find<GVPrimaryButton>(QStringLiteral("addChildButton")));
    // Spaces and a tab trim to nothing, so the screen refuses them itself and sends no request.
    EXPECT_EQ(p.store.errorMessage(), "Wpisz imię dziecka.");
    EXPECT_EQ(p.h.service->newChild.count(), 0u);
    EXPECT_EQ(p.view().screen(), Screen::addChild());

    // The store refuses: the form stays with the name typed.
    p.h.service->newChild.throws(MacError(409, "Takie dziecko już jest."));
    p.find<GVField>(QStringLiteral("childNameField"))->setText(QStringLiteral("  Zosia\t"));
    p.clickOn(p.find<GVPrimaryButton>(QStringLiteral("addChildButton")));
    ASSERT_EQ(p.h.service->newChild.count(), 1u);
    // The request gets the trimmed name, "Zosia", while the field keeps what was typed.
    EXPECT_EQ(p.h.service->newChild.calls[0], std::vector<std::string>{"Zosia"});
    EXPECT_EQ(p.store.errorMessage(), "Takie dziecko już jest.");
    EXPECT_EQ(p.view().screen(), Screen::addChild());
    // After the refusal the view still holds the untrimmed name, and the redrawn field shows it.
    EXPECT_EQ(p.view().newChildName(), QStringLiteral("  Zosia\t"));
    EXPECT_EQ(p.find<GVField>(QStringLiteral("childNameField"))->text(), QStringLiteral("  Zosia\t"));

    // Success, with the earlier error still showing: cleared, name emptied, home.
    p.h.service->newChild.succeeds();
    p.h.service->children.returns(std::vector<MacChild>{child("c1", "Zosia")});
    p.clickOn(p.find<GVPrimaryButton>(QStringLiteral("addChildButton")));
    EXPECT_EQ(p.h.service->newChild.count(), 2u);
    // Success clears the earlier error, sets the banner, empties the name and goes home.
    EXPECT_FALSE(p.store.errorMessage().has_value());
    EXPECT_EQ(p.store.bannerMessage(), "Dziecko dodane.");
    EXPECT_EQ(p.view().newChildName(), QString());
    EXPECT_EQ(p.view().screen(), Screen::home());
    EXPECT_NE(p.find<GVChoiceRow>(QStringLiteral("childRow:c1")), nullptr);
}

// The parent left parent mode while the request ran: the store still adds the child.
TEST(ParentAddChild, AViewGoneBeforeTheChildIsAddedIsLeftAlone)
{
    SignedInParent p;
    p.at(Screen::addChild());
    // The add request is held so the view can be destroyed while it is still running.
    p.h.service->newChild.gate.hold();
    p.find<GVField>(QStringLiteral("childNameField"))->setText(QStringLiteral("Zosia"));
    p.clickOn(p.find<GVPrimaryButton>(QStringLiteral("addChildButton")));
    ASSERT_EQ(p.h.service->newChild.gate.waiting(), 1u);
    p.dropView();
    // Once the request goes through with no view left, the store still finishes the add and sets
    // its banner.
    p.h.service->newChild.gate.pass();
    p.h.service->newChild.gate.releaseAll();
    EXPECT_EQ(p.store.bannerMessage(), "Dziecko dodane.");
}
