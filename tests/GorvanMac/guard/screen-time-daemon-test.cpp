#include "guard/guard-daemon.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "GorvanMac/guard/guard-harness.h"
#include "support/coding.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

const std::string screenTimeFile = "Library/Application Support/Gorvan/screen-time.json";

// One tick of the screen-time task after `seconds` on every clock.
void tickAfter(GuardHarness& guard, double seconds)
{
    guard.advance(seconds);
    guard.daemon->screenTimeTick(guard.daemon->now(), guard.daemon->uptime(), guard.daemon->monotonic());
}

void limits(GuardHarness& guard, std::optional<std::int64_t> daily)
{
    guard.daemon->applyScreenLimits(daily, std::nullopt, guard.daemon->now(), guard.daemon->monotonic());
}

TEST(GuardScreenTime, TheDaysLimitForcesTheLockAndFlushesOnlyWhenItChanges)
{
    GuardHarness guard;
    MacGuardDaemon& daemon = *guard.daemon;
    daemon.activityProbe = [] { return true; };
    daemon.setPolicy(decode<Policy>(json::dump(policyDocument(1))));
    limits(guard, 1);
    const int flushes = guard.systemFlushes;

    tickAfter(guard, 0); // starts counting
    tickAfter(guard, 30);
    EXPECT_EQ(guard.systemFlushes, flushes);
    EXPECT_FALSE(daemon.decisionSnapshot().lockForced);
    tickAfter(guard, 30); // one minute used
    EXPECT_EQ(guard.systemFlushes, flushes + 1);
    EXPECT_TRUE(daemon.decisionSnapshot().lockForced);
    tickAfter(guard, 30);
    EXPECT_EQ(guard.systemFlushes, flushes + 1);

    // Every tick writes the counter.
    const auto written = ScreenTimeFile::read(guard.root.file(screenTimeFile));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->seconds, 90);
    EXPECT_EQ(written->limits.dailyMinutes, 1);
    EXPECT_EQ(daemon.screenTimeStatus(daemon.now(), daemon.monotonic()),
              (MacScreenTimeStatus{.minutesToday = 1, .limitMinutes = 1, .limitReached = true}));

    // The next policy fetch raises the limit: unlocked at once.
    limits(guard, 5);
    EXPECT_EQ(guard.systemFlushes, flushes + 2);
    EXPECT_FALSE(daemon.decisionSnapshot().lockForced);
}

TEST(GuardScreenTime, TheCounterStandsStillOnceTheGuardIsStopping)
{
    GuardHarness guard(testCredentials(),
        [](MacGuardDaemon::Settings& settings) { settings.timing.screenTimeInterval = MacGuardDaemon::Seconds(0.01); });
    MacGuardDaemon& daemon = *guard.daemon;
    daemon.activityProbe = [] { return true; };
    tickAfter(guard, 0);
    tickAfter(guard, 30);
    {
        std::lock_guard system(daemon.systemLock);
        std::lock_guard state(daemon.lock);
        daemon.stopping = true;
    }
    std::filesystem::remove(guard.root.file(screenTimeFile));
    guard.advance(30); // a tick now would count these

    // The screen-time task ends by itself; cancelled here only should it not.
    std::atomic<bool> ended{false};
    std::thread task([&] {
        daemon.screenTimeLoop();
        ended = true;
    });
    const bool endedByItself = eventually([&] { return ended.load(); }, std::chrono::seconds(5));
    daemon.cancel();
    task.join();
    EXPECT_TRUE(endedByItself);
    EXPECT_FALSE(std::filesystem::exists(guard.root.file(screenTimeFile))) << "no tick wrote the counter";
    std::lock_guard state(daemon.lock);
    EXPECT_EQ(daemon.screenTime.seconds, 30);
}

TEST(GuardScreenTime, AnAllDeviceScheduleStartsAndEndsAtTheTrustedTime)
{
    GuardHarness guard;
    MacGuardDaemon& daemon = *guard.daemon;
    daemon.activityProbe = [] { return false; };
    // A two-minute schedule from the next minute on, in the machine's calendar.
    const auto local = daemon.settings().calendar().components(guard.date + std::chrono::minutes(1));
    ASSERT_TRUE(local);
    char start[8], end[8];
    std::snprintf(start, sizeof start, "%02d:%02d", local->hour, local->minute);
    std::snprintf(end, sizeof end, "%02d:%02d", (local->hour + (local->minute + 2) / 60) % 24, (local->minute + 2) % 60);
    const Json schedule = {{"id", "s1"}, {"name", "cisza"}, {"enabled", true}, {"days", {1, 2, 3, 4, 5, 6, 7}},
        {"start", start}, {"end", end}, {"target", {{"kind", "all"}, {"groupIds", Json::array()}}}};
    daemon.setPolicy(decode<Policy>(json::dump(policyDocument(1, {{"schedules", {schedule}}}))));

    tickAfter(guard, 0); // anchors the trusted clock
    {
        // The system clock is set back a day: the schedule still follows the trusted time.
        std::lock_guard lock(guard.mutex);
        guard.date -= std::chrono::hours(24);
    }
    const int flushes = guard.systemFlushes;
    std::vector<int> flushesAfterEachTick;
    std::vector<bool> locked;
    for (int i = 0; i < 8; ++i) { // 4 minutes
        tickAfter(guard, 30);
        flushesAfterEachTick.push_back(guard.systemFlushes - flushes);
        std::lock_guard lock(daemon.lock);
        locked.push_back(daemon.scheduleLocked.value_or(false));
    }
    // The start falls in the second tick or the third (the harness's date
    // need not be on a whole minute); the end two minutes later.
    const auto first = std::find(locked.begin(), locked.end(), true) - locked.begin();
    ASSERT_LE(first, 2);
    EXPECT_EQ(std::count(locked.begin(), locked.end(), true), 4);
    EXPECT_EQ(flushesAfterEachTick.back(), 2) << "once as it starts, once as it ends";
    EXPECT_EQ(flushesAfterEachTick[first], 1);
}

TEST(GuardScreenTime, YesterdaysCounterAtStartIsClearedWithItsLimitsKept)
{
    GuardHarness guard;
    guard.root.write(screenTimeFile, R"({"day":"2026-02-28","limits":{"dailyMinutes":0},"seconds":4000,"serverMinutes":70})");
    guard.daemon->loadCachedState(guard.date);

    const MacScreenTime today{.day = "2026-03-01", .limits = {.dailyMinutes = 0}};
    EXPECT_EQ(ScreenTimeFile::read(guard.root.file(screenTimeFile)), today);
    EXPECT_EQ(guard.systemFlushes, 1) << "a limit of 0 locks at once";
    std::lock_guard lock(guard.daemon->lock);
    EXPECT_EQ(guard.daemon->screenTime, today);
    EXPECT_TRUE(guard.daemon->screenLimitLocked);
}

} // namespace
