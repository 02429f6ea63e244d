/*
 * Measures an offline-mission cooldown against the time of the last start, kept in the user
 * defaults and read through an injectable clock. remainingSeconds compares the stored seconds with
 * now; tryStart asks it and stores the current seconds only when it gives 0.
 */
#include "api/mission-cooldown.h"

#include <cmath>

namespace gorvan {

namespace {

Timestamp systemNow()
{
    // Rounded down to whole microseconds, the precision the returned Timestamp is given.
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

} // namespace

MacMissionCooldown::MacMissionCooldown(platform::UserDefaults& defaults, std::string defaultsKey, double duration,
                                       std::function<Timestamp()> now)
    : defaultsKey(std::move(defaultsKey))
    , duration(duration)
    , now(now ? std::move(now) : std::function<Timestamp()>(systemNow))
    , m_defaults(defaults)
{
}

double MacMissionCooldown::secondsNow() const
{
    return std::chrono::duration<double>(now().time_since_epoch()).count();
}

std::int64_t MacMissionCooldown::remainingSeconds() const
{
    const double stored = m_defaults.doubleValue(defaultsKey).value_or(0);
    // Also refuses NaN: no start is recorded.
    if (!(stored > 0))
        return 0;
    const double t = secondsNow();
    if (stored > t)
        return static_cast<std::int64_t>(std::ceil(duration));
    // For example, stored 1000, duration 1800 and now 2500 give 300; now 2799.5 gives 0.5, rounded
    // up to 1; now 2800 or later gives 0.
    const double remaining = stored + duration - t;
    if (!(remaining > 0))
        return 0;
    return static_cast<std::int64_t>(std::ceil(remaining));
}

bool MacMissionCooldown::tryStart()
{
    if (remainingSeconds() != 0)
        return false;
    m_defaults.setDouble(defaultsKey, secondsNow());
    return true;
}

} // namespace gorvan
