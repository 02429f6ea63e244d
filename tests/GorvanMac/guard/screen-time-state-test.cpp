#include "guard/screen-time-state.h"

#include <chrono>

#include <gtest/gtest.h>


using namespace gorvan;

namespace {

Timestamp at(const char* text)
{
    return *parseStrictTimestamp(text);
}

Timestamp::duration secondsOf(double s)
{
    return std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(s));
}

TEST(TrustedClock, FollowsTheMonotonicClockUntilItGoesBack)
{
    MacTrustedClock clock;
    const Timestamp boot = at("2026-05-05T10:00:00Z");

    EXPECT_EQ(clock.trustedNow(boot, 100), boot); // the first reading anchors
    // The system clock set a day ahead (or back) while running changes nothing.
    EXPECT_EQ(clock.trustedNow(boot + std::chrono::hours(24), 160), boot + secondsOf(60));
    EXPECT_EQ(clock.trustedNow(boot - std::chrono::hours(24), 160.5), boot + secondsOf(60.5));

    // A restart: the monotonic reading starts again, the system clock is believed again.
    const Timestamp later = at("2026-05-07T08:00:00Z");
    EXPECT_EQ(clock.trustedNow(later, 5), later);
    EXPECT_EQ(clock.trustedNow(later + std::chrono::hours(3), 65), later + secondsOf(60));
    EXPECT_FALSE(clock.confirmedByServer);

    const Timestamp service = at("2026-05-07T07:00:00Z");
    clock.anchorToService(service, 70);
    EXPECT_EQ(clock.trustedNow(later, 100), service + secondsOf(30));
    EXPECT_TRUE(clock.confirmedByServer);
    // Re-anchoring to the system clock after a restart keeps the mark.
    EXPECT_EQ(clock.trustedNow(later, 1), later);
    EXPECT_TRUE(clock.confirmedByServer);
}

// A guard's screen-time fields with the clocks the test moves by hand.
class ScreenTimeStateTest : public ::testing::Test {
protected:
    MacScreenTimeFields::TickOutcome tick(bool active = true, double seconds = 30)
    {
        advance(seconds);
        return fields.tick({.systemDate = systemDate, .uptime = uptime, .mono = mono, .userActive = active},
                          policy ? &*policy : nullptr, calendar);
    }
    void advance(double seconds)
    {
        systemDate += secondsOf(seconds);
        uptime += seconds;
        mono += seconds;
    }
    MacScreenTimeFields::CounterChange limits(std::optional<std::int64_t> daily, std::optional<std::int64_t> weekend = {})
    {
        return fields.applyScreenLimits(daily, weekend, systemDate, mono);
    }

    // Tuesday 12:00 in Warsaw.
    Timestamp systemDate = at("2026-05-05T10:00:00Z");
    double uptime = 1000;
    double mono = 5000;
    // The guard's fields at construction: today's empty counter, no lock, an unanchored clock.
    MacScreenTime screenTime = MacScreenTime::startingAt(systemDate);
    bool screenLimitLocked = false;
    MacTrustedClock trustedClock;
    std::optional<bool> scheduleLocked;
    MacScreenTimeFields fields{screenTime, screenLimitLocked, trustedClock, scheduleLocked};
    std::optional<Policy> policy;
    Calendar calendar = Calendar::utc();
};

TEST_F(ScreenTimeStateTest, LimitLocksOnceReachedAndFlushesOnlyOnChange)
{
    EXPECT_FALSE(limits(2).limitLockChanged);
    tick(); // starts counting
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(tick().counter.limitLockChanged);
    const auto reached = tick(); // 120 s counted
    EXPECT_TRUE(reached.counter.limitLockChanged);
    EXPECT_TRUE(screenLimitLocked);
    EXPECT_EQ(reached.counter.counter.seconds, 120);
    EXPECT_FALSE(tick().counter.limitLockChanged);

    // Raising the limit above the used minutes unlocks at once; the same limit again changes nothing.
    EXPECT_TRUE(limits(10).limitLockChanged);
    EXPECT_FALSE(screenLimitLocked);
    EXPECT_FALSE(limits(10).limitLockChanged);
    // A limit of 0 locks at once; no limit at all unlocks.
    EXPECT_TRUE(limits(0).limitLockChanged);
    EXPECT_TRUE(limits(std::nullopt).limitLockChanged);
    EXPECT_FALSE(screenLimitLocked);

    // Locked on today's minutes, then the first policy fetch after midnight in
    // Warsaw, before any tick: the new day starts before the limits are
    // weighed, so the device is free at once.
    EXPECT_TRUE(limits(2).limitLockChanged);
    advance(12 * 3600 - 180 + 30); // 00:00:30 on Wednesday
    const auto afterMidnight = limits(2);
    EXPECT_TRUE(afterMidnight.limitLockChanged);
    EXPECT_FALSE(screenLimitLocked);
    EXPECT_EQ(afterMidnight.counter.day, "2026-05-06");
    EXPECT_EQ(afterMidnight.counter.seconds, 0);
}

TEST_F(ScreenTimeStateTest, EveryChangeGivesTheCounterToWrite)
{
    EXPECT_EQ(tick(false).counter.counter.lastUptime, uptime);
    EXPECT_EQ(limits(60).counter.limits.dailyMinutes, 60);
    const auto answered = fields.applyStatusAnswer(5, std::nullopt, systemDate, mono);
    EXPECT_EQ(answered.counter, screenTime);
    EXPECT_EQ(answered.counter.serverMinutes, 5);
}

TEST_F(ScreenTimeStateTest, ScheduleLockStartsAndEndsAtTheTrustedTime)
{
    Policy::Schedule evening{.id = "s1", .name = "noc", .enabled = true, .days = {1, 2, 3, 4, 5, 6, 7},
                             .start = "12:02", .end = "12:04"};
    Policy::Schedule groupsOnly = evening;
    groupsOnly.id = "s2";
    groupsOnly.start = "00:00";
    groupsOnly.end = "23:59";
    groupsOnly.target = {.kind = Policy::Target::Kind::groups, .groupIds = {"g"}};
    policy = Policy{.schedules = {groupsOnly, evening}};
    calendar = *Calendar::named("Europe/Warsaw");

    // The system clock is then set back a day: the trusted time goes on.
    EXPECT_FALSE(tick().scheduleLockChanged); // 12:00:30, absent -> false is no change
    systemDate -= std::chrono::hours(24);

    int flushes = 0;
    std::vector<bool> seen;
    for (int i = 0; i < 12; ++i) { // to 12:06:30
        flushes += tick().scheduleLockChanged;
        seen.push_back(*scheduleLocked);
    }
    EXPECT_EQ(flushes, 2);
    const std::vector<bool> expected{false, false, true, true, true, true, false, false, false, false, false, false};
    EXPECT_EQ(seen, expected);

    // Without a policy nothing is in force.
    policy.reset();
    EXPECT_FALSE(tick().scheduleLockChanged);
    EXPECT_EQ(scheduleLocked, false);
}

TEST_F(ScreenTimeStateTest, StatusAnswerAnchorsTheClockAndMovesTheDay)
{
    limits(30);
    tick();
    for (int i = 0; i < 4; ++i)
        tick(); // 2 minutes
    // The service's date is the day before in Warsaw: the counts stay under that day.
    const Timestamp serviceDate = at("2026-05-04T21:00:00Z");
    const auto behind = fields.applyStatusAnswer(std::nullopt, serviceDate, systemDate, mono);
    EXPECT_TRUE(trustedClock.confirmedByServer);
    EXPECT_EQ(trustedClock.anchorDate, serviceDate);
    EXPECT_EQ(behind.counter.day, "2026-05-04");
    EXPECT_EQ(behind.counter.seconds, 120);

    // Forty minutes later by the monotonic clock the service sends today's
    // minutes above the limit: its date is the next day, so the counts clear
    // first and its 45 minutes (plausible at 00:40) lock.
    advance(40 * 60);
    const auto ahead = fields.applyStatusAnswer(45, at("2026-05-04T22:40:00Z"), systemDate, mono);
    EXPECT_EQ(ahead.counter.day, "2026-05-05");
    EXPECT_EQ(ahead.counter.seconds, 0);
    EXPECT_EQ(ahead.counter.serverMinutes, 45);
    EXPECT_TRUE(ahead.limitLockChanged);
    EXPECT_EQ(fields.status(systemDate, mono),
              (MacScreenTimeStatus{.minutesToday = 45, .limitMinutes = 30, .limitReached = true}));
}

TEST_F(ScreenTimeStateTest, CachedCounterOfAnEarlierDayIsClearedWithItsLimitsKept)
{
    const MacScreenTime yesterday{.day = "2026-05-04", .seconds = 5000, .serverMinutes = 80,
                                  .limits = {.dailyMinutes = 0}};
    const auto change = fields.installCached(yesterday, systemDate, mono);
    EXPECT_EQ(change.counter,
              (MacScreenTime{.day = "2026-05-05", .seconds = 0, .serverMinutes = 0, .limits = {.dailyMinutes = 0}}));
    EXPECT_TRUE(change.limitLockChanged); // a limit of 0 holds today too
    EXPECT_EQ(trustedClock.anchorDate, systemDate);

    MacScreenTime today = yesterday;
    today.day = "2026-05-05";
    today.limits = {};
    EXPECT_EQ(fields.installCached(today, systemDate, mono).counter, today);
}

TEST_F(ScreenTimeStateTest, ACachedCounterOutOfItsRangeStartsTodayFresh)
{
    const MacScreenLimits oneMinute{.dailyMinutes = 1};
    struct Case {
        const char* what;
        MacScreenTime cached;
        bool kept;
    };
    const Case cases[] = {
        {"seconds far below zero", {.day = "2026-05-05", .seconds = -1e300, .limits = oneMinute}, false},
        {"seconds below zero", {.day = "2026-05-05", .seconds = -1, .limits = oneMinute}, false},
        {"seconds beyond a day", {.day = "2026-05-05", .seconds = 86400.5, .limits = oneMinute}, false},
        {"a whole day", {.day = "2026-05-05", .seconds = 86400, .limits = oneMinute}, true},
        {"service minutes at the integer limit",
         {.day = "2026-05-05", .serverMinutes = 9223372036854775807, .limits = oneMinute}, false},
        {"service minutes below zero", {.day = "2026-05-05", .serverMinutes = -1, .limits = oneMinute}, false},
        {"service minutes beyond a day", {.day = "2026-05-05", .serverMinutes = 1441, .limits = oneMinute}, false},
        {"service minutes of a whole day", {.day = "2026-05-05", .serverMinutes = 1440, .limits = oneMinute}, true},
        {"a day that is no date", {.day = "x", .limits = oneMinute}, false},
        {"an empty day", {.day = "", .limits = oneMinute}, false},
        {"a day that does not exist", {.day = "2026-02-30", .limits = oneMinute}, false},
        {"a month that does not exist", {.day = "2026-13-01", .limits = oneMinute}, false},
        {"a day without its zeros", {.day = "2026-5-5", .limits = oneMinute}, false},
        {"a day with a sign", {.day = "+026-05-05", .limits = oneMinute}, false},
        {"a leap day", {.day = "2024-02-29", .limits = oneMinute}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screenTime = MacScreenTime::startingAt(systemDate);
        screenLimitLocked = false;
        MacScreenTime expected = c.cached;
        if (!c.kept)
            expected = {.day = "2026-05-05", .limits = oneMinute};
        else
            expected.rollOver(systemDate);
        EXPECT_EQ(fields.installCached(c.cached, systemDate, mono).counter, expected);

        // Counting goes on from there: two active minutes reach the limit.
        tick();
        tick();
        tick(true, 60);
        tick(true, 60);
        EXPECT_TRUE(screenLimitLocked);
        EXPECT_LE(screenTime.usedMinutes(), 1440);
    }
}

TEST(ScreenTimeDay, ADayKeyIsARealDateWrittenInFull)
{
    EXPECT_TRUE(isDayKey(dayKey(at("2026-05-05T10:00:00Z"))));
    EXPECT_TRUE(isDayKey("2000-02-29"));
    EXPECT_FALSE(isDayKey("1900-02-29")) << "not a leap year";
    EXPECT_FALSE(isDayKey("2026-04-31"));
    EXPECT_FALSE(isDayKey("2026-05-00"));
    EXPECT_FALSE(isDayKey("2026-05-05 "));
    EXPECT_FALSE(isDayKey("2026/05/05"));
}

} // namespace
