/*
 * Tests how MacAppStore's refresh pass reacts to guard status reads, to policy and pride fetches,
 * and to revocations and resets, driving every pass through the StoreHarness fakes. PairedStore
 * starts a store whose saved public info names dev-1 and whose guard confirms it, so each test
 * begins in child mode with one pass already done. pass() advances the fake sleeper so exactly one
 * more pass of the poll loop runs. Fakes are scripted before a pass with answers, returns or
 * throws. A CallGate can hold a call mid-pass so that resets, wakes and second passes run while
 * the first pass still waits.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "api/api-error.h"
#include "store-fakes.h"

using namespace gorvan;
using namespace gorvan::testing;
using Mode = MacAppStore::Mode;

namespace {

// A 401 with the "device_revoked" code, which the store records as revocation of this device; a
// 401 with another code is handled differently (see
// AnotherRefusalEndsThePassWithoutShieldOrPride).
MacError revoked()
{
    return MacError(401, "Urządzenie odłączone", "device_revoked");
}

// A child's store paired as dev-1 through the guard, after its first pass.
struct PairedStore {
    // Saved public info makes the store start in child mode with no take-over, and the guard
    // confirming dev-1 means started() returns with the guard counted active.
    PairedStore()
    {
        h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
        h.guard->answers(guardStatus("dev-1"));
        h.started();
    }
    MacAppStore& store() { return *h.store; }
    // One more pass of the poll loop.
    void pass() { ASSERT_TRUE(h.sleeper->advance()); }

    // Owns the store and every fake; tests script the fakes through it directly.
    StoreHarness h;
};

} // namespace

// Failed reads are counted: the first two leave daemonActive and dnsBypassed as the last good read
// left them, the third clears both, and one good read sets the count back to 0.
TEST(StoreRefresh, TheGuardCountsAsInactiveOnlyFromTheThirdFailedReadInARow)
{
    PairedStore p;
    ASSERT_TRUE(p.store().daemonActive());
    // Listening, but the system's DNS no longer points at it.
    auto bypassed = guardStatus("dev-1");
    // Listening while systemDNS is false is what the store reports as bypassed DNS.
    bypassed.systemDNS = false;
    p.h.guard->answers(bypassed);
    p.pass();
    ASSERT_TRUE(p.store().dnsBypassed());
    // A nullopt answer makes the fake status read fail.
    p.h.guard->answers(std::nullopt);
    p.pass();
    p.pass();
    EXPECT_TRUE(p.store().daemonActive());
    EXPECT_TRUE(p.store().dnsBypassed());
    EXPECT_EQ(p.store().statusFailures(), 2);
    p.pass();
    EXPECT_FALSE(p.store().daemonActive());
    EXPECT_FALSE(p.store().dnsBypassed());

    p.h.guard->answers(guardStatus("dev-1"));
    p.pass();
    EXPECT_TRUE(p.store().daemonActive());
    EXPECT_EQ(p.store().statusFailures(), 0);
}

// After one failed read (count 1), a status for dev-2 makes the guard inactive at once but leaves
// the count at 1. The stored credentials and the saved public info still name dev-1.
TEST(StoreRefresh, AGuardOfAnotherDeviceIsInactiveAtOnceWithoutCountingOrTouchingThePairing)
{
    PairedStore p;
    p.h.guard->answers(std::nullopt);
    p.pass();
    p.h.guard->answers(guardStatus("dev-2", "Kuba"));
    p.pass();
    EXPECT_FALSE(p.store().daemonActive());
    EXPECT_EQ(p.store().statusFailures(), 1);
    EXPECT_EQ(p.store().childCreds(), (MacChildCredentials{"dev-1", "via-root-guard", "Ola"}));
    EXPECT_EQ(p.h.accounts().loadPublicInfo()->deviceId, "dev-1");
}

// The cases run in order on one store, so each pass must overwrite every field rather than merge
// with the previous one. Minutes left are the limit minus today, floored at 0: 60-20 gives 40,
// while 75 and 60 against 60 both give 0; there is no value without a limit. Bypassed is true only
// when listening without systemDNS and not paused (case two).
TEST(StoreRefresh, GuardFieldsFollowEachStatusOfThisMac)
{
    struct Case {
        bool paused, listening, systemDNS;
        std::optional<std::int64_t> limit;
        std::int64_t today;
        bool bypassed;
        std::optional<std::int64_t> left;
    };
    const Case cases[] = {
        {true, true, false, std::nullopt, 0, false, std::nullopt},
        {false, true, false, 60, 20, true, 40},
        {false, false, false, 60, 75, false, 0},
        {false, true, true, 60, 60, false, 0},
    };
    PairedStore p;
    for (const Case& c : cases) {
        auto status = guardStatus("dev-1");
        status.paused = c.paused;
        status.pausedUntil = c.paused ? std::optional(timestampFromUnix(1767300000)) : std::nullopt;
        status.listening = c.listening;
        status.systemDNS = c.systemDNS;
        status.screenLimitMinutes = c.limit;
        status.screenMinutesToday = c.today;
        // Without a limit the comparison is against 1 << 30, so the first case (today 0) is not
        // reached.
        status.screenLimitReached = c.today >= c.limit.value_or(1 << 30);
        status.pfActive = !c.paused;
        p.h.guard->answers(status);
        p.pass();
        EXPECT_EQ(p.store().dnsBypassed(), c.bypassed);
        EXPECT_EQ(p.store().screenMinutesLeft(), c.left);
        EXPECT_EQ(p.store().protectionPaused(), c.paused);
        EXPECT_EQ(p.store().pausedUntil(), status.pausedUntil);
        EXPECT_EQ(p.store().screenLimitReached(), status.screenLimitReached);
        EXPECT_EQ(p.store().packetFilterActive(), status.pfActive);
    }
}

// Credentials from the keychain, with a guard that confirms the same device but gives an empty
// label. After start the token becomes the relay marker and the label "Ola" is kept from the old
// credentials. The public info is saved with the migration mark, and the keychain credentials and
// both pin lockout entries (keychain and defaults) are removed.
TEST(StoreRefresh, OlderCredentialsGiveWayToTheRelayOnceTheGuardHoldsThePairing)
{
    StoreHarness h;
    const auto legacy = legacyCredentials("dev-1", "Ola");
    h.accounts().keychainWrite(AccountStorage::childCredentialsKey,
        platform::Bytes(bytesOf(PolicyCoding::encoder().encode(legacy))));
    h.accounts().keychainWrite(AccountStorage::pinLockoutKey, bytesOf("{}"));
    h.defaults->setData(AccountStorage::legacyPinLockoutKey, bytesOf("{}"));
    h.guard->answers(guardStatus("dev-1", ""));
    MacAppStore& store = h.started();

    EXPECT_EQ(store.childCreds(), (MacChildCredentials{"dev-1", "via-root-guard", "Ola"}));
    EXPECT_TRUE(store.legacyPairingWarning());
    EXPECT_EQ(h.accounts().loadPublicInfo(), (MacChildPublicInfo{"dev-1", "Ola", true}));
    EXPECT_FALSE(h.accounts().keychainRead(AccountStorage::childCredentialsKey));
    EXPECT_FALSE(h.accounts().keychainRead(AccountStorage::pinLockoutKey));
    EXPECT_FALSE(h.defaults->data(AccountStorage::legacyPinLockoutKey));
    // The pass that swapped them still fetched with the token it started with.
    EXPECT_EQ(h.service->policy.calls[0], std::vector<std::string>{legacy.deviceToken});

    // The next pass starts from the swapped credentials; the warning survives because it is read
    // from the saved public info's mark.
    h.sleeper->advance();
    EXPECT_EQ(h.service->policy.calls[1], std::vector<std::string>{"via-root-guard"});
    EXPECT_TRUE(store.legacyPairingWarning()); // the public info remembers it
}

// A non-empty guard label replaces the child's label and is announced once. Later identical passes
// announce nothing, and an empty label changes neither the credentials nor the saved info. No
// migration mark was saved, so there is no warning.
TEST(StoreRefresh, TheGuardNamesTheChildUnlessItsLabelIsEmpty)
{
    PairedStore p;
    QSignalSpy announced(&p.store(), &MacAppStore::childCredsChanged);
    p.h.guard->answers(guardStatus("dev-1", "Ola Nowak"));
    p.pass();
    EXPECT_EQ(p.store().childCreds()->childLabel, "Ola Nowak");
    // The same pairing is announced once, not at every pass.
    p.pass();
    EXPECT_EQ(announced.count(), 1);
    p.h.guard->answers(guardStatus("dev-1", ""));
    p.pass();
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(p.store().childCreds()->childLabel, "Ola Nowak");
    EXPECT_EQ(p.h.accounts().loadPublicInfo()->childLabel, "Ola Nowak");
    EXPECT_FALSE(p.store().legacyPairingWarning());
}

// A revocation only records the device id, and child mode survives further revoked passes; the
// next successful policy fetch clears the record.
TEST(StoreRefresh, ARevocationAloneNeverLogsOutAndASuccessfulFetchClearsIt)
{
    PairedStore p;
    p.h.service->policy.throws(revoked());
    p.pass();
    EXPECT_EQ(p.store().revokedDeviceId(), "dev-1");
    p.pass();
    EXPECT_EQ(p.store().mode(), Mode::child);

    p.h.service->policy.returns(openPolicy());
    p.pass();
    EXPECT_FALSE(p.store().revokedDeviceId());
    EXPECT_EQ(p.store().mode(), Mode::child);
}

// Each case starts from a fresh paired store whose device was just revoked; both ways of
// forgetting must clear revokedDeviceId.
TEST(StoreRefresh, TheRevocationIsForgottenByANewPairingAndByALocalReset)
{
    struct Case {
        const char* name;
        void (*forget)(StoreHarness&);
    };
    const Case cases[] = {
        {"a new pairing, even one that fails at once",
            [](StoreHarness& h) {
                // Preflight throws, so the pairing fails before any pairing work, yet the
                // revocation must already be gone.
                h.setup->preflight.throws(MacError(-11, "Przenieś YoPimo do folderu Aplikacje."));
                auto pairing = h.store->pairThisMac("12345678", "", "123456");
            }},
        {"a local reset", [](StoreHarness& h) { h.store->resetLocalPairing(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairedStore p;
        p.h.service->policy.throws(revoked());
        p.pass();
        ASSERT_EQ(p.store().revokedDeviceId(), "dev-1");
        c.forget(p.h);
        EXPECT_FALSE(p.store().revokedDeviceId());
    }
}

// Each case holds a different awaited call of one pass, resets the pairing while it waits, then
// lets the call finish. The stale pass must then write nothing. The locked policy, reached limit
// and unseen praise would otherwise produce a policy, a pride, a popup and a shield.
TEST(StoreRefresh, APassThatOutlivedItsPairingStopsWithoutWriting)
{
    struct Case {
        const char* name;
        CallGate& (*gate)(StoreHarness&);
    };
    const Case cases[] = {
        {"reset while the guard is asked", [](StoreHarness& h) -> CallGate& { return h.guard->statusCall.gate; }},
        {"reset while the policy is fetched", [](StoreHarness& h) -> CallGate& { return h.service->policy.gate; }},
        {"reset while the pride is fetched", [](StoreHarness& h) -> CallGate& { return h.service->pride.gate; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairedStore p;
        auto limited = guardStatus("dev-1");
        limited.screenLimitReached = true;
        p.h.guard->answers(limited);
        p.h.service->policy.returns(lockedPolicy());
        p.h.service->pride.returns(prideWith({praise("p-1")}));
        CallGate& gate = c.gate(p.h);
        gate.hold();
        p.pass();
        ASSERT_EQ(gate.waiting(), 1u);

        p.store().resetLocalPairing();
        // The spy is attached after the reset, so it counts only writes made by the stale pass.
        QSignalSpy written(&p.store(), &MacAppStore::changed);
        gate.pass();
        gate.releaseAll();
        EXPECT_EQ(p.store().mode(), Mode::chooser);
        EXPECT_FALSE(p.store().childPolicy());
        EXPECT_FALSE(p.store().childPride());
        EXPECT_FALSE(p.store().activePraisePopup());
        EXPECT_FALSE(p.store().isPausedShieldShown());
        EXPECT_EQ(written.count(), 0);
    }
}

// A revoked Mac is logged out once the guard no longer confirms it. While the guard was filtering,
// that takes the usual three failed reads; when it was already inactive, or it serves another
// device, the first reply is enough. The log-out clears credentials, revocation, public info and
// pin lockout, and sets the revoked banner.
TEST(StoreRefresh, ARevokedMacIsLoggedOutWhenTheGuardStopsConfirmingIt)
{
    struct Case {
        const char* name;
        bool guardWasFiltering;
        std::optional<MacGuardIPC::GuardStatus> laterReply;
        int passesBeforeLogOut;
    };
    const Case cases[] = {
        {"guard fails while active: at the third failure", true, std::nullopt, 3},
        {"guard fails while already inactive: at the first", false, std::nullopt, 1},
        {"guard serves another device", true, guardStatus("dev-2"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreHarness h;
        h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
        h.accounts().keychainWrite(AccountStorage::pinLockoutKey, bytesOf("{}"));
        auto status = guardStatus("dev-1");
        status.dnsActive = c.guardWasFiltering;
        status.screenLimitReached = true;
        h.guard->answers(status);
        h.service->pride.returns(prideWith({praise("p-1")}));
        h.service->policy.throws(revoked());
        MacAppStore& store = h.started();
        // With the limit reached, a pass that got as far as the shield decision would show it; the
        // revoked fetch keeps it hidden.
        EXPECT_FALSE(store.isPausedShieldShown());
        EXPECT_EQ(store.revokedDeviceId(), "dev-1");

        h.guard->answers(c.laterReply);
        // Passes 1 to n-1 leave child mode in place; pass n logs out.
        for (int pass = 1; pass < c.passesBeforeLogOut; ++pass) {
            h.sleeper->advance();
            EXPECT_EQ(store.mode(), Mode::child);
        }
        h.sleeper->advance();
        EXPECT_EQ(store.mode(), Mode::chooser);
        EXPECT_FALSE(store.childCreds());
        EXPECT_FALSE(store.revokedDeviceId());
        EXPECT_EQ(store.bannerMessage(), std::string(MacAppStore::revokedMessage));
        EXPECT_FALSE(h.accounts().loadPublicInfo());
        EXPECT_FALSE(h.accounts().keychainRead(AccountStorage::pinLockoutKey));
        EXPECT_TRUE(store.screenLimitReached()); // kept, as every field the log-out does not name
    }
}

// A 401 with another code is not taken as revocation: the pass ends before the pride fetch and
// without emitting the shield signal.
TEST(StoreRefresh, AnotherRefusalEndsThePassWithoutShieldOrPride)
{
    PairedStore p;
    p.h.service->policy.throws(MacError(401, "Brak dostępu", "unauthorized"));
    // Baseline from the start-up pass, so only fetches made by this pass would raise the count.
    const size_t prideCalls = p.h.service->pride.count();
    QSignalSpy shield(&p.store(), &MacAppStore::isPausedShieldShownChanged);
    p.pass();
    EXPECT_FALSE(p.store().revokedDeviceId());
    EXPECT_EQ(p.h.service->pride.count(), prideCalls);
    EXPECT_EQ(shield.count(), 0);
}

// The shield rules traced by the cases: a pause hides it, and otherwise a reached limit shows it.
// Otherwise a locking policy shows it, taken from this pass's fetch or, on a transport error, from
// the last policy known. With no policy at all it stays hidden. The pride is fetched in every
// case: twice without the extra pass (start-up plus this one), three times with it.
TEST(StoreRefresh, ShieldDecision)
{
    struct Case {
        const char* name;
        bool paused;
        bool limitReached;
        std::optional<Policy> fetched; // absent: the fetch fails with a transport error
        std::optional<Policy> known;   // the policy of an earlier pass
        bool shown;
    };
    const Case cases[] = {
        {"pause lifts the shield even with the limit reached", true, true, lockedPolicy(), std::nullopt, false},
        {"limit reached without any policy", false, true, std::nullopt, std::nullopt, true},
        {"no policy ever fetched", false, false, std::nullopt, std::nullopt, false},
        {"lock-now in force", false, false, lockedPolicy(), std::nullopt, true},
        {"nothing locks", false, false, openPolicy(), lockedPolicy(), false},
        {"network down: the last policy decides", false, false, std::nullopt, lockedPolicy(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairedStore p;
        // An earlier pass stores the known policy, so a failed fetch has something to fall back
        // on.
        if (c.known) {
            p.h.service->policy.returns(*c.known);
            p.pass();
        }
        auto status = guardStatus("dev-1");
        status.paused = c.paused;
        status.screenLimitReached = c.limitReached;
        p.h.guard->answers(status);
        if (c.fetched)
            p.h.service->policy.returns(*c.fetched);
        else
            p.h.service->policy.throws(TransportError(TransportError::Kind::cannotConnect, "offline"));
        p.pass();
        EXPECT_EQ(p.store().isPausedShieldShown(), c.shown);
        EXPECT_EQ(p.h.service->pride.count(), c.known ? 3u : 2u); // the pride is fetched all the same
    }
}

// A schedule on all seven days from 18:00 to 19:00. The two instants are one hour apart and fall
// inside and after the window in the zone the comments name, so the window is judged in that local
// time, not in UTC.
TEST(StoreRefresh, AScheduleForEverythingInForceLocksAtTheClocksTime)
{
    PairedStore p;
    Policy policy;
    Policy::Schedule evening;
    evening.name = "Kolacja";
    evening.enabled = true;
    evening.days = {1, 2, 3, 4, 5, 6, 7};
    evening.start = "18:00";
    evening.end = "19:00";
    policy.schedules.push_back(evening);
    p.h.service->policy.returns(policy);
    p.h.clock->at = timestampFromUnix(1767288600); // 2026-01-01 17:30 UTC, 18:30 in Warsaw
    p.pass();
    EXPECT_TRUE(p.store().isPausedShieldShown());
    p.h.clock->at = timestampFromUnix(1767292200); // 19:30 in Warsaw
    p.pass();
    EXPECT_FALSE(p.store().isPausedShieldShown());
}

// The first praise is marked seen and is skipped, so p-1 pops up. A further pass shows the same
// popup again until it is acknowledged, and then p-2 follows.
TEST(StoreRefresh, TheFirstUnseenUnacknowledgedPraisePopsUpAtEachPassUntilAcknowledged)
{
    PairedStore p;
    p.h.service->pride.returns(prideWith({praise("p-0", true), praise("p-1"), praise("p-2")}));
    p.pass();
    ASSERT_TRUE(p.store().activePraisePopup());
    EXPECT_EQ(p.store().activePraisePopup()->id, "p-1");
    p.pass();
    // The first pass creates the window and later passes only reposition it; every pass brings it
    // to the front and activates the app.
    EXPECT_EQ(p.h.windows->log,
        (std::vector<std::string>{"praise:create", "praise:front", "activate", "praise:frame", "praise:front",
            "activate"}));

    QCoro::waitFor(p.store().acknowledgePraise());
    p.pass();
    EXPECT_EQ(p.store().activePraisePopup()->id, "p-2");
}

// A timed-out pride fetch keeps the pride of the previous pass, with its total of 90, and an empty
// praise list gives no popup.
TEST(StoreRefresh, AFailedPrideFetchKeepsTheLastPrideAndShowsNothing)
{
    PairedStore p;
    p.h.service->pride.returns(prideWith({}));
    p.pass();
    p.h.service->pride.throws(TransportError(TransportError::Kind::timedOut, "timed out"));
    p.pass();
    ASSERT_TRUE(p.store().childPride());
    EXPECT_EQ(p.store().childPride()->totalMinutes, 90);
    EXPECT_FALSE(p.store().activePraisePopup());
}

// With dnsActive false, a single failed read of a revoked device logs out (see
// ARevokedMacIsLoggedOutWhenTheGuardStopsConfirmingIt). The second held pass, started before that
// log-out, must neither revive child mode, fetch a policy nor show a shield.
TEST(StoreRefresh, InterleavedPassesAfterALocalLogOutLeaveTheChooserAlone)
{
    PairedStore p;
    p.h.service->policy.throws(revoked());
    auto limited = guardStatus("dev-1");
    limited.screenLimitReached = true;
    limited.dnsActive = false;
    p.h.guard->answers(limited);
    p.pass();
    ASSERT_EQ(p.store().revokedDeviceId(), "dev-1");

    // Two passes wait on the guard: the poll loop's and a wake's.
    p.h.guard->statusCall.gate.hold();
    p.pass();
    Q_EMIT p.h.wake->woke();
    // Lets the wake's pass run up to its own status read.
    StoreHarness::settle();
    ASSERT_EQ(p.h.guard->statusCall.gate.waiting(), 2u);

    // The first learns that the guard no longer answers: local log-out.
    p.h.guard->answers(std::nullopt);
    p.h.guard->statusCall.gate.releaseOne();
    ASSERT_EQ(p.store().mode(), Mode::chooser);

    // The second then hears the old pairing, and the service cannot be reached.
    p.h.guard->answers(limited);
    p.h.service->policy.throws(TransportError(TransportError::Kind::cannotConnect, "offline"));
    const size_t policyCalls = p.h.service->policy.count();
    p.h.guard->statusCall.gate.releaseOne();
    EXPECT_EQ(p.store().mode(), Mode::chooser);
    EXPECT_FALSE(p.store().childCreds());
    EXPECT_FALSE(p.store().isPausedShieldShown());
    EXPECT_EQ(p.h.service->policy.count(), policyCalls);
}

// Both passes start from the keychain credentials before either has seen the guard. Each fetches
// with the token it started with, even though the first to finish has swapped the store to the
// relay marker.
TEST(StoreRefresh, InterleavedPassesEachKeepTheirOwnCredentials)
{
    StoreHarness h;
    const auto legacy = legacyCredentials("dev-1");
    h.accounts().keychainWrite(AccountStorage::childCredentialsKey,
        bytesOf(PolicyCoding::encoder().encode(legacy)));
    h.guard->statusCall.gate.hold();
    h.guard->answers(guardStatus("dev-1"));
    MacAppStore& store = h.started();
    Q_EMIT h.wake->woke();
    StoreHarness::settle();
    ASSERT_EQ(h.guard->statusCall.gate.waiting(), 2u);

    h.guard->statusCall.gate.releaseAll();
    EXPECT_EQ(store.childCreds()->deviceToken, "via-root-guard");
    EXPECT_EQ(h.service->policy.calls,
        (std::vector<std::vector<std::string>>{{legacy.deviceToken}, {legacy.deviceToken}}));
}

// Even in chooser mode a refresh recomputes the mission cooldown from the stored value, but it
// does not ask the guard.
TEST(StoreRefresh, TheMissionCooldownIsUpdatedInEveryMode)
{
    StoreHarness h;
    h.defaults->setDouble(AccountStorage::missionCooldownKey, 1767261600.0 - 600);
    MacAppStore& store = h.started();
    EXPECT_EQ(store.mode(), Mode::chooser);
    QCoro::waitFor(store.refresh());
    EXPECT_EQ(store.missionCooldownRemaining(), 1200);
    EXPECT_EQ(h.guard->statusCall.count(), 1u); // only the start-up asked the guard
}

// Only alerts without readAt are kept, in their original order. A failed children call keeps the
// last children list while alerts are still replaced. A failed alerts call keeps the last alerts
// and sets no error message.
TEST(StoreParentData, KeepsUnreadAlertsAndTheLastListWhenACallFails)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    MacChild child;
    child.id = "c-1";
    child.label = "Ola";
    MacAlert unread;
    unread.id = "a-1";
    MacAlert read = unread;
    read.id = "a-2";
    read.readAt = timestampFromUnix(1767250000);
    MacAlert later = unread;
    later.id = "a-3";
    h.service->children.returns({child});
    h.service->alerts.returns({unread, read, later});
    QCoro::waitFor(store.reloadParentData());
    ASSERT_EQ(store.children().size(), 1u);
    ASSERT_EQ(store.alerts().size(), 2u);
    EXPECT_EQ(store.alerts()[0].id, "a-1");
    EXPECT_EQ(store.alerts()[1].id, "a-3");

    h.service->children.throws(MacError(500, "Błąd serwera (500)"));
    h.service->alerts.returns({later});
    QCoro::waitFor(store.reloadParentData());
    EXPECT_EQ(store.children().size(), 1u);
    ASSERT_EQ(store.alerts().size(), 1u);

    h.service->alerts.throws(TransportError(TransportError::Kind::timedOut, "timed out"));
    QCoro::waitFor(store.reloadParentData());
    EXPECT_EQ(store.alerts().size(), 1u);
    EXPECT_FALSE(store.errorMessage());
}
