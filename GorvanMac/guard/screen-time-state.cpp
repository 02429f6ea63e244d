/*
 * Each entry point of MacScreenTimeFields first turns the system date into a trusted date, then
 * updates the counter or clock and recomputes the limit lock. It returns the counter along with
 * whether the lock flipped, so the caller can flush caches and write the counter after releasing
 * its own lock. tick also recomputes the schedule lock and reports whether that flipped.
 */
#include "guard/screen-time-state.h"

#include "model/policy-engine.h"

namespace gorvan {

MacScreenTimeFields::CounterChange MacScreenTimeFields::updateLimitLock(Timestamp trusted)
{
    const bool locked = isLimitReached(trusted, screenTime);
    // Reports only transitions, so callers flush the DNS caches when the lock starts or ends, not
    // on every call.
    const bool changed = locked != screenLimitLocked;
    screenLimitLocked = locked;
    return {.limitLockChanged = changed, .counter = screenTime};
}

MacScreenTimeFields::TickOutcome MacScreenTimeFields::tick(const TickInputs& in, const Policy* policy,
                                                           const Calendar& machineCalendar)
{
    const Timestamp trusted = trustedNow(in.systemDate, in.mono);
    screenTime.recordTick(trusted, in.userActive, in.uptime);
    // Both locks are judged at the same trusted instant; the limit lock goes first, after the tick
    // has been recorded.
    TickOutcome outcome{.counter = updateLimitLock(trusted)};
    outcome.scheduleLockChanged = updateScheduleLock(policy, trusted, machineCalendar);
    return outcome;
}

bool MacScreenTimeFields::updateScheduleLock(const Policy* policy, Timestamp trusted, const Calendar& machineCalendar)
{
    bool locked = false;
    if (policy) {
        for (const auto& schedule : policy->schedules) {
            // Only schedules aimed at everything lock the screen; the first active one is enough.
            if (schedule.target.kind == Policy::Target::Kind::all
                && PolicyEngine::isActive(schedule, trusted, machineCalendar)) {
                locked = true;
                break;
            }
        }
    }
    // An unset scheduleLocked counts as unlocked, so the first evaluation reports a change only if
    // it locks.
    const bool changed = locked != scheduleLocked.value_or(false);
    scheduleLocked = locked;
    return changed;
}

MacScreenTimeFields::CounterChange MacScreenTimeFields::applyScreenLimits(std::optional<std::int64_t> dailyMinutes,
    std::optional<std::int64_t> weekendMinutes, Timestamp systemDate, double mono)
{
    const Timestamp trusted = trustedNow(systemDate, mono);
    // Rolled over before the new limits are set, so they apply to the current trusted day's
    // counter.
    screenTime.rollOver(trusted);
    screenTime.limits = {.dailyMinutes = dailyMinutes, .weekendMinutes = weekendMinutes};
    return updateLimitLock(trusted);
}

MacScreenTimeFields::CounterChange MacScreenTimeFields::applyStatusAnswer(std::optional<std::int64_t> serviceMinutes,
    std::optional<Timestamp> serviceDate, Timestamp systemDate, double mono)
{
    // The service date re-anchors the clock before trustedNow, so the merge and the lock both use
    // the time derived from the service.
    if (serviceDate)
        trustedClock.anchorToService(*serviceDate, mono);
    const Timestamp trusted = trustedNow(systemDate, mono);
    screenTime.mergeStatusAnswer(serviceDate, trusted, serviceMinutes);
    return updateLimitLock(trusted);
}

MacScreenTimeFields::CounterChange MacScreenTimeFields::installCached(const MacScreenTime& cached,
                                                                      Timestamp systemDate, double mono)
{
    const Timestamp trusted = trustedNow(systemDate, mono);
    // A cached counter within bounds is kept and rolled forward, so a counter from an earlier day
    // starts the current day anew.
    if (cached.isWithinBounds()) {
        screenTime = cached;
        screenTime.rollOver(trusted);
    } else {
        // A damaged count is not worth keeping; its limits are the last
        // policy's and hold until the next fetch, as at a new day.
        screenTime = MacScreenTime::startingAt(trusted);
        screenTime.limits = cached.limits;
    }
    return updateLimitLock(trusted);
}

MacScreenTimeStatus MacScreenTimeFields::status(Timestamp systemDate, double mono)
{
    // Reading the status can still re-anchor the trusted clock, because trustedNow anchors when
    // unanchored or when the monotonic reading went back.
    const Timestamp trusted = trustedNow(systemDate, mono);
    return {
        .minutesToday = screenTime.usedMinutes(),
        .limitMinutes = limitMinutes(trusted, screenTime),
        .limitReached = screenLimitLocked,
    };
}

} // namespace gorvan
