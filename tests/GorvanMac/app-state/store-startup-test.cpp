/*
 * Tests MacAppStore start-up, its poll loop and its field signals, driving the store through
 * StoreHarness fakes. make() builds the store without running anything; after started() the tests
 * find the loop waiting in the fake sleeper; settle() runs pending asynchronous work. Start-up
 * picks a mode from the saved public info, the keychain credentials and the parent cookie. With
 * nothing stored, it takes over the guard's pairing before the first refresh. The poll loop sleeps
 * ten seconds after each pass ends, and wake notifications add passes only while the store exists.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "store-fakes.h"

using namespace gorvan;
using namespace gorvan::testing;
using Mode = MacAppStore::Mode;

namespace {

// Writes credentials PolicyCoding-encoded under the keychain credentials key, the form the
// older-version case reads back.
void storeCredentials(StoreHarness& h, const MacChildCredentials& credentials)
{
    h.accounts().keychainWrite(AccountStorage::childCredentialsKey,
        bytesOf(PolicyCoding::encoder().encode(credentials)));
}

} // namespace

// Precedence traced by the cases: public info beats keychain credentials, which beat a parent
// cookie. Public info yields the relay marker token, while keychain credentials keep their real
// token. The warning comes only from a migration mark set to true, and an unreadable cookie or no
// data at all leaves the chooser.
TEST(StoreStartup, ModeComesFromTheStoredData)
{
    struct Case {
        const char* name;
        std::optional<MacChildPublicInfo> info;
        bool keychainCredentials;
        std::optional<std::string> cookie;
        Mode mode;
        std::optional<std::string> token;
        bool warning;
    };
    // The bytes 0xff and 0xfe never occur in valid UTF-8.
    const std::string invalidUtf8 = "sid=\xff\xfe";
    const Case cases[] = {
        {"info wins over the keychain", MacChildPublicInfo{"dev-1", "Ola", true}, true, "sid=1", Mode::child,
            "via-root-guard", true},
        {"info without migration mark", MacChildPublicInfo{"dev-1", "Ola", std::nullopt}, false, std::nullopt,
            Mode::child, "via-root-guard", false},
        {"keychain credentials of an older version", std::nullopt, true, "sid=1", Mode::child, "real-token-dev-1",
            false},
        {"parent cookie", std::nullopt, false, "sid=1", Mode::parent, std::nullopt, false},
        {"cookie that is not UTF-8", std::nullopt, false, invalidUtf8, Mode::chooser, std::nullopt, false},
        {"nothing stored", std::nullopt, false, std::nullopt, Mode::chooser, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreHarness h;
        h.accounts().savePublicInfo(c.info);
        if (c.keychainCredentials)
            storeCredentials(h, legacyCredentials("dev-1"));
        if (c.cookie)
            h.accounts().keychainWrite(AccountStorage::parentCookieKey, bytesOf(*c.cookie));

        MacAppStore& store = h.make();
        EXPECT_EQ(store.mode(), c.mode);
        EXPECT_EQ(store.childCreds() ? std::optional(store.childCreds()->deviceToken) : std::nullopt, c.token);
        EXPECT_EQ(store.legacyPairingWarning(), c.warning);
        if (store.childCreds()) {
            EXPECT_EQ(store.childCreds()->deviceId, "dev-1");
            EXPECT_EQ(store.childCreds()->childLabel, "Ola");
        }
    }
}

// Without stored credentials, the helper check is never called and the bundle is not reported, yet
// the admin check still runs. Before any status read, packetFilterActive starts true and
// daemonActive false.
TEST(StoreStartup, HelperAndBundleChecksNeedCredentialsButTheAdminCheckAlwaysRuns)
{
    StoreHarness chooser;
    chooser.setup->helperDiffers = true;
    chooser.setup->bundleModifiable = true;
    chooser.userIsAdmin = true;
    MacAppStore& fresh = chooser.make();
    EXPECT_FALSE(fresh.helperNeedsUpdate());
    EXPECT_FALSE(fresh.appBundleUnlocked());
    EXPECT_EQ(chooser.setup->helperChecks, 0);
    EXPECT_TRUE(fresh.accountIsAdmin());
    EXPECT_TRUE(fresh.packetFilterActive());
    EXPECT_FALSE(fresh.daemonActive());

    StoreHarness child;
    child.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
    child.setup->helperDiffers = true;
    child.setup->bundleModifiable = true;
    MacAppStore& paired = child.make();
    EXPECT_TRUE(paired.helperNeedsUpdate());
    EXPECT_TRUE(paired.appBundleUnlocked());
    EXPECT_FALSE(paired.accountIsAdmin());
}

// With nothing stored, the guard's pairing is saved (without a migration mark) and adopted before
// the first refresh. That refresh then fetches with the relay marker, asks the guard a second time
// and leaves the loop sleeping.
TEST(StoreStartup, TakesOverTheGuardsPairingBeforeTheFirstRefresh)
{
    StoreHarness h;
    auto status = guardStatus("dev-7", "Kuba");
    status.dnsActive = false;
    status.listening = true;
    status.systemDNS = false;
    status.paused = true; // not looked at by the take-over
    status.pfActive = false;
    h.guard->answers(status);
    h.guard->statusCall.gate.hold();
    // The helper is checked once take-over gives credentials, so this shows up as
    // helperNeedsUpdate.
    h.setup->helperDiffers = true;

    MacAppStore& store = h.make();
    StoreHarness::settle();
    ASSERT_EQ(h.guard->statusCall.gate.waiting(), 1u);
    h.guard->statusCall.gate.pass();
    h.guard->statusCall.gate.releaseOne();

    // Saved before the first refresh asked anything of the service...
    EXPECT_EQ(h.accounts().loadPublicInfo(), (MacChildPublicInfo{"dev-7", "Kuba", std::nullopt}));
    EXPECT_EQ(store.mode(), Mode::child);
    EXPECT_EQ(store.childCreds(), (MacChildCredentials{"dev-7", "via-root-guard", "Kuba"}));
    EXPECT_TRUE(store.helperNeedsUpdate());
    // ...and the first refresh has run since, with the relay marker.
    ASSERT_EQ(h.service->policy.count(), 1u);
    EXPECT_EQ(h.service->policy.calls[0], std::vector<std::string>{"via-root-guard"});
    EXPECT_EQ(h.guard->statusCall.count(), 2u);
    EXPECT_EQ(h.sleeper->gate.waiting(), 1u);
}

// Only the take-over read is released. Its fields show a bypass (listening without systemDNS) even
// though the status is paused, whereas a refresh pass with a pause reports no bypass.
TEST(StoreStartup, TakeOverSetsTheGuardFieldsWithoutLookingAtThePause)
{
    StoreHarness h;
    auto status = guardStatus("dev-7", "Kuba");
    status.listening = true;
    status.systemDNS = false;
    status.paused = true;
    status.pfActive = false;
    h.guard->answers(status);
    h.guard->statusCall.gate.hold();
    MacAppStore& store = h.make();
    StoreHarness::settle();
    // The first refresh waits at its own status read: what shows is the take-over.
    h.guard->statusCall.gate.releaseOne();
    ASSERT_EQ(h.guard->statusCall.gate.waiting(), 1u);
    EXPECT_TRUE(store.dnsBypassed());
    EXPECT_FALSE(store.packetFilterActive());
    EXPECT_TRUE(store.daemonActive());
}

TEST(StoreStartup, WithCredentialsTheGuardIsNotAskedAtStart)
{
    StoreHarness h;
    h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
    h.guard->answers(guardStatus("dev-1"));
    h.started();
    // The one read is the first refresh's.
    EXPECT_EQ(h.guard->statusCall.count(), 1u);
    EXPECT_EQ(h.service->policy.count(), 1u);
}

// The fake guard was given no answer: the store stays unpaired after one read, fetches no policy
// and saves nothing.
TEST(StoreStartup, AGuardThatDoesNotAnswerLeavesTheStoreUnpaired)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    EXPECT_EQ(store.mode(), Mode::chooser);
    EXPECT_FALSE(store.childCreds());
    EXPECT_EQ(h.guard->statusCall.count(), 1u);
    EXPECT_EQ(h.service->policy.count(), 0u);
    EXPECT_FALSE(h.accounts().loadPublicInfo());
}

// A guard pairing outranks a stored parent session: the first refresh switches to child mode,
// calls logout once and deletes the cookie.
TEST(StoreStartup, AParentSessionOnAPairedMacEndsAtTheFirstRefresh)
{
    StoreHarness h;
    h.accounts().keychainWrite(AccountStorage::parentCookieKey, bytesOf("sid=1"));
    h.guard->answers(guardStatus("dev-7"));
    MacAppStore& store = h.make();
    EXPECT_EQ(store.mode(), Mode::parent);
    StoreHarness::settle();

    EXPECT_EQ(store.mode(), Mode::child);
    EXPECT_EQ(h.service->logout.count(), 1u);
    EXPECT_FALSE(h.accounts().keychainRead(AccountStorage::parentCookieKey));
}

// An announcement is shown and marked seen once with its id. Without one, nothing is marked and
// the loop still reaches its sleep.
TEST(StoreStartup, AnAnnouncementIsShownAndMarkedSeenOnce)
{
    StoreHarness h;
    h.service->notification.returns(MacTolvexNotification{"n-5", "Nowość", "Treść", std::nullopt});
    MacAppStore& store = h.started();
    ASSERT_TRUE(store.remoteNotif());
    EXPECT_EQ(store.remoteNotif()->id, "n-5");
    EXPECT_EQ(h.service->notificationSeen.calls, (std::vector<std::vector<std::string>>{{"n-5"}}));

    StoreHarness quiet;
    MacAppStore& other = quiet.started();
    EXPECT_FALSE(other.remoteNotif());
    EXPECT_EQ(quiet.service->notificationSeen.count(), 0u);
    EXPECT_EQ(quiet.sleeper->gate.waiting(), 1u);
}

// One pass at start, one held pass, then two more advances: 4 policy fetches. No new sleep begins
// while a pass is held.
TEST(StorePollLoop, RefreshesEveryTenSecondsCountedFromTheEndOfEachPass)
{
    StoreHarness h;
    h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
    h.guard->answers(guardStatus("dev-1"));
    h.started();
    EXPECT_EQ(h.service->policy.count(), 1u);
    ASSERT_EQ(h.sleeper->sleeps.size(), 1u);
    EXPECT_EQ(h.sleeper->sleeps[0], std::chrono::seconds(10));

    // A slow pass: no sleep starts until it ends.
    h.service->policy.gate.hold();
    h.sleeper->advance();
    EXPECT_EQ(h.service->policy.gate.waiting(), 1u);
    EXPECT_EQ(h.sleeper->sleeps.size(), 1u);
    h.service->policy.gate.releaseOne();
    EXPECT_EQ(h.sleeper->sleeps.size(), 2u);
    EXPECT_EQ(h.sleeper->gate.waiting(), 1u);

    h.service->policy.gate.pass();
    h.sleeper->advance();
    h.sleeper->advance();
    EXPECT_EQ(h.service->policy.count(), 4u);
}

// In parent mode with no guardian, a pass reloads nothing but the loop keeps sleeping. After
// setGuardian it reloads children and alerts and never fetches a policy.
TEST(StorePollLoop, ParentModeReloadsOnlyWithASignedInParent)
{
    StoreHarness h;
    h.accounts().keychainWrite(AccountStorage::parentCookieKey, bytesOf("sid=1"));
    MacAppStore& store = h.started();
    h.sleeper->advance();
    EXPECT_EQ(h.service->children.count(), 0u);
    EXPECT_EQ(h.sleeper->sleeps.size(), 2u);

    store.setGuardian(MacGuardian{"g-1", "rodzic@example.pl"});
    h.sleeper->advance();
    EXPECT_EQ(h.service->children.count(), 1u);
    EXPECT_EQ(h.service->alerts.count(), 1u);
    EXPECT_EQ(h.service->policy.count(), 0u);
}

// A wake runs one extra pass beside the loop's sleep. A wake still queued when the store is
// destroyed runs nothing.
TEST(StorePollLoop, WakeNotificationsRefreshAndAGoneStoreIgnoresThem)
{
    StoreHarness h;
    h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
    h.guard->answers(guardStatus("dev-1"));
    h.started();
    ASSERT_EQ(h.guard->statusCall.count(), 1u);

    Q_EMIT h.wake->woke();
    StoreHarness::settle();
    EXPECT_EQ(h.guard->statusCall.count(), 2u);
    EXPECT_EQ(h.sleeper->gate.waiting(), 1u); // the loop itself still sleeps

    Q_EMIT h.wake->woke();
    h.store.reset();
    StoreHarness::settle();
    EXPECT_EQ(h.guard->statusCall.count(), 2u);
}

// The store is destroyed while its status read waits; once released, the pass stops before
// fetching a policy.
TEST(StorePollLoop, ACallThatOutlivesTheStoreEndsQuietly)
{
    StoreHarness h;
    h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
    h.guard->statusCall.gate.hold();
    h.started();
    ASSERT_EQ(h.guard->statusCall.gate.waiting(), 1u);
    h.store.reset();
    h.guard->answers(guardStatus("dev-1"));
    h.guard->statusCall.gate.releaseOne();
    EXPECT_EQ(h.service->policy.count(), 0u);
}

// daemonActiveChanged fires on every assignment, even of an unchanged value. AppModes maps modes
// to lower-case names case-sensitively, and a mode hashes like its name.
TEST(StoreFields, EveryAssignmentIsAnnouncedAndModesGoByTheirNames)
{
    StoreHarness h;
    h.accounts().savePublicInfo(MacChildPublicInfo{"dev-1", "Ola", std::nullopt});
    h.guard->answers(guardStatus("dev-1"));
    MacAppStore& store = h.make();
    QSignalSpy active(&store, &MacAppStore::daemonActiveChanged);
    QSignalSpy any(&store, &MacAppStore::changed);
    StoreHarness::settle();
    h.sleeper->advance();
    // Two reads of the same status: announced twice, unchanged or not.
    EXPECT_EQ(active.count(), 2);
    EXPECT_GT(any.count(), 2);

    EXPECT_EQ(AppModes::rawValue(Mode::parent), "parent");
    EXPECT_EQ(AppModes::fromRawValue("child"), Mode::child);
    EXPECT_FALSE(AppModes::fromRawValue("Child"));
    EXPECT_EQ(std::hash<Mode>{}(Mode::chooser), std::hash<std::string_view>{}("chooser"));
}
