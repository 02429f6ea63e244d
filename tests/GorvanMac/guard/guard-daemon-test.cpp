/*
 * Exercises the guard daemon's state handling through GuardHarness: reading cached state files at
 * start, the policy, rules and pause setters, ordered state-file writes, decision snapshots, the
 * pause clock, revocation tracking, the event cap, and the start and cancel of the main routine.
 * Most tests build a fresh harness, drive the daemon through its setters or loadCachedState, then
 * read fields such as currentPolicy, pause or screenLimitLocked under daemon->lock. FeedingFIFO
 * and CachedAnswer are fixtures. The first checks that a reader refuses FIFOs. The second gives
 * the answer cache an entry that can be stored and looked up by question and query.
 */
#include "guard/guard-daemon.h"

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "GorvanMac/guard/guard-harness.h"
#include "guard-network/system-dns.h"
#include "guard/screen-time.h"
#include "model/policy-coding.h"
#include "support/coding.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// Goes through JSON text so the Policy comes from the same decoder that reads cached and served
// documents; calls with different numbers give policies that differ only in version.
Policy policyVersion(std::int64_t version)
{
    return decode<Policy>(json::dump(policyDocument(version)));
}

// Version is the only field set, so two calls with the same number give equal rule sets and
// different numbers give different ones.
DynamicRules rulesVersion(std::int64_t version)
{
    DynamicRules rules;
    rules.version = version;
    return rules;
}

// An A query for example.com and the service's reply to it.
struct CachedAnswer {
    DNSPacket::Bytes query{0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 7, 'e', 'x', 'a',
        'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0x00, 0x01, 0x00, 0x01};
    // Dereferenced without a check, so the bytes above must parse as a query.
    DNSPacket::Query question = *DNSPacket::parseQuery(query);
    // Built from the same query and question used as lookup keys, so a store followed by a lookup
    // with those keys should hit.
    DNSPacket::Bytes reply = DNSPacket::buildAddressReply(query, question, std::vector<std::uint8_t>{93, 184, 216, 34});
};

// A FIFO at a path, with a writer that hands well-formed content to the first
// reader that opens it. A reader that takes FIFOs would see a good file (or,
// without the writer, wait for ever); one that refuses them sees nothing.
class FeedingFIFO {
public:
    // Creates the FIFO with mode 0600, sets SIGPIPE to ignored for the object's lifetime, then
    // starts a writer thread that polls once a millisecond for a reader.
    FeedingFIFO(std::string path, std::string content)
        : m_path(std::move(path))
        , m_content(std::move(content))
    {
        EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0) << m_path;
        // With SIGPIPE ignored, writing to a FIFO whose reader already closed returns an error
        // instead of ending the test process; the previous action is saved for the destructor.
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &m_oldPipeAction); // a reader that left at once
        // The loop has two ways out: one delivery to a reader, or m_stop set by the destructor
        // when no reader ever came.
        m_writer = std::thread([this] {
            while (!m_stop) {
                // Fails until some reader has the FIFO open.
                const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                ::fcntl(fd, F_SETFL, 0);
                // Clearing O_NONBLOCK first makes this a plain blocking write; the result is
                // ignored because a reader that rejected the FIFO may already have closed it.
                [[maybe_unused]] const ssize_t written = ::write(fd, m_content.data(), m_content.size());
                ::close(fd);
                // Content is written at most once, so a later opener finds no writer.
                return;
            }
        });
    }
    // Setting m_stop before join lets a writer still polling for a reader leave its loop; SIGPIPE
    // handling is restored only after the thread is gone.
    ~FeedingFIFO()
    {
        m_stop = true;
        m_writer.join();
        ::sigaction(SIGPIPE, &m_oldPipeAction, nullptr);
    }

private:
    std::string m_path;
    std::string m_content;
    // Read by the writer thread and set by the destructor, hence atomic.
    std::atomic<bool> m_stop{false};
    struct sigaction m_oldPipeAction{};
    std::thread m_writer;
};

// Each case puts a FIFO, fed with well-formed content, where the guard looks for that file, and
// expects the case's read to report the content not taken. A reader that opened the FIFO would
// either get the content or, with no writer, block.
TEST(GuardState, AFIFOAtAFileOfTheGuardsCountsAsUnreadable)
{
    struct Case {
        const char* file;
        std::string content;
        // What the guard makes of the file; true when it took the content.
        std::function<bool(GuardHarness&)> read;
    };
    const Case cases[] = {
        {"credentials.json", R"({"deviceId":"d","deviceToken":"t0k","childLabel":"Ala"})",
            [](GuardHarness& guard) { return readGuardCredentials(platform::RootPath(guard.root.path())).has_value(); }},
        {"screen-time.json", R"({"day":"2026-03-01","limits":{},"seconds":600,"serverMinutes":0})",
            [](GuardHarness& guard) {
                guard.daemon->loadCachedState(guard.date);
                std::lock_guard lock(guard.daemon->lock);
                return guard.daemon->screenTime.seconds == 600;
            }},
        {"pin-lockout.json", R"({"failures":3,"lockouts":0,"lockDuration":0})",
            [](GuardHarness& guard) {
                // True when the check answers wrong(4), the result this case counts as the file's
                // three failures having been taken.
                return guard.daemon->pinLockout.check("1", "00", "00", std::nullopt) != MacPINCheckResult::wrong(4);
            }},
        {"dns-backup.json", R"({"Wi-Fi":["9.9.9.9"]})",
            [](GuardHarness& guard) {
                const DNSBackupFile backup = readDNSBackupFile(platform::RootPath(guard.root.path()));
                EXPECT_TRUE(backup.exists) << "something stands there: it must not be overwritten";
                return backup.bytes.has_value();
            }},
        {"pause-state.json", R"({"active":true})",
            [](GuardHarness& guard) {
                guard.daemon->loadCachedState(guard.date);
                std::lock_guard lock(guard.daemon->lock);
                return guard.daemon->pause.active;
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        GuardHarness guard;
        // mkfifo does not create parent directories, so the state directory has to exist first.
        std::filesystem::create_directories(guard.root.file("Library/Application Support/Gorvan"));
        // Declared after the harness, so it is destroyed, and its writer joined, before the guard
        // is torn down.
        FeedingFIFO fifo(guard.root.file(std::string("Library/Application Support/Gorvan/") + c.file), c.content);
        EXPECT_FALSE(c.read(guard));
    }
}

// The cap on cached documents is the API client's maxBodyBytes. The policy cache is padded to
// exactly 4096 bytes, which loads, and to 4097 bytes, which must leave currentPolicy null.
TEST(GuardState, ACachedDocumentLargerThanAServiceAnswerIsNotRead)
{
    constexpr std::size_t bound = 4096;
    const std::string policy = json::dump(policyDocument(9));
    for (const std::size_t size : {bound, bound + 1}) {
        SCOPED_TRACE(size);
        // Replaces the API client with a copy whose session body limit is the bound; every other
        // client setting is kept.
        GuardHarness guard(testCredentials(), [](MacGuardDaemon::Settings& settings) {
            MacAPIClient::Settings client = settings.api->settings();
            client.session.maxBodyBytes = bound;
            settings.api = std::make_shared<const MacAPIClient>(client);
        });
        // Blanks after the document keep it well-formed.
        guard.root.write("Library/Application Support/Gorvan/policy-cache.json",
            policy + std::string(size - policy.size(), ' '));
        guard.daemon->loadCachedState(guard.date);
        std::lock_guard lock(guard.daemon->lock);
        EXPECT_EQ(guard.daemon->currentPolicy != nullptr, size <= bound);
    }
}

// Before each step an answer is stored and confirmed present. After the step the test checks
// whether the answer cache was emptied and whether the system flush hook ran once. Policy changes
// do both, rule and pause changes only empty the answer cache, and repeating the current value
// does neither.
TEST(GuardState, CacheFlushMatrix)
{
    GuardHarness guard;
    MacGuardDaemon& daemon = *guard.daemon;
    const CachedAnswer answer;
    // One object is used for both pause steps, so the second call passes a pause equal to the one
    // already set.
    MacProtectionPause paused;
    paused.active = true;

    struct Step {
        const char* what;
        std::function<void()> change;
        bool answerCacheEmptied;
        bool systemFlushed;
    };
    // Steps depend on their order: "same policy again" is a no-change only because the step before
    // set version 1, and "no policy after one" needs a policy to clear.
    const Step steps[] = {
        {"first policy", [&] { daemon.setPolicy(policyVersion(1)); }, true, true},
        {"same policy again", [&] { daemon.setPolicy(policyVersion(1)); }, false, false},
        {"another policy", [&] { daemon.setPolicy(policyVersion(2)); }, true, true},
        {"no policy after one", [&] { daemon.setPolicy(std::nullopt); }, true, true},
        {"still no policy", [&] { daemon.setPolicy(std::nullopt); }, false, false},
        {"first rule set", [&] { daemon.setRules(rulesVersion(1)); }, true, false},
        {"same rule set", [&] { daemon.setRules(rulesVersion(1)); }, false, false},
        {"another rule set", [&] { daemon.setRules(rulesVersion(2)); }, true, false},
        {"pause starts", [&] { EXPECT_TRUE(daemon.setPause(paused)); }, true, false},
        {"same pause", [&] { EXPECT_FALSE(daemon.setPause(paused)); }, false, false},
        {"pause ends", [&] { EXPECT_TRUE(daemon.setPause(MacProtectionPause::inactive)); }, true, false},
    };
    for (const Step& step : steps) {
        daemon.answerCache->store(answer.reply, answer.question, answer.query);
        ASSERT_TRUE(daemon.answerCache->lookup(answer.question, answer.query)) << step.what;
        // systemFlushes is the harness's counter, bumped by the hook that replaces
        // flushSystemDNSCache.
        const int flushesBefore = guard.systemFlushes;
        step.change();
        EXPECT_EQ(!daemon.answerCache->lookup(answer.question, answer.query), step.answerCacheEmptied) << step.what;
        EXPECT_EQ(guard.systemFlushes - flushesBefore, step.systemFlushed ? 1 : 0) << step.what;
    }
}

// setPause returns true and writes pause-state.json only when the pause differs from the current
// one. Under concurrent callers, the file ends matching the pause held in memory.
TEST(GuardState, PausesAreWrittenInOrderOnlyWhenTheyChange)
{
    GuardHarness guard;
    MacProtectionPause paused;
    paused.active = true;
    paused.until = timestampFromUnix(1772362800);
    paused.by = "parent";
    ASSERT_TRUE(guard.daemon->setPause(paused));
    const std::string file = "Library/Application Support/Gorvan/pause-state.json";
    EXPECT_EQ(guard.root.read(file), R"({"active":true,"by":"parent","until":"2026-03-01T11:00:00Z"})");

    // Overwriting the file with other text shows that an unchanged pause skips the write entirely,
    // not that it rewrites the same bytes.
    guard.root.write(file, "left alone");
    EXPECT_FALSE(guard.daemon->setPause(paused));
    EXPECT_EQ(guard.root.read(file), "left alone");

    // Many writers: the file ends with the pause that was set last.
    std::vector<std::thread> writers;
    // 8 threads of 5 rounds each set pauses whose end is offset by i*100+round seconds, for
    // example thread 3 round 2 gives +302. All 40 pauses are distinct, so every call is a change
    // that writes.
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                MacProtectionPause next;
                next.active = true;
                next.until = timestampFromUnix(1772362800 + i * 100 + round);
                guard.daemon->setPause(next);
            }
        });
    for (auto& writer : writers)
        writer.join();
    // Read under the lock so the copy is not torn by a setter.
    MacProtectionPause last;
    {
        std::lock_guard lock(guard.daemon->lock);
        last = guard.daemon->pause;
    }
    EXPECT_EQ(decode<MacProtectionPause>(guard.root.read(file)), last);
}

// Tickets are issued in order. A write holding a ticket older than one already written is refused
// with false, and the file keeps the newer content.
TEST(GuardState, StateFileWriterDropsOlderCopies)
{
    TempDir dir;
    // The state subdirectory does not exist yet; the successful write shows the writer creates it.
    StateFileWriter writer(dir.file("state/screen-time.json"));
    const auto older = writer.ticket();
    const auto newer = writer.ticket();
    EXPECT_TRUE(writer.write(newer, "new"));
    EXPECT_FALSE(writer.write(older, "old"));
    EXPECT_EQ(dir.read("state/screen-time.json"), "new");
}

TEST(GuardState, SnapshotsShareThePreparedPolicyAndForceTheLockOnlyWhenNeeded)
{
    GuardHarness guard;
    MacGuardDaemon& daemon = *guard.daemon;
    // With no policy set, the snapshot holds no policy.
    EXPECT_FALSE(daemon.decisionSnapshot().policy);

    daemon.setPolicy(policyVersion(3));
    daemon.setRules(rulesVersion(4));
    const auto plain = daemon.decisionSnapshot();
    ASSERT_TRUE(plain.policy && plain.rules);
    EXPECT_FALSE(plain.lockForced);
    // Two snapshots hold the same prepared policy pointer, not a copy made per call.
    EXPECT_EQ(plain.policy, daemon.decisionSnapshot().policy);
    EXPECT_EQ(plain.rules->rules().version, 4);

    {
        std::lock_guard lock(daemon.lock);
        // Sets the screen-limit lock directly, under the lock, to make the next snapshot force the
        // lock.
        daemon.screenLimitLocked = true;
    }
    const auto forced = daemon.decisionSnapshot();
    ASSERT_TRUE(forced.policy);
    EXPECT_TRUE(forced.lockForced);
    EXPECT_TRUE(forced.policy->policy().lockNow.active);
    EXPECT_EQ(forced.policy->policy().version, 3);
    EXPECT_EQ(forced.policy, daemon.decisionSnapshot().policy) << "made once, not per query";
    {
        std::lock_guard lock(daemon.lock);
        EXPECT_FALSE(daemon.currentPolicy->policy().lockNow.active) << "the stored policy stays as it was";
    }

    // A policy that already has lockNow active needs no forced copy, so lockForced stays false
    // even though screenLimitLocked is still set.
    Json locked = policyDocument(5, {{"lockNow", {{"active", true}}}});
    daemon.setPolicy(decode<Policy>(json::dump(locked)));
    const auto alreadyLocked = daemon.decisionSnapshot();
    EXPECT_FALSE(alreadyLocked.lockForced);
    EXPECT_TRUE(alreadyLocked.policy->policy().lockNow.active);
    EXPECT_EQ(alreadyLocked.policy->policy().version, 5);
}

// isPauseActive takes the system time and a monotonic reading. The first call after setPause
// anchors the pause's end on the monotonic clock: 60 s left at reading 100 gives an end of 160. A
// system time 24 hours later at 159 is still in force, and 160 is over.
TEST(GuardState, PauseIsInForceUntilItsEndOnTheTrustedClock)
{
    GuardHarness guard;
    MacGuardDaemon& daemon = *guard.daemon;
    const Timestamp start = timestampFromUnix(1772359200);
    EXPECT_FALSE(daemon.isPauseActive(start, 100)) << "no pause";

    MacProtectionPause untilLater;
    untilLater.active = true;
    untilLater.until = start + std::chrono::seconds(60);
    daemon.setPause(untilLater);
    EXPECT_TRUE(daemon.isPauseActive(start, 100)) << "anchors the trusted clock";
    EXPECT_TRUE(daemon.isPauseActive(start + std::chrono::hours(24), 159)) << "a moved system clock changes nothing";
    EXPECT_FALSE(daemon.isPauseActive(start, 160)) << "ending exactly now is over";

    // No end time: in force at any monotonic reading.
    MacProtectionPause indefinite;
    indefinite.active = true;
    daemon.setPause(indefinite);
    EXPECT_TRUE(daemon.isPauseActive(start, 100000));

    // An end time without active set is never in force.
    MacProtectionPause inactiveWithEnd;
    inactiveWithEnd.until = start + std::chrono::hours(1);
    daemon.setPause(inactiveWithEnd);
    EXPECT_FALSE(daemon.isPauseActive(start, 160));
}

// A valid policy cache, a rules cache that is not JSON, and a pause file. The bad rules file is
// skipped on its own, leaving currentRules null, while the policy and pause still load.
TEST(GuardState, CachedStateIsReadAtStartAndBadFilesAreSkipped)
{
    GuardHarness guard;
    const std::string dir = "Library/Application Support/Gorvan/";
    guard.root.write(dir + "policy-cache.json", json::dump(policyDocument(9)));
    guard.root.write(dir + "rules-cache.json", "not json");
    guard.root.write(dir + "pause-state.json", R"({"active":true,"until":"2026-03-01T11:00:00Z"})");

    guard.daemon->loadCachedState(guard.date);
    // Loading the first cached policy goes through the same path as setPolicy, which flushes the
    // system cache once.
    EXPECT_EQ(guard.systemFlushes, 1) << "the first cached policy flushes once";
    std::lock_guard lock(guard.daemon->lock);
    ASSERT_TRUE(guard.daemon->currentPolicy);
    EXPECT_EQ(guard.daemon->currentPolicy->policy().version, 9);
    EXPECT_FALSE(guard.daemon->currentRules);
    EXPECT_TRUE(guard.daemon->pause.active);
    EXPECT_EQ(guard.daemon->pause.until, timestampFromUnix(1772362800));
}

// A fractional second in `until` rejects the whole pause file, so the pause stays inactive rather
// than being rounded.
TEST(GuardState, AFractionOfASecondMakesACacheFileUnreadable)
{
    GuardHarness guard;
    guard.root.write("Library/Application Support/Gorvan/pause-state.json",
        R"({"active":true,"until":"2026-03-01T11:00:00.5Z"})");
    guard.daemon->loadCachedState(guard.date);
    std::lock_guard lock(guard.daemon->lock);
    EXPECT_FALSE(guard.daemon->pause.active);
}

// Checks the fields a freshly created daemon holds, read under its lock.
TEST(GuardState, ConstructionValues)
{
    GuardHarness guard;
    MacGuardDaemon& daemon = *guard.daemon;
    std::lock_guard lock(daemon.lock);
    EXPECT_EQ(daemon.creds, testCredentials());
    // The screen day comes from the harness's starting date through dayKey.
    EXPECT_EQ(daemon.screenTime.day, "2026-03-01");
    EXPECT_EQ(daemon.pause, MacProtectionPause::inactive);
    EXPECT_TRUE(daemon.dnsIncludeIPv6);
    EXPECT_FALSE(daemon.dnsListening || daemon.stopping || daemon.tcpListening || daemon.pausedSystemApplied);
    EXPECT_FALSE(daemon.pfState || daemon.scheduleLocked);
    EXPECT_EQ(daemon.revocation, MacGuardDaemon::RevocationTracker{});
    EXPECT_EQ(daemon.tcpMessageTimeout, 5.0);
    EXPECT_EQ(daemon.tcpConnectionTimeout, 30.0);
    EXPECT_EQ(daemon.policyCachePath, guard.root.path() + "/Library/Application Support/Gorvan/policy-cache.json");
    EXPECT_EQ(daemon.pinLockout.statePath(), guard.root.path() + "/Library/Application Support/Gorvan/pin-lockout.json");
    EXPECT_TRUE(daemon.answerCache && daemon.dohBreaker);
}

// The two instants are one hour apart, one just after and one just before midnight in Warsaw, so
// dayKey counts days in Warsaw time, not UTC.
TEST(GuardState, ScreenDayAtConstructionIsWarsawsDay)
{
    // 23:30 UTC on the last day of February is already 1 March in Warsaw.
    EXPECT_EQ(dayKey(timestampFromUnix(1772321400)), "2026-03-01");
    EXPECT_EQ(dayKey(timestampFromUnix(1772317800)), "2026-02-28");
}

// The root gets dscacheutil and killall scripts that append their path and arguments to a log. The
// default flush runs once for a daemon with effective user 1000 and once for user 0. The log shows
// only the root run, dscacheutil first.
TEST(GuardState, SystemFlushDefaultDoesNothingWithoutRoot)
{
    TempDir root;
    const std::string log = root.file("flush.log");
    for (const char* tool : {"usr/bin/dscacheutil", "usr/bin/killall"}) {
        // `$0` is the script's full path under the sandbox root, which is what the expected log
        // holds.
        root.write(tool, "#!/bin/sh\necho \"$0 $*\" >> '" + log + "'\n");
        ::chmod(root.file(tool).c_str(), 0755);
    }
    for (uid_t euid : {1000u, 0u}) {
        MacGuardDaemon::Settings settings;
        settings.root = platform::RootPath(root.path());
        settings.effectiveUserId = [euid] { return euid; };
        settings.handleStopSignals = false;
        settings.api = std::make_shared<const MacAPIClient>();
        MacGuardDaemon::create(testCredentials(), settings)->flushSystemDNSCache();
    }
    EXPECT_EQ(root.read("flush.log"), root.file("usr/bin/dscacheutil") + " -flushcache\n" + root.file("usr/bin/killall")
            + " -HUP mDNSResponder\n");
}

// Decoding fails for an empty token, for the token "via-root-guard", for a missing token, and for
// text that is not JSON.
TEST(GuardState, GuardCredentialsNeedATokenOfTheirOwn)
{
    const std::string valid = R"({"deviceId":"d","deviceToken":"t0k","childLabel":"Ala"})";
    EXPECT_EQ(decodeGuardCredentials(valid)->deviceToken, "t0k");
    EXPECT_FALSE(decodeGuardCredentials(R"({"deviceId":"d","deviceToken":"","childLabel":"Ala"})"));
    EXPECT_FALSE(decodeGuardCredentials(R"({"deviceId":"d","deviceToken":"via-root-guard","childLabel":"Ala"})"));
    EXPECT_FALSE(decodeGuardCredentials(R"({"deviceId":"d","childLabel":"Ala"})"));
    EXPECT_FALSE(decodeGuardCredentials("garbage"));
}

// With default Timing and no previous wait the first retry is 5 s. Each later wait doubles it, 5,
// 10, 20 and so on, up to a cap of 300 s, which then repeats.
TEST(GuardState, ListenerRetryWaitsDoubleUpToTheLongest)
{
    const MacGuardDaemon::Timing timing;
    std::optional<MacGuardDaemon::Seconds> wait;
    std::vector<double> waits;
    for (int i = 0; i < 9; ++i) {
        wait = MacGuardDaemon::nextListenerRetryWait(wait, timing);
        waits.push_back(wait->count());
    }
    EXPECT_EQ(waits, (std::vector<double>{5, 10, 20, 40, 80, 160, 300, 300, 300}));
}

// record(code, seconds) counts "device_revoked" answers. It confirms once at least three have come
// and the latest is 50 s or more after the first: 0, 25, 50 confirms on the third. 0, 25, 49 is 49
// s short, and 74 confirms as the fourth. Other codes leave the count at 0, and four answers
// within 3 s never confirm.
TEST(GuardState, RevocationIsConfirmedByTheThirdAnswerAfterFiftySeconds)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::optional<std::string>, double>> answers;
        std::vector<bool> confirmed;
        std::int64_t count;
    };
    const std::optional<std::string> revoked = "device_revoked";
    const Case cases[] = {
        {"25 s apart", {{revoked, 0}, {revoked, 25}, {revoked, 50}}, {false, false, true}, 3},
        {"third after 49 s", {{revoked, 0}, {revoked, 25}, {revoked, 49}, {revoked, 74}}, {false, false, false, true}, 4},
        {"other codes", {{std::nullopt, 0}, {"unauthorized", 60}, {std::nullopt, 120}}, {false, false, false}, 0},
        {"fast answers", {{revoked, 0}, {revoked, 1}, {revoked, 2}, {revoked, 3}}, {false, false, false, false}, 4},
    };
    for (const Case& c : cases) {
        MacGuardDaemon::RevocationTracker tracker;
        std::vector<bool> confirmed;
        for (const auto& [code, at] : c.answers)
            confirmed.push_back(tracker.record(code, at));
        EXPECT_EQ(confirmed, c.confirmed) << c.what;
        EXPECT_EQ(tracker.count, c.count) << c.what;
    }
}

// 105 events are recorded but a drain returns 100, and a second drain is empty, so events past the
// cap are not kept for later.
TEST(GuardState, PendingEventsAreCappedAndDrainedWhole)
{
    GuardHarness guard;
    for (int i = 0; i < 105; ++i)
        guard.daemon->recordDNSEvent("www.example" + std::to_string(i) + ".com", "adult", "blocked", std::nullopt);
    const auto events = guard.daemon->drainPendingEvents();
    ASSERT_EQ(events.size(), 100u);
    EXPECT_TRUE(guard.daemon->drainPendingEvents().empty());
}

TEST(GuardRun, TheMainRoutineSyncsAfterTheListenerStartsAndEndsWhenCancelled)
{
    GuardHarness guard;
    guard.service.on("GET", "/api/v1/device/policy", FakeReply::json(policyDocument(3)));
    std::thread main([&] { guard.daemon->run(); });
    // Waits up to the harness's 30 s for the first policy request; the listener flag checked next
    // must already be set by then.
    EXPECT_TRUE(eventually([&] { return guard.service.requests("GET", "/api/v1/device/policy").size() == 1; }));
    {
        std::lock_guard lock(guard.daemon->lock);
        EXPECT_TRUE(guard.daemon->dnsListening);
        // The routine is ended by both setting stopping under the lock and calling cancel(); the
        // join below would hang if run() kept going.
        guard.daemon->stopping = true;
    }
    guard.daemon->cancel();
    main.join();
    // Exactly one policy request: no second sync happened between the first and the cancel.
    EXPECT_EQ(guard.service.requests("GET", "/api/v1/device/policy").size(), 1u);
}

} // namespace
