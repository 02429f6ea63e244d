// The guard's screen-time members. Each works on the four screen-time fields
// under the state lock and then, with the lock released, flushes the DNS
// caches when a lock started or ended and writes the counter file; the file
// writer's tickets, taken under the lock, keep a slow write from putting an
// older counter back over a newer one.

#include "guard/guard-daemon.h"

#include "guard/screen-time-state.h"
#include "guard/user-activity.h"
#include "platform/activity-probe.h"

namespace gorvan {

namespace {

MacScreenTimeFields fieldsOf(MacGuardDaemon& daemon)
{
    return {daemon.screenTime, daemon.screenLimitLocked, daemon.trustedClock, daemon.scheduleLocked};
}

const Policy* policyOf(const std::shared_ptr<const PreparedPolicy>& prepared)
{
    return prepared ? &prepared->policy() : nullptr;
}

} // namespace

void MacGuardDaemon::afterCounterChange(const MacScreenTimeFields::CounterChange& change, std::uint64_t ticket)
{
    if (change.limitLockChanged)
        flushBothCaches();
    // A counter that cannot be encoded or written is left: the next tick writes it again.
    m_screenTimeFile.write(ticket, PolicyCoding::encoder().encode(change.counter));
}

void MacGuardDaemon::screenTimeTick(Timestamp date, double uptimeNow, double mono)
{
    const bool active = activityProbe && activityProbe();
    const Calendar calendar = m_settings.calendar();
    MacScreenTimeFields::TickOutcome outcome;
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(lock);
        outcome = fieldsOf(*this).tick({.systemDate = date, .uptime = uptimeNow, .mono = mono, .userActive = active},
            policyOf(currentPolicy), calendar);
        ticket = m_screenTimeFile.ticket();
    }
    afterCounterChange(outcome.counter, ticket);
    if (outcome.scheduleLockChanged)
        flushBothCaches();
}

void MacGuardDaemon::updateScheduleLock(Timestamp trustedDate)
{
    const Calendar calendar = m_settings.calendar();
    bool changed = false;
    {
        std::lock_guard guard(lock);
        changed = fieldsOf(*this).updateScheduleLock(policyOf(currentPolicy), trustedDate, calendar);
    }
    if (changed)
        flushBothCaches();
}

void MacGuardDaemon::applyScreenLimits(std::optional<std::int64_t> dailyMinutes,
    std::optional<std::int64_t> weekendMinutes, Timestamp date, double mono)
{
    MacScreenTimeFields::CounterChange change;
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(lock);
        change = fieldsOf(*this).applyScreenLimits(dailyMinutes, weekendMinutes, date, mono);
        ticket = m_screenTimeFile.ticket();
    }
    afterCounterChange(change, ticket);
}

void MacGuardDaemon::applyStatusAnswer(std::optional<std::int64_t> serverMinutes, std::optional<Timestamp> serverDate,
    Timestamp date, double mono)
{
    MacScreenTimeFields::CounterChange change;
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(lock);
        change = fieldsOf(*this).applyStatusAnswer(serverMinutes, serverDate, date, mono);
        ticket = m_screenTimeFile.ticket();
    }
    afterCounterChange(change, ticket);
}

MacGuardDaemon::ScreenTimeStatus MacGuardDaemon::screenTimeStatus(Timestamp date, double mono)
{
    std::lock_guard guard(lock);
    return fieldsOf(*this).status(date, mono);
}

void MacGuardDaemon::loadCachedScreenTime(Timestamp date)
{
    const auto cached = ScreenTimeFile::read(screenTimePath);
    if (!cached)
        return;
    const double mono = monotonic();
    MacScreenTimeFields::CounterChange change;
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(lock);
        change = fieldsOf(*this).installCached(*cached, date, mono);
        ticket = m_screenTimeFile.ticket();
    }
    afterCounterChange(change, ticket);
}

bool MacGuardDaemon::isUserActive()
{
    static const auto probe = gorvan::activityProbe(platform::systemActivityInputs());
    return probe();
}

} // namespace gorvan
