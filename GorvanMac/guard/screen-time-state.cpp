#include "guard/screen-time-state.h"

#include "model/policy-engine.h"

namespace gorvan {

MacScreenTimeState MacScreenTimeState::initial(Timestamp systemDate)
{
    MacScreenTimeState state;
    state.screenTime = MacScreenTime::startingAt(systemDate);
    return state;
}

MacScreenTimeState::CounterChange MacScreenTimeState::updateLimitLock(Timestamp trusted)
{
    const bool locked = isLimitReached(trusted, screenTime);
    const bool changed = locked != screenLimitLocked;
    screenLimitLocked = locked;
    return {.limitLockChanged = changed, .counter = screenTime, .revision = ++revision};
}

MacScreenTimeState::TickOutcome MacScreenTimeState::tick(const TickInputs& in, const Policy* policy,
                                                         const Calendar& machineCalendar)
{
    const Timestamp trusted = trustedNow(in.systemDate, in.mono);
    screenTime.recordTick(trusted, in.userActive, in.uptime);
    TickOutcome outcome{.counter = updateLimitLock(trusted)};
    outcome.scheduleLockChanged = updateScheduleLock(policy, trusted, machineCalendar);
    return outcome;
}

bool MacScreenTimeState::updateScheduleLock(const Policy* policy, Timestamp trusted, const Calendar& machineCalendar)
{
    bool locked = false;
    if (policy) {
        for (const auto& schedule : policy->schedules) {
            if (schedule.target.kind == Policy::Target::Kind::all
                && PolicyEngine::isActive(schedule, trusted, machineCalendar)) {
                locked = true;
                break;
            }
        }
    }
    const bool changed = locked != scheduleLocked.value_or(false);
    scheduleLocked = locked;
    return changed;
}

MacScreenTimeState::CounterChange MacScreenTimeState::applyScreenLimits(std::optional<std::int64_t> dailyMinutes,
    std::optional<std::int64_t> weekendMinutes, Timestamp systemDate, double mono)
{
    const Timestamp trusted = trustedNow(systemDate, mono);
    screenTime.rollOver(trusted);
    screenTime.limits = {.dailyMinutes = dailyMinutes, .weekendMinutes = weekendMinutes};
    return updateLimitLock(trusted);
}

MacScreenTimeState::CounterChange MacScreenTimeState::applyStatusAnswer(std::optional<std::int64_t> serviceMinutes,
    std::optional<Timestamp> serviceDate, Timestamp systemDate, double mono)
{
    if (serviceDate)
        trustedClock.anchorToService(*serviceDate, mono);
    const Timestamp trusted = trustedNow(systemDate, mono);
    screenTime.mergeStatusAnswer(serviceDate, trusted, serviceMinutes);
    return updateLimitLock(trusted);
}

MacScreenTimeState::CounterChange MacScreenTimeState::installCached(const MacScreenTime& cached,
                                                                    Timestamp systemDate, double mono)
{
    const Timestamp trusted = trustedNow(systemDate, mono);
    screenTime = cached;
    screenTime.rollOver(trusted);
    return updateLimitLock(trusted);
}

MacScreenTimeStatus MacScreenTimeState::status(Timestamp systemDate, double mono)
{
    const Timestamp trusted = trustedNow(systemDate, mono);
    return {
        .minutesToday = screenTime.usedMinutes(),
        .limitMinutes = limitMinutes(trusted, screenTime),
        .limitReached = screenLimitLocked,
    };
}

MacScreenTimeWriter::MacScreenTimeWriter(std::string filePath)
    : m_filePath(std::move(filePath))
{
}

void MacScreenTimeWriter::write(const MacScreenTimeState::CounterChange& change)
{
    std::lock_guard lock(m_mutex);
    if (change.revision <= m_written)
        return;
    m_written = change.revision;
    ScreenTimeFile::write(change.counter, m_filePath);
}

} // namespace gorvan
