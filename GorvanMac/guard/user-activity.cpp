/*
 * Combines idle time, display-sleep blocking and console sessions into the yes-or-no answer, and
 * wraps an inputs object into the probe the guard calls.
 */
#include "guard/user-activity.h"

namespace gorvan {

bool isUserActive(std::optional<double> hidIdleSeconds, bool displaySleepBlocked,
                  const std::vector<platform::ConsoleSession>& consoleSessions)
{
    const bool recentInput = (hidIdleSeconds && *hidIdleSeconds < recentInputSeconds) || displaySleepBlocked;
    if (!recentInput)
        return false;
    // The first session in front decides.
    for (const auto& session : consoleSessions) {
        // An unknown onConsole is skipped; an unknown screenLocked counts as unlocked.
        if (session.onConsole == true)
            return session.screenLocked != true;
    }
    // No session known to be in front means not active.
    return false;
}

std::function<bool()> activityProbe(std::shared_ptr<platform::ActivityInputs> inputs)
{
    return [inputs = std::move(inputs)] {
        const auto idle = inputs->hidIdleSeconds();
        const bool blocked = inputs->displaySleepBlocked();
        return isUserActive(idle, blocked, inputs->consoleSessions());
    };
}

} // namespace gorvan
