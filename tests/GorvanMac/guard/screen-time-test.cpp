/*
 * Checks the screen-time counter's rules with fixed UTC instants: days, minutes since midnight and
 * weekend limits follow the Warsaw calendar even when MachineZone sets the ICU default zone
 * elsewhere. The MacScreenTime tests build counters through counter and then drive recordTick,
 * mergeServerMinutes, mergeStatusAnswer, usedMinutes and isLimitReached, checking the caps at 1440
 * minutes and 86400 seconds. The file tests check the sorted JSON form, which leaves lastUptime
 * out, strict decoding of incomplete or mistyped fields, and a round trip through ScreenTimeFile
 * that yields nothing for a missing or truncated file.
 */
#include "guard/screen-time.h"

#include <memory>

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include "support/coding.h"
#include "support/temp-dir.h"

using namespace gorvan;
using gorvan::testing::TempDir;

namespace {

// Dereferenced without a check; every caller in this file passes a fixed, well-formed UTC literal.
Timestamp at(const char* text)
{
    return *parseStrictTimestamp(text);
}

// Sets the machine's zone far from Warsaw for one test, so that a rule that
// read the machine's zone instead of Warsaw's would give other days.
class MachineZone {
public:
    // Keeps the current ICU default zone and installs the named one; the destructor hands the
    // saved zone back through release because adoptDefault takes ownership, so later tests see the
    // original zone again.
    explicit MachineZone(const char* id)
        : m_saved(icu::TimeZone::createDefault())
    {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(id));
    }
    ~MachineZone() { icu::TimeZone::adoptDefault(m_saved.release()); }

private:
    std::unique_ptr<icu::TimeZone> m_saved;
};

// lastUptime is left unset, so a first recordTick on such a counter only starts counting unless
// the test sets lastUptime itself.
MacScreenTime counter(const char* day, double seconds = 0, std::int64_t serverMinutes = 0, MacScreenLimits limits = {})
{
    return {.day = day, .seconds = seconds, .serverMinutes = serverMinutes, .limits = limits};
}

TEST(ScreenTimeDates, DayAndMinutesFollowWarsawWhateverTheMachineZone)
{
    MachineZone zone("America/Los_Angeles");
    struct Case {
        const char* utc;
        const char* day;
        int minutes;
    };
    // Warsaw is UTC+1 in winter and UTC+2 in summer; on 29 March 2026, 00:59Z is 01:59 local and
    // 01:00Z is already 03:00, so the minutes jump from 119 to 180.
    const Case cases[] = {
        {"2026-01-01T22:59:59Z", "2026-01-01", 23 * 60 + 59}, // winter: UTC+1
        {"2026-01-01T23:00:00Z", "2026-01-02", 0},
        {"2026-07-01T21:59:00Z", "2026-07-01", 23 * 60 + 59}, // summer: UTC+2
        {"2026-07-01T22:00:00Z", "2026-07-02", 0},
        {"2026-03-29T00:59:00Z", "2026-03-29", 1 * 60 + 59},  // the spring change
        {"2026-03-29T01:00:00Z", "2026-03-29", 3 * 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        EXPECT_EQ(dayKey(at(c.utc)), c.day);
        EXPECT_EQ(minutesSinceMidnight(at(c.utc)), c.minutes);
    }
}

TEST(ScreenTimeDates, WeekendLimitAcrossTheSpringChangeInWarsaw)
{
    MachineZone zone("America/New_York");
    const MacScreenLimits both{.dailyMinutes = 60, .weekendMinutes = 120};
    struct Case {
        const char* utc;
        MacScreenLimits limits;
        std::optional<std::int64_t> limit;
    };
    // A weekend limit applies on Saturday and Sunday only and the daily limit on other days; with
    // neither set for that day the result is empty, as in the Monday case that has only
    // weekendMinutes.
    const Case cases[] = {
        {"2026-03-27T22:59:00Z", both, 60},   // Friday 23:59 in Warsaw
        {"2026-03-27T23:00:00Z", both, 120},  // Saturday 00:00 in Warsaw, still Friday in UTC
        {"2026-03-29T00:30:00Z", both, 120},  // Sunday before the change
        {"2026-03-29T21:59:00Z", both, 120},  // Sunday 23:59 after it (UTC+2)
        {"2026-03-29T22:00:00Z", both, 60},   // Monday 00:00 in Warsaw, still Sunday in UTC
        {"2026-03-28T12:00:00Z", {.dailyMinutes = 60}, 60}, // Saturday without a weekend limit
        {"2026-03-28T12:00:00Z", {}, std::nullopt},
        {"2026-03-30T12:00:00Z", {.weekendMinutes = 120}, std::nullopt}, // Monday: only a weekend limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        // All cases share the counter day 2026-03-28, so the chosen limit depends only on the
        // instant's Warsaw weekday: 23:00Z on Friday 27 March is Saturday 00:00 in Warsaw and gets
        // the 120-minute weekend limit.
        EXPECT_EQ(limitMinutes(at(c.utc), counter("2026-03-28", 0, 0, c.limits)), c.limit);
    }
}

TEST(ScreenTimeCounter, TicksCountOnlyPlausibleGapsWhileActive)
{
    const Timestamp now = at("2026-05-05T10:00:00Z");
    struct Case {
        std::optional<double> lastUptime;
        double uptime;
        bool active;
        double seconds; // counted afterwards, from 100
    };
    // Each case starts from 100 seconds; an active gap from lastUptime of up to 120 s is added,
    // while a longer, zero or backward gap and any inactive tick add nothing, and lastUptime moves
    // to the new uptime in every case.
    const Case cases[] = {
        {1000, 1030, true, 130},
        {1000, 1120, true, 220},  // 120 s: still a tick
        {1000, 1121, true, 100},  // 121 s: a late tick adds nothing
        {1000, 1000, true, 100},
        {1000, 900, true, 100},   // uptime went back (a restart)
        {1000, 1030, false, 100},
        {std::nullopt, 1030, true, 100}, // the first tick only starts counting
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uptime);
        auto st = counter("2026-05-05", 100);
        st.lastUptime = c.lastUptime;
        st.recordTick(now, c.active, c.uptime);
        EXPECT_EQ(st.seconds, c.seconds);
        EXPECT_EQ(st.lastUptime, c.uptime);
    }

    // 86390 plus a 60 s gap would be 86450, but the count stops at 86400, one whole day.
    auto full = counter("2026-05-05", 86390);
    full.lastUptime = 0;
    full.recordTick(now, true, 60);
    EXPECT_EQ(full.seconds, 86400);
}

TEST(ScreenTimeCounter, NewWarsawDayClearsTheCountsButNotTheLimits)
{
    const MacScreenLimits limits{.dailyMinutes = 90};
    auto st = counter("2026-05-05", 3000, 40, limits);
    st.lastUptime = 500;
    // In May Warsaw is UTC+2, so 21:59Z is 23:59 on the 5th and the 30 s gap is added to 3000.
    st.recordTick(at("2026-05-05T21:59:00Z"), true, 530);
    EXPECT_EQ(st.day, "2026-05-05");
    EXPECT_EQ(st.seconds, 3030);

    st.recordTick(at("2026-05-05T22:00:00Z"), true, 560); // midnight in Warsaw
    EXPECT_EQ(st.day, "2026-05-06");
    EXPECT_EQ(st.seconds, 30); // the tick that crossed midnight counts for the new day
    // Crossing into the 6th clears the service minutes along with the seconds, while the limits
    // stay as they were.
    EXPECT_EQ(st.serverMinutes, 0);
    EXPECT_EQ(st.limits, limits);
}

TEST(ScreenTimeCounter, ServiceMinutesTakenOnlyWhenPlausible)
{
    const Timestamp halfPastMidnight = at("2026-05-05T22:30:00Z"); // 00:30 on the 6th in Warsaw
    struct Case {
        std::int64_t stored;
        std::int64_t reported;
        std::int64_t taken;
    };
    // At 00:30 only 30 minutes have passed since Warsaw midnight, so a report is taken up to 30 +
    // 60 = 90; 91 is refused, a value below the stored one is ignored, and negative or zero
    // reports leave 0.
    const Case cases[] = {
        {0, 90, 90},
        {0, 91, 0},  // more than 60 minutes beyond the minutes since midnight
        {50, 40, 50}, // a lower value changes nothing
        {0, -1, 0},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        auto st = counter("2026-05-06", 0, c.stored);
        st.mergeServerMinutes(c.reported, halfPastMidnight);
        EXPECT_EQ(st.serverMinutes, c.taken);
    }

    auto late = counter("2026-05-06");
    // At 23:59, 1439 + 60 = 1499 passes the plausibility check, yet the stored value is capped at
    // 1440, the minutes in a day.
    late.mergeServerMinutes(1499, at("2026-05-06T21:59:00Z")); // 23:59 in Warsaw
    EXPECT_EQ(late.serverMinutes, 1440);
}

TEST(ScreenTimeCounter, UsedMinutesAreTheLargerSourceNotTheSum)
{
    struct Case {
        double seconds;
        std::int64_t serverMinutes;
        std::int64_t used;
    };
    // Used minutes are the larger of the whole minutes in seconds (truncated) and serverMinutes,
    // clamped to 0..1440: 2759 s gives 45, and negative seconds give 0.
    const Case cases[] = {
        {30 * 60, 45, 45},
        {45 * 60 + 59, 30, 45}, // whole minutes, cut
        {86400, 0, 1440},
        {0, 1440, 1440},
        {1e18, 0, 1440},        // a damaged file cannot overflow the minutes
        {-120, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(counter("2026-05-05", c.seconds, c.serverMinutes).usedMinutes(), c.used);
    }
}

TEST(ScreenTimeCounter, LimitReachedAtTheLimitAndAtOnceForZero)
{
    const Timestamp tuesday = at("2026-05-05T10:00:00Z");
    // With no limit set the limit is never reached, however high the count; 3599 s is still 59
    // whole minutes, below 60.
    EXPECT_FALSE(isLimitReached(tuesday, counter("2026-05-05", 1e5, 1440)));
    EXPECT_TRUE(isLimitReached(tuesday, counter("2026-05-05", 0, 0, {.dailyMinutes = 0})));
    EXPECT_FALSE(isLimitReached(tuesday, counter("2026-05-05", 59 * 60 + 59, 0, {.dailyMinutes = 60})));
    EXPECT_TRUE(isLimitReached(tuesday, counter("2026-05-05", 60 * 60, 0, {.dailyMinutes = 60})));
}

TEST(ScreenTimeCounter, StatusAnswerDateMovesTheDayEitherWay)
{
    // The trusted date has just been anchored to the service's date.
    auto behind = counter("2026-05-06", 600, 20);
    // The service's date is a day earlier, so the counter's day moves back to the 5th and its 600
    // s and 20 minutes are kept.
    behind.mergeStatusAnswer(at("2026-05-05T12:00:00Z"), at("2026-05-05T12:00:00Z"), std::nullopt);
    EXPECT_EQ(behind, counter("2026-05-05", 600, 20));

    auto ahead = counter("2026-05-06", 600, 20);
    // A later service date starts the new day with zeroed counts before the reported 30 minutes
    // are merged.
    ahead.mergeStatusAnswer(at("2026-05-07T12:00:00Z"), at("2026-05-07T12:00:00Z"), 30);
    EXPECT_EQ(ahead, counter("2026-05-07", 0, 30));

    // Without the service's date the day never goes back.
    auto noDate = counter("2026-05-06", 600, 20);
    // With no service date the day stays on the 6th although the second timestamp is a day
    // earlier; 25 minutes still replace 20 because they are higher.
    noDate.mergeStatusAnswer(std::nullopt, at("2026-05-05T12:00:00Z"), 25);
    EXPECT_EQ(noDate, counter("2026-05-06", 600, 25));
}

TEST(ScreenTimeFile, WrittenSortedWithoutUptimeAndReadStrictly)
{
    auto st = counter("2026-05-06", 90.5, 12, {.dailyMinutes = 60});
    st.lastUptime = 42;
    const std::string text = gorvan::testing::encode(st);
    // Keys come out in sorted order and lastUptime is not written, so the decoded value equals the
    // original only after lastUptime is reset.
    EXPECT_EQ(text, R"({"day":"2026-05-06","limits":{"dailyMinutes":60},"seconds":90.5,"serverMinutes":12})");
    st.lastUptime.reset();
    EXPECT_EQ(gorvan::testing::decode<MacScreenTime>(text), st);

    // Each of the four required keys is missing once, then a fractional serverMinutes, a string
    // limit, a numeric day and a non-object top level are each refused; an empty limits object is
    // accepted.
    const char* bad[] = {
        R"({"limits":{},"seconds":0,"serverMinutes":0})",
        R"({"day":"2026-05-06","seconds":0,"serverMinutes":0})",
        R"({"day":"2026-05-06","limits":{},"serverMinutes":0})",
        R"({"day":"2026-05-06","limits":{},"seconds":0})",
        R"({"day":"2026-05-06","limits":{},"seconds":0,"serverMinutes":1.5})",
        R"({"day":"2026-05-06","limits":{"dailyMinutes":"60"},"seconds":0,"serverMinutes":0})",
        R"({"day":5,"limits":{},"seconds":0,"serverMinutes":0})",
        "[]",
    };
    for (const char* text : bad)
        EXPECT_FALSE(gorvan::testing::decodes<MacScreenTime>(text)) << text;
}

TEST(ScreenTimeFile, RoundTripThroughTheRootOnlyFile)
{
    TempDir dir;
    const std::string path = dir.file("Library/Application Support/Gorvan/screen-time.json");
    // A file that does not exist yet reads as an empty optional, as does the truncated JSON
    // written further down.
    EXPECT_FALSE(ScreenTimeFile::read(path));
    const auto st = counter("2026-05-06", 61, 2, {.weekendMinutes = 120});
    ASSERT_TRUE(ScreenTimeFile::write(st, path));
    EXPECT_EQ(ScreenTimeFile::read(path), st);

    dir.write("Library/Application Support/Gorvan/screen-time.json", "{\"day\":");
    EXPECT_FALSE(ScreenTimeFile::read(path));
}

} // namespace
