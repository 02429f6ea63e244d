/*
 * Checks the child-side actions of MacAppStore against the fakes of store-fakes.h: asking for more
 * time, the call for help, offline-minute entries, pausing protection, unpairing, removal and the
 * local reset. Most tests build a store already paired through the guard, script a fake's answer,
 * start the action and then read the store's messages, mode and flags. Holding a fake's gate parks
 * the store in the middle of an action, so a test can act while it waits and then release it. A
 * held call takes whatever answer is scripted at the moment of its release. Texts are compared
 * exactly, so a changed store text must be changed here too.
 */
#include <gtest/gtest.h>

#include "api/api-error.h"
#include "app-state/app-texts.h"
#include "store-fakes.h"

using namespace gorvan;
using namespace gorvan::testing;
using Mode = MacAppStore::Mode;
using PauseResult = MacGuardIPC::PauseResult;
using UnpairResult = MacGuardIPC::UnpairResult;

namespace {

// The sleep length the store uses for the sent state of a call for help. Holding the fake
// sleeper's timer of this length keeps that state until the test releases it.
constexpr std::chrono::seconds sosSentFor{60};

// A child's Mac paired as dev-1 through the guard, after its first pass.
struct PairedStore {
    // The public info is saved and the guard's answer is scripted before started() builds the
    // store, so start-up already finds a paired child. started() then runs the first pass and
    // returns once the poll loop sleeps.
    PairedStore()
    {
        h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
        h.guard->answers(guardStatus("dev-1"));
        h.started();
    }
    MacAppStore& store() { return *h.store; }

    // Owns the fakes and the store. Its destructor drops the store first and then opens every
    // gate, so a test may end with calls still held.
    StoreHarness h;
};

// The store's wrong-PIN texts for zero and two tries left. lockedFor builds the lockout text for a
// given number of whole minutes.
const std::string wrongPin0 = "Nieprawidłowy kod PIN rodzica (pozostało prób przed blokadą: 0).";
const std::string wrongPin2 = "Nieprawidłowy kod PIN rodzica (pozostało prób przed blokadą: 2).";
std::string lockedFor(int minutes)
{
    return "Zbyt wiele błędnych prób wpisania PIN-u. Spróbuj ponownie za ok. " + std::to_string(minutes) + " min.";
}

} // namespace

TEST(StoreChildActions, AskingForMoreTimeGoesThroughTheRelay)
{
    PairedStore p;
    // The action's task is kept. No gate is held, so the fake answers at once and the action has
    // run to its end by the time the call returns.
    auto sent = p.store().requestMoreTime();
    // A fake call records its arguments as {bearer, kind}. The bearer here is the fixed
    // "via-root-guard" rather than a token, and the kind is "application".
    EXPECT_EQ(p.h.service->request.calls.back(), (std::vector<std::string>{"via-root-guard", "application"}));
    EXPECT_EQ(p.store().bannerMessage(), "Prośba o więcej czasu wysłana do rodzica.");

    // The failure's own message becomes the error text, and the busy flag must be cleared even
    // though the request failed.
    p.h.service->request.throws(TransportError(TransportError::Kind::timedOut, "Przekroczono czas"));
    auto failed = p.store().requestMoreTime();
    EXPECT_EQ(p.store().errorMessage(), "Przekroczono czas");
    EXPECT_FALSE(p.store().isBusy());

    // A harness with nothing seeded starts unpaired, so the action sends nothing.
    StoreHarness unpaired;
    auto nothing = unpaired.started().requestMoreTime();
    EXPECT_EQ(unpaired.service->request.count(), 0u);
}

TEST(StoreChildActions, ACallForHelpIsSendingThenSentForAMinuteAndNotRepeatedMeanwhile)
{
    PairedStore p;
    MacAppStore& store = p.store();
    EXPECT_EQ(store.sosButtonTitle(), "Poproś rodzica o rozmowę");

    // With the request held, the first press parks in the sending state. With the sent-state timer
    // held, the state that follows it lasts until the test releases it.
    p.h.service->request.gate.hold();
    p.h.sleeper->timer(sosSentFor).hold();
    auto first = store.sendSOS();
    EXPECT_EQ(store.sosButtonTitle(), "Wysyłanie...");
    // A second press while the first is still sending is dropped, so the fake still counts one
    // request.
    auto whileSending = store.sendSOS();
    EXPECT_EQ(p.h.service->request.count(), 1u);

    // The release lets the request finish. The store then enters the sent state and parks on the
    // held 60 s timer.
    p.h.service->request.gate.releaseAll();
    EXPECT_EQ(p.h.service->request.calls[0], (std::vector<std::string>{"via-root-guard", "sos_help"}));
    EXPECT_EQ(store.sosButtonTitle(), "Wysłano. Rodzic już wie.");
    EXPECT_FALSE(store.sosSending());
    EXPECT_EQ(store.bannerMessage(), "Prośba o rozmowę wysłana do rodzica.");
    // Later requests would now go through at once, so the refusal at the next press comes from the
    // sent state and not from the gate.
    p.h.service->request.gate.pass();
    auto whileSent = store.sendSOS();
    EXPECT_EQ(p.h.service->request.count(), 1u);

    // Ending the 60 s wait returns the button to its ready title.
    ASSERT_TRUE(p.h.sleeper->timer(sosSentFor).releaseOne());
    EXPECT_EQ(store.sosButtonTitle(), "Poproś rodzica o rozmowę");

    // A failure leaves the button ready: the next press sends at once.
    p.h.service->request.throws(MacError(500, "Błąd serwera (500)"));
    auto failed = store.sendSOS();
    EXPECT_EQ(store.errorMessage(), "Błąd serwera (500)");
    EXPECT_FALSE(store.sosSent());
    // Three requests in all: the first press, the failed one, and this one, which goes at once
    // because the failure left no sent state.
    auto again = store.sendSOS();
    EXPECT_EQ(p.h.service->request.count(), 3u);
}

TEST(StoreChildActions, TheSentStateDoesNotKeepTheStoreAlive)
{
    PairedStore p;
    p.h.sleeper->timer(sosSentFor).hold();
    auto sent = p.store().sendSOS();
    EXPECT_TRUE(p.store().sosSent());
    // The store is destroyed while its 60 s wait is still pending. The release then resumes that
    // wait with the store gone, and it must end quietly.
    p.h.store.reset();
    EXPECT_TRUE(p.h.sleeper->timer(sosSentFor).releaseOne());
}

TEST(StoreChildActions, OneOfflineEntryPerCooldownAndAFailedUploadLeavesNoCooldown)
{
    PairedStore p;
    MacAppStore& store = p.store();
    // The store fetches pride after the entry is uploaded. It keeps whatever this fake returns, as
    // the next checks show.
    p.h.service->pride.returns(prideWith({}));

    auto first = store.logOfflineMinutes("sport");
    // The arguments are {bearer, activity, minutes}: each entry is 30 minutes, and the cooldown
    // that follows lasts 1800 s.
    EXPECT_EQ(p.h.service->mission.calls.back(), (std::vector<std::string>{"via-root-guard", "sport", "30"}));
    EXPECT_EQ(store.missionCooldownRemaining(), 1800);
    EXPECT_EQ(store.childPride(), prideWith({}));
    EXPECT_EQ(store.bannerMessage(),
        "Zapisano 30 min bez ekranu. Rodzic zobaczy to w Panelu Rodzica. To niczego nie blokuje.");

    // Each pair is seconds after the entry and the minutes the refusal banner shows. The remaining
    // seconds are rounded up to whole minutes: 1800 − 630 = 1170 s gives 19.5, shown as 20; 1800 −
    // 1739 = 61 s shows 2; 1800 − 1799 = 1 s shows 1.
    const std::pair<std::int64_t, std::string> waits[] = {
        {600, "20"}, {630, "20"}, {1739, "2"}, {1799, "1"}};
    const Timestamp started = p.h.clock->at;
    for (const auto& [after, minutes] : waits) {
        p.h.clock->at = started + std::chrono::seconds(after);
        auto refused = store.logOfflineMinutes("creative");
        EXPECT_EQ(store.bannerMessage(),
            "Poprzedni wpis jest już zapisany. Następny możesz zapisać za około " + minutes + " min.");
        EXPECT_EQ(store.missionCooldownRemaining(), 1800 - after);
        // A refusal inside the cooldown is reported through the banner and never as an error.
        EXPECT_FALSE(store.errorMessage());
    }
    EXPECT_EQ(p.h.service->mission.count(), 1u);

    // Over: the next entry goes; its upload fails and the one after goes at once.
    p.h.clock->at = started + std::chrono::seconds(1800);
    p.h.service->mission.throws(MacError(-20, "Usługa ochrony YoPimo nie odpowiada."));
    auto failed = store.logOfflineMinutes("friends");
    EXPECT_EQ(store.errorMessage(), "Usługa ochrony YoPimo nie odpowiada.");
    EXPECT_EQ(store.missionCooldownRemaining(), 0);
    // After a failed upload no cooldown is stored in the defaults, so the next entry is not held
    // back.
    EXPECT_FALSE(p.h.defaults->doubleValue(MacMissionCooldown::standardDefaultsKey));
    p.h.service->mission.succeeds();
    p.h.service->pride.throws(MacError(-20, "Usługa ochrony YoPimo nie odpowiada."));
    // The upload succeeds and the pride fetch after it fails. The entry still counts as saved and
    // starts its banner, but the store then holds no pride.
    auto retried = store.logOfflineMinutes("friends");
    EXPECT_EQ(p.h.service->mission.count(), 3u);
    EXPECT_FALSE(store.childPride());
    EXPECT_EQ(store.bannerMessage(),
        "Zapisano 30 min bez ekranu. Rodzic zobaczy to w Panelu Rodzica. To niczego nie blokuje.");
}

TEST(StoreChildActions, PauseResultsAndTheirTexts)
{
    struct Case {
        PauseResult result;
        std::optional<std::string> error;
    };
    // Lockout seconds are rounded up to whole minutes with at least one: 30 gives 1, 61 gives 2,
    // and 0 still gives 1. Wrong{} carries zero tries left.
    const Case cases[] = {
        {{PauseResult::Wrong{2}}, wrongPin2},
        {{PauseResult::Wrong{}}, wrongPin0},
        {{PauseResult::Locked{30}}, lockedFor(1)},
        {{PauseResult::Locked{61}}, lockedFor(2)},
        {{PauseResult::Locked{0}}, lockedFor(1)},
        {{PauseResult::NoPin{}},
            "Ten Mac nie ma zapisanego PIN-u rodzica, więc nie da się wstrzymać ochrony. Wstrzymaj ją w Panelu Rodzica."},
        {{PauseResult::ServerFailed{}},
            "Nie udało się wstrzymać ochrony, bo serwer YoPimo nie odpowiedział. Ochrona działa dalej. Sprawdź internet "
            "i spróbuj ponownie."},
        {{PauseResult::Unavailable{}}, "Usługa ochrony nie odpowiada. Spróbuj ponownie za chwilę."},
    };
    PairedStore p;
    for (const Case& c : cases) {
        // A stale error is set before each case, so the check shows that every listed result
        // replaces it.
        p.store().setErrorMessage("stary błąd");
        p.h.guard->pauseCall.returns(c.result);
        auto task = p.store().pauseProtection("12 34 56", MacPauseDuration::oneHour);
        EXPECT_EQ(p.store().errorMessage(), c.error);
        EXPECT_FALSE(p.store().protectionPaused());
    }
    // The PIN reaches the guard as typed, spaces included. A one-hour pause asks the guard for an
    // end 3600 s after the clock's now.
    EXPECT_EQ(p.h.guard->pauseCall.calls.back(), (std::vector<std::string>{"12 34 56"}));
    EXPECT_EQ(p.h.guard->pauseEnds.back(), p.h.clock->at + std::chrono::seconds(3600));
}

TEST(StoreChildActions, ASuccessfulPauseLiftsTheShieldAndAsksTheGuardForItsState)
{
    PairedStore p;
    MacAppStore& store = p.store();
    // The pause shield is shown first, so the test can see the successful pause take it down.
    store.updatePauseShield(true);
    const size_t statusReads = p.h.guard->statusCall.count();
    p.h.guard->pauseCall.returns(PauseResult{PauseResult::Ok{std::nullopt}});
    auto task = store.pauseProtection("123456", MacPauseDuration::indefinite);

    // An indefinite pause is passed to the guard with no end time.
    EXPECT_EQ(p.h.guard->pauseEnds.back(), std::nullopt);
    EXPECT_FALSE(store.errorMessage());
    EXPECT_FALSE(store.isPausedShieldShown());
    EXPECT_FALSE(p.h.windows->shield->visible);
    EXPECT_EQ(store.bannerMessage(),
        "Ochronę wstrzymano do czasu, aż rodzic włączy ją w Panelu Rodzica. Strony nie są blokowane, a ten Mac "
        "zostaje połączony z kontem rodzica. Gdy rodzic kliknie w Panelu Rodzica „Włącz ochronę”, Mac włączy ją sam w "
        "ciągu około pół minuty.");
    // After a successful pause the store reads the guard's status exactly once more.
    EXPECT_EQ(p.h.guard->statusCall.count(), statusReads + 1);
    // The guard's own report (not paused, in this fake) has the last word.
    EXPECT_FALSE(store.protectionPaused());

    const Timestamp until = p.h.clock->at + std::chrono::hours(1);
    auto status = guardStatus("dev-1");
    status.paused = true;
    status.pausedUntil = until;
    p.h.guard->answers(status);
    // The guard's status is now scripted as paused until the hour's end, so after the refresh the
    // store reports the pause and its end time.
    p.h.guard->pauseCall.returns(PauseResult{PauseResult::Ok{until}});
    auto timed = store.pauseProtection("123456", MacPauseDuration::oneHour);
    EXPECT_TRUE(store.protectionPaused());
    EXPECT_EQ(store.pausedUntil(), until);
    // The hour in the banner is the pause end read in the fake clock's calendar zone.
    EXPECT_EQ(store.bannerMessage()->substr(0, std::string("Ochronę wstrzymano do 12:00. ").size()),
        "Ochronę wstrzymano do 12:00. ");
}

TEST(StoreChildActions, UnpairResultsAndTheirTexts)
{
    struct Case {
        UnpairResult result;
        std::optional<std::string> error;
        std::optional<std::string> banner;
    };
    // Both Ok results leave the stale error untouched and set a banner that depends on whether the
    // server confirmed. Every failure sets an error and no banner. Locked{90} rounds up to 2
    // minutes.
    const Case cases[] = {
        {{UnpairResult::Ok{true}}, "stary błąd",
            "Odłączono ochronę tego komputera Mac. Ustawienia sieci wróciły do stanu sprzed instalacji."},
        {{UnpairResult::Ok{false}}, "stary błąd",
            "Odłączono ochronę na tym Macu, ale serwer nie potwierdził odłączenia. Usuń ten komputer także w Panelu "
            "Rodzica."},
        {{UnpairResult::Wrong{2}}, wrongPin2, std::nullopt},
        {{UnpairResult::Locked{90}}, lockedFor(2), std::nullopt},
        {{UnpairResult::NoPin{}},
            "Ten Mac nie ma zapisanego PIN-u rodzica. Użyj przycisku pełnego odinstalowania (hasło administratora).",
            std::nullopt},
        {{UnpairResult::Unavailable{}},
            "Usługa ochrony nie odpowiada. Użyj przycisku pełnego odinstalowania (hasło administratora).", std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh store for each case, because a successful unpair leaves the store in the
        // chooser.
        PairedStore p;
        p.store().setErrorMessage("stary błąd");
        p.h.guard->unpairCall.returns(c.result);
        auto task = p.store().unpairThisMac("123456");
        EXPECT_EQ(p.h.guard->unpairCall.calls[0], (std::vector<std::string>{"123456"}));
        EXPECT_EQ(p.store().errorMessage(), c.error);
        EXPECT_EQ(p.store().bannerMessage(), c.banner);
        // Only the unpaired cases expect a banner, so the banner's presence decides which mode and
        // credentials to expect.
        const bool unpaired = c.banner.has_value();
        EXPECT_EQ(p.store().mode(), unpaired ? Mode::chooser : Mode::child);
        EXPECT_EQ(p.store().childCreds().has_value(), !unpaired);
    }
}

TEST(StoreChildActions, RemovalIsRefusedWhileBusyAndResetsOnlyAfterSuccess)
{
    PairedStore p;
    MacAppStore& store = p.store();

    // Busy with a parent's action: removal does not start.
    p.h.service->pairingCode.gate.hold();
    auto other = store.createPairingCode("c-1");
    auto refused = store.uninstallFromThisMac();
    EXPECT_EQ(p.h.setup->uninstall.count(), 0u);
    p.h.service->pairingCode.gate.releaseAll();

    // A failed removal keeps the pairing: the error is shown, busy is cleared, the mode stays
    // child, and the stored public info remains.
    p.h.setup->uninstall.throws(MacError(-128, "Anulowano potwierdzenie administratora systemu macOS."));
    auto failed = store.uninstallFromThisMac();
    EXPECT_EQ(store.errorMessage(), "Anulowano potwierdzenie administratora systemu macOS.");
    EXPECT_FALSE(store.isBusy());
    EXPECT_EQ(store.mode(), Mode::child);
    EXPECT_TRUE(p.h.accounts().loadPublicInfo());

    p.h.setup->uninstall.returns(false);
    p.h.setup->uninstall.gate.hold();
    // Starting the removal clears the old error and marks the store busy while setup is held.
    auto removing = store.uninstallFromThisMac();
    EXPECT_TRUE(store.isBusy());
    EXPECT_FALSE(store.errorMessage());
    auto twice = store.uninstallFromThisMac();
    // Two calls: the failed one and the held one. The press made while busy never reached setup.
    EXPECT_EQ(p.h.setup->uninstall.count(), 2u);
    p.h.setup->uninstall.gate.releaseAll();
    EXPECT_FALSE(store.isBusy());
    EXPECT_EQ(store.mode(), Mode::chooser);
    EXPECT_EQ(store.bannerMessage(),
        "Ochronę usunięto, a ustawienia sieci wróciły do stanu sprzed instalacji. Samą aplikację YoPimo przeciągnij "
        "jeszcze do Kosza.");

    // The two results of uninstallGuard lead to the two different banners.
    PairedStore q;
    q.h.setup->uninstall.returns(true);
    auto removed = q.store().uninstallFromThisMac();
    EXPECT_EQ(q.store().bannerMessage(),
        "Odinstalowano YoPimo z tego Maca. Ustawienia sieci wróciły do stanu sprzed instalacji.");
}

TEST(StoreChildActions, TheLocalResetForgetsThePairingAndKeepsTheRest)
{
    PairedStore p;
    MacAppStore& store = p.store();
    p.h.service->pride.returns(prideWith({praise("p-1")}));
    // Ending the poll loop's sleep runs one more pass. That pass fetches the pride with an unseen
    // praise, which opens the praise popup.
    p.h.sleeper->advance();
    ASSERT_TRUE(store.activePraisePopup());
    store.updatePauseShield(true);
    // The offline entry starts a cooldown, so the reset's effect on it can be checked below.
    auto entry = store.logOfflineMinutes("sport");
    // Keychain and defaults entries are written directly, so the checks below show that the reset
    // deletes them itself.
    p.h.accounts().keychainWrite(AccountStorage::childCredentialsKey, bytesOf("{}"));
    p.h.accounts().keychainWrite(AccountStorage::pinLockoutKey, bytesOf("{}"));
    p.h.defaults->setData(AccountStorage::legacyPinLockoutKey, bytesOf("{}"));
    store.setHelperNeedsUpdate(true);
    store.setLegacyPairingWarning(true);
    store.setProtectionPaused(true);
    store.setSosSent(true);
    store.setBannerMessage("zostaje");

    store.resetLocalPairing();

    EXPECT_EQ(store.mode(), Mode::chooser);
    EXPECT_FALSE(store.childCreds());
    EXPECT_FALSE(store.childPolicy());
    EXPECT_FALSE(store.childPride());
    EXPECT_FALSE(store.activePraisePopup());
    EXPECT_FALSE(store.isPausedShieldShown());
    EXPECT_FALSE(store.daemonActive());
    EXPECT_FALSE(store.protectionPaused());
    EXPECT_FALSE(store.helperNeedsUpdate());
    EXPECT_FALSE(store.legacyPairingWarning());
    EXPECT_FALSE(p.h.windows->shield->visible);
    EXPECT_FALSE(p.h.windows->praise->visible);
    // The reset hides the shield window but keeps the same window object.
    EXPECT_EQ(store.shieldWindow(), p.h.windows->shield);
    EXPECT_FALSE(p.h.accounts().loadPublicInfo());
    EXPECT_FALSE(p.h.accounts().keychainRead(AccountStorage::childCredentialsKey));
    EXPECT_FALSE(p.h.accounts().keychainRead(AccountStorage::pinLockoutKey));
    EXPECT_FALSE(p.h.defaults->data(AccountStorage::legacyPinLockoutKey));
    // The cooldown object reports zero, while the store's own missionCooldownRemaining further
    // down still reads 1800.
    EXPECT_EQ(store.missionCooldown().remainingSeconds(), 0);
    // Kept.
    EXPECT_TRUE(store.sosSent());
    EXPECT_EQ(store.bannerMessage(), "zostaje");
    EXPECT_TRUE(store.ackedPraiseIds().empty());
    EXPECT_EQ(store.missionCooldownRemaining(), 1800);
}

TEST(StoreChildActions, AnActionThatOutlivedItsPairingLeavesTheChooserAsTheUnpairLeftIt)
{
    struct Case {
        const char* name;
        // The gate is chosen through the harness of each fresh store. Captureless lambdas convert
        // to these plain function pointers.
        CallGate& (*gate)(StoreHarness&);
        QCoro::Task<> (*run)(MacAppStore&);
    };
    const Case cases[] = {
        {"pause", [](StoreHarness& h) -> CallGate& { return h.guard->pauseCall.gate; },
            [](MacAppStore& store) { return store.pauseProtection("123456", MacPauseDuration::oneHour); }},
        {"more time", [](StoreHarness& h) -> CallGate& { return h.service->request.gate; },
            [](MacAppStore& store) { return store.requestMoreTime(); }},
        {"call for help", [](StoreHarness& h) -> CallGate& { return h.service->request.gate; },
            [](MacAppStore& store) { return store.sendSOS(); }},
        {"offline entry", [](StoreHarness& h) -> CallGate& { return h.service->mission.gate; },
            [](MacAppStore& store) { return store.logOfflineMinutes("sport"); }},
        {"offline entry's pride", [](StoreHarness& h) -> CallGate& { return h.service->pride.gate; },
            [](MacAppStore& store) { return store.logOfflineMinutes("sport"); }},
        {"unpair", [](StoreHarness& h) -> CallGate& { return h.guard->unpairCall.gate; },
            [](MacAppStore& store) { return store.unpairThisMac("123456"); }},
        {"enable protection", [](StoreHarness& h) -> CallGate& { return h.setup->install.gate; },
            [](MacAppStore& store) { return store.enableProtection(); }},
    };
    const std::string unpaired =
        "Odłączono ochronę tego komputera Mac. Ustawienia sieci wróciły do stanu sprzed instalacji.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairedStore p;
        MacAppStore& store = p.store();
        // Each action is given answers it could act on: a successful pause, and a pride with a
        // praise. The checks then show that none of it lands after the unpair.
        p.h.guard->pauseCall.returns(PauseResult{PauseResult::Ok{std::nullopt}});
        p.h.service->pride.returns(prideWith({praise("p-1")}));
        CallGate& gate = c.gate(p.h);
        gate.hold();
        auto action = c.run(store);
        // Confirms that the action is really parked at its gate before the unpair starts.
        ASSERT_EQ(gate.waiting(), 1u);

        // Unpaired with the PIN while the action waits.
        p.h.guard->unpairCall.returns(UnpairResult{UnpairResult::Ok{true}});
        // Only the gate is opened, so in the "unpair" case the second unpair goes through while
        // the first one still waits.
        p.h.guard->unpairCall.gate.pass();
        auto unpair = store.unpairThisMac("123456");
        ASSERT_EQ(store.mode(), Mode::chooser);
        ASSERT_EQ(store.bannerMessage(), unpaired);
        // The count is taken now, so the last check shows that the late action does not ask the
        // guard for its status.
        const size_t statusReads = p.h.guard->statusCall.count();
        // What a late answer to the first unpair would say.
        p.h.guard->unpairCall.returns(UnpairResult{UnpairResult::Ok{false}});

        // Passing before the release lets any further call the resumed action makes on this fake
        // go through instead of parking again.
        gate.pass();
        gate.releaseAll();
        // The action must reach its end, with the state still exactly as the unpair left it.
        EXPECT_TRUE(action.isReady());
        EXPECT_EQ(store.mode(), Mode::chooser);
        EXPECT_FALSE(store.childCreds());
        EXPECT_FALSE(store.protectionPaused());
        EXPECT_FALSE(store.childPride());
        EXPECT_FALSE(store.sosSent());
        EXPECT_FALSE(store.sosSending());
        EXPECT_EQ(store.bannerMessage(), unpaired);
        EXPECT_FALSE(store.errorMessage());
        EXPECT_EQ(p.h.guard->statusCall.count(), statusReads);
    }
}
