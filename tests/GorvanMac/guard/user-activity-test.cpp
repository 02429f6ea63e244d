/*
 * Checks isUserActive, which combines idle seconds since the last input, whether a display
 * assertion is held, and the console sessions. The user counts as active only when the first
 * session in front is not locked and either input came less than 300 seconds ago or a display
 * assertion is held. With the idle time unknown, only a display assertion makes the user active.
 */
#include "guard/user-activity.h"

#include <gtest/gtest.h>

using namespace gorvan;
using platform::ConsoleSession;

namespace {

TEST(UserActivity, RecentInputOnAnUnlockedConsoleSession)
{
    // front leaves screenLocked unset, which counts as unlocked; unknown sets nothing and, like
    // behind, never counts as in front.
    const ConsoleSession front{.onConsole = true};
    const ConsoleSession locked{.onConsole = true, .screenLocked = true};
    const ConsoleSession unlocked{.onConsole = true, .screenLocked = false};
    const ConsoleSession behind{.onConsole = false};
    const ConsoleSession unknown{};
    struct Case {
        const char* what;
        std::optional<double> idle;
        bool displayBlocked;
        std::vector<ConsoleSession> sessions;
        bool active;
    };
    const Case cases[] = {
        {"input a second ago, no lock key", 1, false, {front}, true},
        {"input, lock key false", 1, false, {unlocked}, true},
        {"idle just under the threshold", 299.9, false, {front}, true},
        {"idle at the threshold", 300, false, {front}, false},
        {"idle, but a display assertion", 3600, true, {front}, true},
        {"idle time unknown, display assertion", std::nullopt, true, {front}, true},
        {"idle time unknown", std::nullopt, false, {front}, false},
        {"mouse moving on a locked screen", 0, false, {locked}, false},
        {"no console sessions", 0, false, {}, false},
        {"sessions not in front", 0, false, {behind, unknown}, false},
        {"the first session in front decides", 0, false, {behind, locked, front}, false},
        {"a session behind skipped", 0, false, {behind, front}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUserActive(c.idle, c.displayBlocked, c.sessions), c.active) << c.what;
}

} // namespace
