/*
 * Covers the logind readings behind user activity on Linux. Pure helpers turn logind session
 * records into console sessions and the shortest idle time on a seat, and tell whether an
 * inhibitor list blocks idling. activityInputsAt reads the same things from a FakeLogind on a
 * private bus. At an address where nothing answers, it reports no idle time, no display block and
 * no sessions.
 */
#include "platform/linux/logind-activity.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/fake-logind.h"

using namespace gorvan;
using namespace gorvan::platform;
using gorvan::testing::FakeLogind;

namespace {

TEST(LogindReadings, SeatSessionsStandForTheConsole)
{
    const logind::Session greeter{.seat = "seat0", .sessionClass = "greeter", .active = false, .idleHint = false};
    const logind::Session remote{.seat = "", .sessionClass = "user", .active = true, .idleHint = false};
    const logind::Session child{.seat = "seat0", .sessionClass = "user", .active = true, .lockedHint = false,
                                .idleHint = true, .idleSinceHintMonotonic = 400'000'000};
    const logind::Session early{.seat = "seat0", .sessionClass = "user-early", .active = false, .idleHint = true,
                                .idleSinceHintMonotonic = 900'000'000};
    const logind::Session silent{.seat = "seat0", .sessionClass = std::nullopt, .active = true};

    // Of the five records, only two console sessions come through: one in front and unlocked, and
    // one not in front.
    EXPECT_EQ(logind::consoleSessions({greeter, remote, child, early, silent}),
              (std::vector<ConsoleSession>{{.onConsole = true, .screenLocked = false}, {.onConsole = false}}));

    struct Case {
        const char* what;
        std::vector<logind::Session> sessions;
        std::optional<double> idle;
    };
    // Idle-since values are monotonic microseconds, and now is 1000 s. 400'000'000 gives 600 s;
    // early at 900 s beside child gives 100, the shortest. A seat session without the idle hint
    // makes it 0. A seatless session or no idle hint gives no answer. A since of 2000 s, after
    // now, clamps to 0.
    const Case cases[] = {
        {"idle since 400 s of 1000", {child}, 600},
        {"the shortest idle counts", {early, child}, 100},
        {"a seat session that is not idle", {child, greeter}, 0},
        {"a remote session is no console input", {remote}, std::nullopt},
        {"no idle state known", {silent}, std::nullopt},
        {"idle since a moment after now", {logind::Session{.seat = "seat0", .idleHint = true,
                                            .idleSinceHintMonotonic = 2'000'000'000}}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logind::idleSeconds(c.sessions, 1000), c.idle) << c.what;

    // The inhibitor list is colon separated and must contain idle as a whole entry; idler does not
    // match.
    EXPECT_TRUE(logind::idleBlocked("idle"));
    EXPECT_TRUE(logind::idleBlocked("sleep:idle:handle-lid-switch"));
    EXPECT_FALSE(logind::idleBlocked(""));
    EXPECT_FALSE(logind::idleBlocked("sleep:idler:shutdown"));
}

TEST(LogindReadings, ReadFromLogindOnTheBus)
{
    FakeLogind logindService;
    ASSERT_TRUE(logindService.ready()) << logindService.problem();
    const auto inputs = logind::activityInputsAt(logindService.busAddress());

    // A fresh fake has no sessions and no inhibitors, so every reading is empty.
    EXPECT_EQ(inputs->hidIdleSeconds(), std::nullopt);
    EXPECT_FALSE(inputs->displaySleepBlocked());
    EXPECT_TRUE(inputs->consoleSessions().empty());

    // An instant the monotonic clock has passed: on a machine up for less
    // than 800 s, half its uptime ago.
    const double uptime = systemUptime();
    // idleFor is at most 400 s and at most half the uptime, so idleSince stays in the past. For
    // example, an uptime of 300 s gives idleFor 150 and idleSince 150'000'000 microseconds.
    const double idleFor = std::min(400.0, std::floor(uptime / 2));
    const auto idleSince = static_cast<std::uint64_t>((uptime - idleFor) * 1e6);
    logindService.setSessions({
        {.id = "c1", .seat = "seat0", .sessionClass = "greeter"},
        {.id = "5", .seat = "seat0", .active = true, .idleHint = false},
        {.id = "7", .seat = "", .active = true},
    });
    logindService.setBlockInhibited("sleep:idle");
    // Session 5 on seat0 is active without the idle hint, so idle time is 0, and only one console
    // session, in front and unlocked, comes through.
    EXPECT_EQ(inputs->hidIdleSeconds(), 0);
    EXPECT_TRUE(inputs->displaySleepBlocked());
    EXPECT_EQ(inputs->consoleSessions(), (std::vector<ConsoleSession>{{.onConsole = true, .screenLocked = false}}));

    logindService.setSessions({{.id = "5", .seat = "seat0", .active = true, .lockedHint = true, .idleHint = true,
                                .idleSinceHintMonotonic = idleSince}});
    logindService.setBlockInhibited("sleep");
    const auto idle = inputs->hidIdleSeconds();
    ASSERT_TRUE(idle);
    // GE allows for the time that passes between computing idleSince and reading it.
    EXPECT_GE(*idle, idleFor);
    EXPECT_FALSE(inputs->displaySleepBlocked());
    EXPECT_EQ(inputs->consoleSessions(), (std::vector<ConsoleSession>{{.onConsole = true, .screenLocked = true}}));
}

TEST(LogindReadings, NoLogindMeansNotActive)
{
    std::string address;
    {
        // The fake is destroyed at the end of this scope, leaving a bus address where nothing
        // answers.
        FakeLogind gone;
        ASSERT_TRUE(gone.ready()) << gone.problem();
        address = gone.busAddress();
    }
    const auto inputs = logind::activityInputsAt(address);
    EXPECT_EQ(inputs->hidIdleSeconds(), std::nullopt);
    EXPECT_FALSE(inputs->displaySleepBlocked());
    EXPECT_TRUE(inputs->consoleSessions().empty());
}

} // namespace
