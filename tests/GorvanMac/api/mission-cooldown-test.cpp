/*
 * Tests MacMissionCooldown, which keeps the time a mission last started as seconds since the
 * epoch, stored under one key in a defaults file. remainingSeconds compares that time with the
 * injected clock and reports the wait left, rounded up to whole seconds. tryStart succeeds only
 * when nothing is left, and then stores the current time. The fixture's clock lambda reads the
 * clock field, so tests move time by assigning to it.
 */
#include "api/mission-cooldown.h"

#include <gtest/gtest.h>

#include "support/temp-dir.h"

using namespace gorvan;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view key = MacMissionCooldown::standardDefaultsKey;
const Timestamp noon = timestampFromUnix(1772366400);

struct MissionCooldownTest : ::testing::Test {
    gorvan::testing::TempDir dir;
    platform::JsonFileDefaults defaults{dir.file("defaults.json")};
    Timestamp clock = noon;
    MacMissionCooldown cooldown{defaults, std::string(key), 1800, [this] { return clock; }};

    // Converts a time to seconds as a double, the form the cooldown stores.
    static double seconds(Timestamp at) { return std::chrono::duration<double>(at.time_since_epoch()).count(); }
};

TEST_F(MissionCooldownTest, NothingStoredLetsAMissionStartAndRecordsIt)
{
    EXPECT_EQ(cooldown.remainingSeconds(), 0);
    EXPECT_TRUE(cooldown.tryStart());
    EXPECT_EQ(defaults.doubleValue(key), seconds(noon));

    // The second start right after is refused and stores nothing.
    clock += 250ms;
    EXPECT_FALSE(cooldown.tryStart());
    EXPECT_EQ(cooldown.remainingSeconds(), 1800);
    EXPECT_EQ(defaults.doubleValue(key), seconds(noon));
}

TEST_F(MissionCooldownTest, CountsDownInWholeSecondsRoundedUp)
{
    const struct {
        const char* name;
        std::chrono::milliseconds sinceStart;
        std::int64_t remaining;
    } cases[] = {
        {"10 s ago", 10s, 1790},
        {"1799.2 s ago", 1799200ms, 1},
        {"exactly 1800 s ago", 1800s, 0},
        {"an hour ago", 3600s, 0},
        {"5 min ahead", -300s, 1800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.setDouble(key, seconds(noon - c.sinceStart));
        EXPECT_EQ(cooldown.remainingSeconds(), c.remaining);
        EXPECT_EQ(cooldown.tryStart(), c.remaining == 0);
    }
}

TEST_F(MissionCooldownTest, AStartInTheFutureHoldsTheWholeCooldownUntilTheClockReachesIt)
{
    // While the clock is at or before the stored start, the full 1800 s remain. At 400 s the
    // stored start is 100 s in the past, leaving 1700.
    defaults.setDouble(key, seconds(noon + 300s));
    EXPECT_EQ(cooldown.remainingSeconds(), 1800);
    clock = noon + 299s;
    EXPECT_EQ(cooldown.remainingSeconds(), 1800);
    clock = noon + 300s;
    EXPECT_EQ(cooldown.remainingSeconds(), 1800);
    clock = noon + 400s;
    EXPECT_EQ(cooldown.remainingSeconds(), 1700);
}

TEST_F(MissionCooldownTest, ZeroOrNegativeOrUnreadableMeansNoStart)
{
    for (const double stored : {0.0, -5.0}) {
        defaults.setDouble(key, stored);
        EXPECT_EQ(cooldown.remainingSeconds(), 0) << stored;
    }
    // Data that is not a number is also read as no start, and tryStart overwrites it with the
    // current time.
    defaults.setData(key, platform::Bytes{'x'});
    EXPECT_EQ(cooldown.remainingSeconds(), 0);
    EXPECT_TRUE(cooldown.tryStart());
    EXPECT_EQ(defaults.doubleValue(key), seconds(noon));
}

TEST_F(MissionCooldownTest, TheWaitSurvivesANewInstance)
{
    EXPECT_TRUE(cooldown.tryStart());
    clock += 600s;
    // A second defaults object over the same file reads the stored start: 600 s later, 1200 s
    // remain.
    platform::JsonFileDefaults reopened(defaults.path());
    MacMissionCooldown again(reopened, std::string(key), 1800, [this] { return clock; });
    EXPECT_EQ(again.remainingSeconds(), 1200);
    EXPECT_FALSE(again.tryStart());
    // The app builds its instance with the standard key and length.
    MacMissionCooldown standard(reopened);
    EXPECT_EQ(standard.defaultsKey, "pl.velocode.gorvan.mac.missionCooldown");
    EXPECT_EQ(standard.duration, 1800);
}

} // namespace
