/*
 * Tests the parent-side actions of MacAppStore: remote actions on a child's device, pairing codes,
 * sign-in and registration, and restoring a stored parent session, together with
 * deviceSummaryText. The ParentStore fixture is a started harness with a stored parent cookie and
 * a guardian set. The table test runs each action twice. Once its call is held by a gate, so
 * isBusy can be checked while the call is pending; once the call fails. Both runs check the
 * banner, the error text and whether the children list is reloaded through the service.
 */
#include <gtest/gtest.h>

#include <functional>

#include "api/api-error.h"
#include "app-state/action-texts.h"
#include "store-fakes.h"

using namespace gorvan;
using namespace gorvan::testing;
using Mode = MacAppStore::Mode;

namespace {

MacError serviceSays(const std::string& message)
{
    // A service refusal whose message the store is expected to show unchanged as the error text.
    return MacError(409, message);
}

MacMeResponse account(const std::string& email)
{
    // An account answer for guardian g-1 with the given email; the second field is passed as
    // "f-1".
    return MacMeResponse{MacGuardian{"g-1", email}, "f-1"};
}

// A parent signed in on this Mac, after the start-up.
struct ParentStore {
    ParentStore()
    {
        // The cookie is stored before start-up and the guardian is set after it, so each test
        // begins from a signed-in parent.
        h.accounts().storeParentCookie("gv_session=abc");
        h.started();
        h.store->setGuardian(MacGuardian{"g-1", "rodzic@example.pl"});
    }
    MacAppStore& store() { return *h.store; }

    StoreHarness h;
};

MacDeviceSummary device(const std::string& syncState)
{
    MacDeviceSummary summary;
    // The id is derived from the state, for example "dev-pending".
    summary.id = "dev-" + syncState;
    summary.syncState = syncState;
    return summary;
}

} // namespace

TEST(StoreParentActions, RemoteActionsHoldBusyAndShowTheirBannerAndReloadOnlyOnSuccess)
{
    // Each case gives how to start the action, the gate of its service call, how to make that call
    // fail, the banner expected on success and whether success reloads the children list; a banner
    // of nullopt means the earlier banner stays.
    struct Case {
        std::string name;
        std::function<QCoro::Task<>(MacAppStore&)> start;
        std::function<CallGate&(FakeServiceLink&)> gate;
        std::function<void(FakeServiceLink&)> fail;
        std::optional<std::string> banner;
        bool reloads;
    };
    const std::vector<Case> cases = {
        {"addChild", [](MacAppStore& s) { return s.addChild(" \tOla "); },
            [](FakeServiceLink& f) -> CallGate& { return f.newChild.gate; },
            [](FakeServiceLink& f) { f.newChild.throws(serviceSays("Nie")); }, "Dziecko dodane.", true},
        {"createPairingCode", [](MacAppStore& s) { return s.createPairingCode("c-1"); },
            [](FakeServiceLink& f) -> CallGate& { return f.pairingCode.gate; },
            [](FakeServiceLink& f) { f.pairingCode.throws(serviceSays("Nie")); }, std::nullopt, false},
        {"lock", [](MacAppStore& s) { return s.setLockNow("d-1", true); },
            [](FakeServiceLink& f) -> CallGate& { return f.lock.gate; },
            [](FakeServiceLink& f) { f.lock.throws(serviceSays("Nie")); },
            "Blokada wysłana do urządzenia. Na iPhonie i iPadzie blokuje gry, pobrane aplikacje i internet, na "
            "komputerze i Androidzie internet i przeglądarki.",
            true},
        {"unlock", [](MacAppStore& s) { return s.unlockTemporarily("d-1", 30); },
            [](FakeServiceLink& f) -> CallGate& { return f.unlock.gate; },
            [](FakeServiceLink& f) { f.unlock.throws(serviceSays("Nie")); },
            "Urządzenie odblokowane na 30 min. Szkodliwe strony są nadal blokowane.", true},
        {"remoteUnpair", [](MacAppStore& s) { return s.remoteUnpair("d-1"); },
            [](FakeServiceLink& f) -> CallGate& { return f.unpairDevice.gate; },
            [](FakeServiceLink& f) { f.unpairDevice.throws(serviceSays("Nie")); },
            "Urządzenie odłączone. Ochrona na nim jest wyłączona.", true},
        {"praise", [](MacAppStore& s) { return s.sendPraise("d-1"); },
            [](FakeServiceLink& f) -> CallGate& { return f.sendPraise.gate; },
            [](FakeServiceLink& f) { f.sendPraise.throws(serviceSays("Nie")); }, "Pochwała wysłana.", false},
        {"age", [](MacAppStore& s) { return s.setChildAge("d-1", 4); },
            [](FakeServiceLink& f) -> CallGate& { return f.age.gate; },
            [](FakeServiceLink& f) { f.age.throws(serviceSays("Nie")); }, "Wiek ustawiony: 4 lata.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ParentStore p;
            p.store().setBannerMessage("wcześniej");
            const size_t reloadsBefore = p.h.service->children.count();
            CallGate& gate = c.gate(*p.h.service);
            gate.hold();
            auto task = c.start(p.store());
            // Busy is set before the service call is awaited.
            EXPECT_TRUE(p.store().isBusy());
            gate.releaseAll();
            EXPECT_TRUE(task.isReady());
            EXPECT_FALSE(p.store().isBusy());
            // A case with no banner keeps the "wcześniej" banner set before the action.
            EXPECT_EQ(p.store().bannerMessage(), c.banner.value_or("wcześniej"));
            // Reloads are counted as calls to the children endpoint made since the fixture's
            // start-up.
            EXPECT_EQ(p.h.service->children.count() - reloadsBefore, c.reloads ? 1u : 0u);
            EXPECT_FALSE(p.store().errorMessage());
        }
        {
            ParentStore p;
            p.store().setBannerMessage("wcześniej");
            const size_t reloadsBefore = p.h.service->children.count();
            // On failure the error is the service's message, the banner is untouched, nothing is
            // reloaded and no pairing code is stored.
            c.fail(*p.h.service);
            auto task = c.start(p.store());
            EXPECT_FALSE(p.store().isBusy());
            EXPECT_EQ(p.store().errorMessage(), "Nie");
            EXPECT_EQ(p.store().bannerMessage(), "wcześniej");
            EXPECT_EQ(p.h.service->children.count(), reloadsBefore);
            EXPECT_TRUE(p.store().activeCodes().empty());
        }
    }
}

TEST(StoreParentActions, AddingAChildSendsTheTrimmedLabelAndIgnoresABlankOne)
{
    ParentStore p;
    // Spaces, a tab and a non-breaking space all count as blank: there is no call and no banner,
    // and the store is not busy.
    auto blank = p.store().addChild(" \t\u00a0 ");
    EXPECT_EQ(p.h.service->newChild.count(), 0u);
    EXPECT_FALSE(p.store().bannerMessage());
    EXPECT_FALSE(p.store().isBusy());

    auto added = p.store().addChild(" Ola\n");
    ASSERT_EQ(p.h.service->newChild.count(), 1u);
    // The leading space is dropped, but the trailing newline stays part of the label that is sent.
    EXPECT_EQ(p.h.service->newChild.calls[0][0], "Ola\n");
}

TEST(StoreParentActions, ASecondCodeForTheSameChildReplacesTheFirst)
{
    ParentStore p;
    p.h.service->pairingCode.returns(MacPairingCode{"12345678", timestampFromUnix(1767300000)});
    // Codes are kept per child id, so the second code for c-1 replaces the first instead of adding
    // an entry.
    auto first = p.store().createPairingCode("c-1");
    p.h.service->pairingCode.returns(MacPairingCode{"87654321", timestampFromUnix(1767303600)});
    auto second = p.store().createPairingCode("c-1");
    ASSERT_EQ(p.store().activeCodes().size(), 1u);
    EXPECT_EQ(p.store().activeCodes().at("c-1").code, "87654321");
}

TEST(StoreParentActions, AnAnswerThatDoesNotReadShowsWordsForTheUser)
{
    ParentStore p;
    // A decode failure shows a fixed text for the user, not the parser's message.
    p.h.service->pairingCode.throws(DecodeError("expected a text for 'code'"));
    auto task = p.store().createPairingCode("c-1");
    EXPECT_EQ(p.store().errorMessage(), "Nie można odczytać danych, ponieważ mają niepoprawny format.");
    EXPECT_FALSE(p.store().isBusy());
}

TEST(StoreParentActions, EndingALockTellsWhatStillHoldsInThePolicyTheServiceReturned)
{
    ParentStore p;
    Policy returned = openPolicy();
    returned.protection.closedMode = true;
    p.h.service->lock.returns(returned);
    auto task = p.store().setLockNow("d-1", false);
    // setLockNow with false sends the device id and the text "false".
    EXPECT_EQ(p.h.service->lock.calls[0], (std::vector<std::string>{"d-1", "false"}));
    // The banner is built from the policy the service returned: closedMode there adds the sentence
    // that only listed sites still work.
    EXPECT_EQ(p.store().bannerMessage(),
        "Blokada zakończona. Nadal działają tylko strony z Twojej listy. Szkodliwe strony są nadal blokowane.");
}

TEST(StoreParentActions, TheAgeBannerNamesTheYearsInTheirPolishForm)
{
    // Polish plural forms: 2 and 4 take "lata", while 5 and 12 take "lat", and here 1 also takes
    // "lat".
    const std::pair<std::int64_t, std::string> cases[] = {
        {2, "Wiek ustawiony: 2 lata."}, {4, "Wiek ustawiony: 4 lata."}, {5, "Wiek ustawiony: 5 lat."},
        {12, "Wiek ustawiony: 12 lat."}, {1, "Wiek ustawiony: 1 lat."}};
    ParentStore p;
    for (const auto& [years, banner] : cases) {
        auto task = p.store().setChildAge("d-1", years);
        EXPECT_EQ(p.store().bannerMessage(), banner);
    }
}

TEST(StoreParentActions, SignInChecksTheFormFirstThenSendsTheTrimmedAddressAndEntersParentMode)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    ASSERT_EQ(store.mode(), Mode::chooser);

    store.setErrorMessage("stary błąd");
    // Registration needs a password of at least 10 characters, so 9 fails. A login with an address
    // that has no dot fails on the address. Neither reaches the service.
    auto shortPassword = store.loginOrRegister("rodzic@example.pl", "123456789", true);
    EXPECT_EQ(store.errorMessage(), "Hasło rodzica musi mieć co najmniej 10 znaków.");
    auto noDot = store.loginOrRegister("rodzic@example", "x", false);
    EXPECT_EQ(store.errorMessage(), "Wpisz poprawny adres e-mail opiekuna.");
    EXPECT_EQ(h.service->signIn.count(), 0u);
    EXPECT_FALSE(store.isBusy());

    h.service->signIn.returns(account("rodzic@example.pl"));
    h.service->signIn.gate.hold();
    // The address is trimmed of spaces and the newline, but the password " x" is sent as typed. A
    // valid form clears the old error and sets busy until the answer comes.
    auto signIn = store.loginOrRegister("  rodzic@example.pl\n", " x", false);
    EXPECT_FALSE(store.errorMessage());
    EXPECT_TRUE(store.isBusy());
    h.service->signIn.gate.pass();
    h.service->signIn.gate.releaseAll();
    EXPECT_EQ(h.service->signIn.calls.back(), (std::vector<std::string>{"login", "rodzic@example.pl", " x"}));
    EXPECT_EQ(store.guardian(), (MacGuardian{"g-1", "rodzic@example.pl"}));
    EXPECT_EQ(store.mode(), Mode::parent);
    // After sign-in the children list is loaded once and the mode becomes parent.
    EXPECT_EQ(h.service->children.count(), 1u);
    EXPECT_FALSE(store.isBusy());

    h.service->signIn.throws(serviceSays("Konto już istnieje."));
    // A registration is sent as "register", and its failure shows the service's message.
    auto registering = store.loginOrRegister("inny@example.pl", "0123456789", true);
    EXPECT_EQ(h.service->signIn.calls.back()[0], "register");
    EXPECT_EQ(store.errorMessage(), "Konto już istnieje.");
    EXPECT_FALSE(store.isBusy());
}

TEST(StoreParentActions, RestoringASessionFillsTheParentOrDropsARefusedCookie)
{
    {
        ParentStore p;
        p.store().setGuardian(std::nullopt);
        p.h.service->account.returns(account("rodzic@example.pl"));
        auto task = p.store().restoreParentSession();
        EXPECT_EQ(p.store().guardian()->email, "rodzic@example.pl");
        EXPECT_EQ(p.h.service->children.count(), 1u);
        EXPECT_TRUE(p.h.accounts().keychainRead(AccountStorage::parentCookieKey));
        EXPECT_FALSE(p.store().isBusy());
    }
    {
        ParentStore p;
        p.store().setGuardian(std::nullopt);
        // The restore gets 401: the cookie is deleted, and no guardian and no error are set; the
        // mode stays parent.
        p.h.service->account.throws(MacError(401, "Zaloguj się ponownie."));
        auto task = p.store().restoreParentSession();
        EXPECT_FALSE(p.store().guardian());
        EXPECT_FALSE(p.store().errorMessage());
        EXPECT_FALSE(p.h.accounts().keychainRead(AccountStorage::parentCookieKey));
        EXPECT_EQ(p.store().mode(), Mode::parent);
    }
    {
        StoreHarness h;
        MacAppStore& store = h.started();
        // No cookie is stored, so no account request is made.
        auto task = store.restoreParentSession();
        EXPECT_EQ(h.service->account.count(), 0u);
    }
}

TEST(StoreParentActions, APairedMacEndsAStoredParentSessionInsteadOfRestoringIt)
{
    StoreHarness h;
    h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
    h.guard->answers(guardStatus("dev-1"));
    MacAppStore& store = h.started();
    // The cookie is stored after start-up on a paired Mac. Restoring then logs the parent out and
    // deletes the cookie instead of asking for the account.
    h.accounts().storeParentCookie("gv_session=abc");
    auto task = store.restoreParentSession();
    EXPECT_EQ(h.service->account.count(), 0u);
    EXPECT_EQ(h.service->logout.count(), 1u);
    EXPECT_FALSE(h.accounts().keychainRead(AccountStorage::parentCookieKey));
}

TEST(DeviceSummaryText, CountsTheDevicesStillWaitingForTheirSettings)
{
    EXPECT_EQ(deviceSummaryText({}), "Brak urządzeń");
    // Only the exact "applied" counts as done: "Applied" with a capital counts as waiting, giving
    // 2 waiting out of 3.
    EXPECT_EQ(deviceSummaryText({device("applied"), device("pending"), device("Applied")}),
        "Urządzenia: 3, czeka na ustawienia: 2");
    EXPECT_EQ(deviceSummaryText({device("applied"), device("applied"), device("applied")}),
        "Urządzenia: 3, ochrona działa");
}
