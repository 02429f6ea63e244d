/*
 * Tests pairThisMac, enableProtection and the rule that guard installation, pairing and removal
 * never overlap, using StoreHarness fakes for the service, guard, installer, location, sleeper and
 * account storage. Pairing runs the installer preflight, keeps only the digits of the code and the
 * PIN, and builds a PIN record on a worker thread. It then claims the code, signs out any parent
 * and installs the guard with the real credentials. Only after that does it swap the token for the
 * root-guard marker, save the public info and fetch the policy. The PIN record arrives through the
 * event loop, so the tests poll with eventually() instead of checking right after the call. Held
 * gates stop each step so a test can reset the pairing, destroy the store or start a competing
 * action part way through.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "api/api-error.h"
#include "guard/guard-installer.h"
#include "guard/pin.h"
#include "store-fakes.h"

using namespace gorvan;
using namespace gorvan::testing;
using Mode = MacAppStore::Mode;

namespace {

// The claim answer every UnpairedStore gets: device dev-9 with a real token, which the store later
// replaces with the guard's marker.
const MacClaimResponse claimed{"dev-9", "real-token-9", "Ola"};

// An unpaired Mac whose service accepts the claim and whose guard, once
// installed, reports the new pairing.
struct UnpairedStore {
    UnpairedStore()
    {
        // Runs the start-up on an unpaired harness and primes the fakes so that a pairing can run
        // to the end: the claim succeeds, the guard reports dev-9 and the policy comes back
        // locked.
        h.started();
        h.service->claim.returns(claimed);
        h.guard->answers(guardStatus("dev-9"));
        h.service->policy.returns(lockedPolicy());
    }
    MacAppStore& store() { return *h.store; }
    // The defaults are an 8-digit code and a 6-digit PIN, both valid.
    QCoro::Task<> pair(const std::string& code = "12345678", const std::string& pin = "123456")
    {
        return h.store->pairThisMac(code, "Komputer Oli", pin);
    }

    StoreHarness h;
};

// The PIN record is made on a worker thread: the pairing goes on once the
// event loop hears of it.
template <class Condition>
bool eventually(Condition condition)
{
    // qWaitFor keeps processing Qt events until the condition holds or 60 seconds pass, and
    // returns false on timeout, so the ASSERT_TRUE around it fails instead of hanging.
    return QTest::qWaitFor(condition, 60000);
}

bool finished(const QCoro::Task<>& task)
{
    // The task is captured by reference, so it must outlive the wait.
    return eventually([&] { return task.isReady(); });
}

} // namespace

TEST(StorePairing, AnAppOutsideTheApplicationsFolderSaysSoBeforeLookingAtTheTypedValues)
{
    UnpairedStore u;
    // The preflight fails. The empty code and PIN would also be rejected, but the preflight's
    // error is the one shown, and no claim is made.
    u.h.setup->preflight.throws(moveToApplicationsError());
    auto task = u.store().pairThisMac("", "", "");
    EXPECT_EQ(u.store().errorMessage(), moveToApplicationsError().localizedDescription());
    EXPECT_FALSE(u.store().isBusy());
    EXPECT_EQ(u.h.service->claim.count(), 0u);
    EXPECT_EQ(u.store().mode(), Mode::chooser);
}

TEST(StorePairing, KeepsOnlyTheNumericCharactersOfCodeAndPin)
{
    const std::string codeMessage = "Wpisz 8 cyfr kodu wygenerowanego w Panelu Rodzica.";
    const std::string pinMessage = "Ustal co najmniej 6-cyfrowy kod PIN rodzica chroniący ustawienia na tym Macu.";
    struct Case {
        std::string code, pin;
        std::optional<std::string> error;
        std::string sentCode;
    };
    // Separators and spaces are dropped, and Arabic-Indic digits count and go to the service as
    // typed. Nine digits or a letter fail the code; fewer than six PIN digits or a letter fail the
    // PIN.
    const Case cases[] = {
        {"1234-5678", "12 34 56", std::nullopt, "12345678"},
        {" 1234 5678 ", "123456", std::nullopt, "12345678"},
        {"١٢٣٤٥٦٧٨", "123456", std::nullopt, "١٢٣٤٥٦٧٨"},
        {"123456789", "123456", codeMessage, ""},
        {"1234567a", "123456", codeMessage, ""},
        {"12345678", "12345", pinMessage, ""},
        {"12345678", "12-34-5a", pinMessage, ""},
        // Three full-width digits are nine bytes but three characters.
        {"12345678", "１２３", pinMessage, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code + " / " + c.pin);
        UnpairedStore u;
        // A stale error is set first; a successful case expects errorMessage to be empty, so
        // pairing must clear it.
        u.store().setErrorMessage("stary błąd");
        auto task = u.pair(c.code, c.pin);
        ASSERT_TRUE(finished(task));
        EXPECT_FALSE(u.store().isBusy());
        EXPECT_EQ(u.store().errorMessage(), c.error);
        if (c.error) {
            EXPECT_EQ(u.h.service->claim.count(), 0u);
        } else {
            ASSERT_EQ(u.h.service->claim.count(), 1u);
            EXPECT_EQ(u.h.service->claim.calls[0][0], c.sentCode);
        }
    }
}

TEST(StorePairing, ThePinRecordIsMadeFromThePinDigitsAlone)
{
    UnpairedStore u;
    u.h.setup->install.gate.hold();
    // The PIN is typed with spaces, and the record must hash just "123456".
    auto task = u.pair("12345678", "1 2 3 4 5 6");
    // The install is held, so what was handed to the installer can be checked before the pairing
    // goes on.
    ASSERT_TRUE(eventually([&] { return u.h.setup->install.count() == 1; }));
    ASSERT_EQ(u.h.setup->handedOver.size(), 1u);
    const MacChildCredentials& handed = *u.h.setup->handedOver[0];
    EXPECT_EQ(handed.deviceToken, "real-token-9");
    EXPECT_EQ(handed.pinKdf, "pbkdf2-sha256-200000");
    // 32 hex characters make a 16-byte salt; the test recomputes the PBKDF2 hash with that same
    // salt.
    ASSERT_EQ(handed.pinSaltHex->size(), 32u);
    EXPECT_EQ(handed.pinHashHex, pinHashPBKDF2("123456", *handed.pinSaltHex));
}

TEST(StorePairing, ABlankDeviceNameGivesWayToTheHostsNameAndATypedOneGoesAsTyped)
{
    struct Case {
        std::string typed;
        std::optional<std::string> host;
        std::string sent;
    };
    // A whitespace-only name falls back to the host's name, and with no host name or an empty one
    // the fixed "Mac dziecka" is used; a typed name with spaces is sent untrimmed.
    const Case cases[] = {
        {" \t ", "Laptop Oli", "Laptop Oli"},
        {"", std::nullopt, "Mac dziecka"},
        {"", "", "Mac dziecka"},
        {" Komputer Oli ", "Laptop Oli", " Komputer Oli "},
    };
    for (const Case& c : cases) {
        UnpairedStore u;
        u.h.hostName = c.host;
        auto task = u.store().pairThisMac("12345678", c.typed, "123456");
        // The claim follows the PIN record, made on a worker.
        ASSERT_TRUE(eventually([&] { return u.h.service->claim.count() == 1; }));
        // The claim's second argument is the device name.
        EXPECT_EQ(u.h.service->claim.calls[0][1], c.sent);
    }
}

TEST(StorePairing, ARefusedClaimChangesNothing)
{
    UnpairedStore u;
    // The claim is refused with 404: the message is shown as is, and nothing local changes, with
    // no credentials and no install.
    u.h.service->claim.throws(MacError(404, "Kod wygasł albo jest nieprawidłowy."));
    auto task = u.pair();
    ASSERT_TRUE(finished(task));
    EXPECT_EQ(u.store().errorMessage(), "Kod wygasł albo jest nieprawidłowy.");
    EXPECT_FALSE(u.store().isBusy());
    EXPECT_EQ(u.store().mode(), Mode::chooser);
    EXPECT_FALSE(u.store().childCreds());
    EXPECT_EQ(u.h.setup->install.count(), 0u);
}

TEST(StorePairing, TheRelayMarkerReplacesTheTokenOnlyOnceTheGuardHasTakenIt)
{
    UnpairedStore u;
    // A parent cookie is present, so the pairing must sign that parent out.
    u.h.accounts().storeParentCookie("gv_session=abc");
    u.h.setup->install.gate.hold();
    auto task = u.pair();
    ASSERT_TRUE(eventually([&] { return u.h.setup->install.count() == 1; }));

    // Installing: the real credentials in memory only.
    EXPECT_TRUE(u.store().isBusy());
    EXPECT_EQ(u.store().mode(), Mode::child);
    EXPECT_EQ(u.store().childCreds()->deviceToken, "real-token-9");
    EXPECT_TRUE(u.store().childCreds()->pinHashHex);
    EXPECT_FALSE(u.h.accounts().loadPublicInfo());
    EXPECT_TRUE(u.h.location->requests.empty());
    // A parent signed in here was signed out before the Mac became a child's.
    EXPECT_EQ(u.h.service->logout.count(), 1u);
    EXPECT_FALSE(u.h.accounts().keychainRead(AccountStorage::parentCookieKey));

    // Once the guard accepts, the credentials switch to the marker token, the public info is
    // written and location is requested with the marker. A 2-second sleep is recorded and the
    // policy is fetched with the marker.
    u.h.setup->install.gate.releaseAll();
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(u.store().childCreds(), (MacChildCredentials{"dev-9", "via-root-guard", "Ola"}));
    EXPECT_EQ(u.h.accounts().loadPublicInfo(), (MacChildPublicInfo{"dev-9", "Ola", std::nullopt}));
    EXPECT_EQ(u.h.location->requests, (std::vector<std::string>{"via-root-guard"}));
    EXPECT_EQ(u.h.sleeper->sleeps.back(), std::chrono::seconds(2));
    EXPECT_EQ(u.h.service->policy.calls.back(), (std::vector<std::string>{"via-root-guard"}));
    EXPECT_EQ(u.store().childPolicy(), lockedPolicy());
    EXPECT_TRUE(u.store().daemonActive());
    EXPECT_EQ(u.store().bannerMessage(), "Mac połączony z kontem rodzica. Ochrona działa.");
    EXPECT_FALSE(u.store().isBusy());
}

TEST(StorePairing, AGuardStillStartingIsToldByTheBannerNotAsAnError)
{
    UnpairedStore u;
    // The guard has no status yet and the policy fetch fails with -20. The pairing still counts as
    // done: the banner says the guard is starting, and no error or policy is set.
    u.h.guard->answers(std::nullopt);
    u.h.service->policy.throws(MacError(-20, "Usługa ochrony YoPimo nie odpowiada."));
    auto task = u.pair();
    ASSERT_TRUE(finished(task));
    EXPECT_EQ(u.store().bannerMessage(),
        "Mac połączony z kontem rodzica. Usługa ochrony jeszcze się uruchamia, stan odświeży się za chwilę.");
    EXPECT_FALSE(u.store().errorMessage());
    EXPECT_FALSE(u.store().childPolicy());
    EXPECT_FALSE(u.store().isBusy());
}

TEST(StorePairing, AFailedInstallKeepsTheRealCredentialsInMemoryForEnableProtection)
{
    UnpairedStore u;
    // The install fails after the claim. The store stays in child mode with the real token in
    // memory only and nothing saved, so enableProtection can retry.
    u.h.setup->install.throws(provisioningTimeoutError());
    auto task = u.pair();
    ASSERT_TRUE(finished(task));
    EXPECT_EQ(u.store().errorMessage(), provisioningTimeoutError().localizedDescription());
    EXPECT_FALSE(u.store().isBusy());
    EXPECT_EQ(u.store().mode(), Mode::child);
    const MacChildCredentials kept = *u.store().childCreds();
    EXPECT_EQ(kept.deviceToken, "real-token-9");
    EXPECT_FALSE(u.h.accounts().loadPublicInfo());
    EXPECT_TRUE(u.h.location->requests.empty());

    u.h.setup->install.succeeds();
    // The retry hands exactly the kept credentials to the second install.
    auto enable = u.store().enableProtection();
    ASSERT_EQ(u.h.setup->handedOver.size(), 2u);
    EXPECT_EQ(u.h.setup->handedOver[1], kept);
    // The guard's status read replaces the token once the guard confirms the pairing.
    EXPECT_EQ(u.store().childCreds()->deviceToken, "via-root-guard");
    EXPECT_EQ(u.store().bannerMessage(), "Ochrona włączona.");
}

TEST(StorePairing, EnablingProtectionInstallsOnceAtATimeAndLeavesBusyAlone)
{
    StoreHarness h;
    h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
    h.guard->answers(guardStatus("dev-1"));
    MacAppStore& store = h.started();

    // The first call is held inside install; the second returns at once, with no second install
    // and without touching isBusy.
    h.setup->install.gate.hold();
    auto first = store.enableProtection();
    auto second = store.enableProtection();
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(h.setup->install.count(), 1u);
    // The pairing comes from the saved public info, so no new credentials are handed to the
    // installer.
    EXPECT_EQ(h.setup->handedOver[0], std::nullopt);
    EXPECT_FALSE(store.isBusy());

    // The guard is silent and the helper differs at release: the store reports that the helper
    // needs an update and still shows the enabled banner.
    h.guard->answers(std::nullopt);
    h.setup->helperDiffers = true;
    h.setup->install.gate.releaseAll();
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(store.helperNeedsUpdate());
    EXPECT_EQ(store.bannerMessage(), "Ochrona włączona.");

    // The next press runs again; its failure shows the installer's text.
    h.setup->install.gate.pass();
    // The install now fails with a cancelled administrator prompt, and the installer's text
    // becomes the error message.
    h.setup->install.throws(MacError(-128, "Anulowano potwierdzenie administratora systemu macOS."));
    auto third = store.enableProtection();
    EXPECT_EQ(h.setup->install.count(), 2u);
    EXPECT_EQ(store.errorMessage(), "Anulowano potwierdzenie administratora systemu macOS.");
}

TEST(StorePairing, EnablingProtectionWithoutCredentialsDoesNothing)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    // There are no credentials in memory or in storage, so there is no install, no error and no
    // banner.
    auto task = store.enableProtection();
    EXPECT_EQ(h.setup->install.count(), 0u);
    EXPECT_FALSE(store.errorMessage());
    EXPECT_FALSE(store.bannerMessage());
}

TEST(StorePairing, AStoreGoneWhileThePinRecordIsMadeEndsThePairingQuietly)
{
    // The UnpairedStore, and with it the harness and the store, is destroyed when the lambda
    // returns, while the PIN record is still being made; the task must still finish.
    QCoro::Task<> task = [] {
        UnpairedStore u;
        return u.pair();
    }();
    EXPECT_TRUE(finished(task));
}

TEST(StorePairing, ThePinRecordComesBeforeTheClaimSoAFailureLeavesTheCodeUnused)
{
    StoreHarness h;
    // Making the PIN record fails, so the pairing stops before the claim: the code stays unused,
    // no parent is signed out and nothing is installed.
    h.makePINRecord = [](std::string_view) -> std::optional<MacPINRecord> { return std::nullopt; };
    h.service->claim.returns(claimed);
    MacAppStore& store = h.started();
    auto task = store.pairThisMac("12345678", "", "123456");
    ASSERT_TRUE(finished(task));
    EXPECT_EQ(store.errorMessage(), "Nie udało się włączyć ochrony na tym Macu.");
    EXPECT_FALSE(store.isBusy());
    EXPECT_EQ(h.service->claim.count(), 0u);
    EXPECT_EQ(h.service->logout.count(), 0u);
    EXPECT_EQ(store.mode(), Mode::chooser);
    EXPECT_FALSE(store.childCreds());
    EXPECT_EQ(h.setup->install.count(), 0u);
}

TEST(StorePairing, APairingThatOutlivedItsPairingStopsWithoutWriting)
{
    struct Case {
        const char* name;
        // The call the pairing waits on while this Mac is reset.
        CallGate& (*gate)(StoreHarness&);
    };
    // The two await points after the claim where the reset is injected.
    const Case cases[] = {
        {"reset during the installation", [](StoreHarness& h) -> CallGate& { return h.setup->install.gate; }},
        {"reset during the first policy fetch", [](StoreHarness& h) -> CallGate& { return h.service->policy.gate; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnpairedStore u;
        CallGate& gate = c.gate(u.h);
        gate.hold();
        auto task = u.pair();
        ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; }));
        // The pairing is reset and a new banner is set while it is suspended. After release it
        // must write no credentials, policy or public info, and must leave the banner as it is.
        u.store().resetLocalPairing();
        u.store().setBannerMessage("Odłączono.");
        gate.releaseAll();
        ASSERT_TRUE(finished(task));
        EXPECT_EQ(u.store().mode(), Mode::chooser);
        EXPECT_FALSE(u.store().childCreds());
        EXPECT_FALSE(u.store().childPolicy());
        EXPECT_FALSE(u.h.accounts().loadPublicInfo());
        EXPECT_EQ(u.store().bannerMessage(), "Odłączono.");
        EXPECT_FALSE(u.store().isBusy());
    }
}

TEST(StorePairing, InstallingPairingAndRemovalNeverRunSideBySide)
{
    enum class Action { install, pair, remove };
    struct Case {
        Action first, second;
    };
    // All six ordered pairs of two different actions.
    const Case cases[] = {
        {Action::install, Action::pair},
        {Action::install, Action::remove},
        {Action::pair, Action::install},
        {Action::pair, Action::remove},
        {Action::remove, Action::install},
        {Action::remove, Action::pair},
    };
    const char* names[] = {"install", "pair", "remove"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(names[int(c.first)]) + " then " + names[int(c.second)]);
        StoreHarness h;
        h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
        h.guard->answers(guardStatus("dev-1"));
        h.service->claim.returns(MacClaimResponse{"dev-1", "real-token-1", "Ola"});
        // A removal that fails leaves the pairing for the action after it.
        h.setup->uninstall.throws(MacError(-128, "Anulowano potwierdzenie administratora systemu macOS."));
        MacAppStore& store = h.started();
        // The first call of each action: its privileged work or, for pairing, its preflight.
        const auto started = [&](Action action) {
            switch (action) {
            case Action::install:
                return h.setup->install.count();
            case Action::pair:
                return h.setup->preflight.count();
            case Action::remove:
                return h.setup->uninstall.count();
            }
            // Reached only for values outside the three enumerators.
            return size_t(0);
        };
        const auto run = [&](Action action) {
            switch (action) {
            case Action::install:
                return store.enableProtection();
            case Action::pair:
                return store.pairThisMac("12345678", "", "123456");
            case Action::remove:
                return store.uninstallFromThisMac();
            }
            return store.enableProtection();
        };
        // The gate sits on the first action's first call, so that action stays suspended inside
        // the guarded section.
        CallGate& firstGate = c.first == Action::install ? h.setup->install.gate
            : c.first == Action::pair                    ? h.setup->preflight.gate
                                                         : h.setup->uninstall.gate;
        firstGate.hold();
        auto first = run(c.first);
        ASSERT_EQ(firstGate.waiting(), 1u);
        // guardSetupRunning reports the held action.
        EXPECT_TRUE(store.guardSetupRunning());

        const size_t before = started(c.second);
        const bool busy = store.isBusy();
        // The second action is refused while the first runs: it finishes at once, its first-call
        // count is unchanged and isBusy is not altered.
        auto second = run(c.second);
        EXPECT_TRUE(second.isReady());
        EXPECT_EQ(started(c.second), before);
        EXPECT_EQ(store.isBusy(), busy);

        firstGate.pass();
        firstGate.releaseAll();
        ASSERT_TRUE(finished(first));
        EXPECT_FALSE(store.guardSetupRunning());
        // Once the first has ended, the second may run.
        const size_t afterFirst = started(c.second);
        // After the first action ends, the same second action runs, and its first-call count grows
        // by exactly one.
        auto later = run(c.second);
        ASSERT_TRUE(finished(later));
        EXPECT_EQ(started(c.second), afterFirst + 1);
    }
}
