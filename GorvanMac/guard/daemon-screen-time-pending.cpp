// PENDING: the least of screen time and the trusted clock that lets the guard
// run. Screen time is being built on its own and replaces this file: the
// counter is not advanced, nothing is written, and the limit lock stays off.

#include "guard/guard-daemon.h"

#include <algorithm>

namespace gorvan {

void MacGuardDaemon::screenTimeTick(Timestamp date, double, double mono)
{
    std::lock_guard guard(lock);
    trustedClock.trustedNow(date, mono);
}

void MacGuardDaemon::updateScheduleLock(Timestamp)
{
}

void MacGuardDaemon::applyScreenLimits(std::optional<std::int64_t> dailyMinutes,
    std::optional<std::int64_t> weekendMinutes, Timestamp, double)
{
    std::lock_guard guard(lock);
    screenTime.limits = MacScreenLimits{dailyMinutes, weekendMinutes};
}

void MacGuardDaemon::applyStatusAnswer(std::optional<std::int64_t>, std::optional<Timestamp> serverDate, Timestamp,
    double mono)
{
    if (!serverDate)
        return;
    std::lock_guard guard(lock);
    trustedClock.anchorDate = *serverDate;
    trustedClock.anchorMono = mono;
    trustedClock.confirmedByServer = true;
}

MacGuardDaemon::ScreenTimeStatus MacGuardDaemon::screenTimeStatus(Timestamp date, double mono)
{
    std::lock_guard guard(lock);
    trustedClock.trustedNow(date, mono);
    const auto counted = static_cast<std::int64_t>(screenTime.seconds / 60);
    return {std::min<std::int64_t>(std::max(counted, screenTime.serverMinutes), 1440), screenTime.limits.dailyMinutes,
        screenLimitLocked};
}

void MacGuardDaemon::loadCachedScreenTime(Timestamp)
{
}

bool MacGuardDaemon::isUserActive()
{
    return false;
}

} // namespace gorvan
