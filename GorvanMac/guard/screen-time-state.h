#pragma once

// The guard's screen-time fields and the operations on them. Every operation
// works in memory only and is meant to run under the guard's state lock; it
// gives back what the caller does once the lock is released: flush the DNS
// caches (a lock that started or ended must take effect at once) and write the
// counter file. Nothing here touches the network, a file or a clock, so the
// guard's members stay thin and tests can run whole days in milliseconds.

#include <cstdint>
#include <optional>

#include "guard/screen-time.h"
#include "guard/trusted-clock.h"
#include "model/calendar.h"
#include "model/policy.h"
#include "model/timestamp.h"

namespace gorvan {

// What the IPC status reply and the status report show.
struct MacScreenTimeStatus {
    std::int64_t minutesToday = 0;             // 0 ... 1440
    std::optional<std::int64_t> limitMinutes;  // today's limit, absent when none applies
    bool limitReached = false;                 // the lock in force (screenLimitLocked)

    bool operator==(const MacScreenTimeStatus&) const = default;
};

// The guard's four screen-time fields, seen together: it refers to them and
// holds nothing of its own.
struct MacScreenTimeFields {
    MacScreenTime& screenTime;
    bool& screenLimitLocked;             // forces the policy's lock-now while true
    MacTrustedClock& trustedClock;
    std::optional<bool>& scheduleLocked; // a schedule targeting "all" is in force; absent until evaluated

    // The end of every change of the counter: flush both caches when the
    // limit lock changed, then write the counter.
    struct CounterChange {
        bool limitLockChanged = false;
        MacScreenTime counter;

        bool operator==(const CounterChange&) const = default;
    };

    struct TickInputs {
        Timestamp systemDate;
        double uptime = 0;   // time awake since boot, in seconds
        double mono = 0;     // the clock that counts in sleep, in seconds
        bool userActive = false;
    };

    struct TickOutcome {
        CounterChange counter;            // flush when the limit lock changed, then write
        bool scheduleLockChanged = false; // then flush again

        bool operator==(const TickOutcome&) const = default;
    };

    // The trusted date (may anchor the clock).
    Timestamp trustedNow(Timestamp systemDate, double mono) { return trustedClock.trustedNow(systemDate, mono); }

    // The 30-second tick: count the tick at the trusted date, update the limit
    // lock, then re-evaluate the schedule lock with `policy` (null: none) in
    // the machine's calendar.
    TickOutcome tick(const TickInputs& in, const Policy* policy, const Calendar& machineCalendar);

    // The limit lock at the trusted date after the counter changed.
    CounterChange updateLimitLock(Timestamp trusted);

    // Whether a schedule targeting "all" is in force at `trusted`; stores it
    // and gives whether it changed (an absent old value counts as false).
    bool updateScheduleLock(const Policy* policy, Timestamp trusted, const Calendar& machineCalendar);

    // The limits of a policy fetch; both are replaced, absent ones too.
    CounterChange applyScreenLimits(std::optional<std::int64_t> dailyMinutes,
                                    std::optional<std::int64_t> weekendMinutes, Timestamp systemDate, double mono);

    // A status answer: the service's date (when present) anchors the clock and
    // is marked as confirmed; then the counter takes the date and the minutes.
    CounterChange applyStatusAnswer(std::optional<std::int64_t> serviceMinutes,
                                    std::optional<Timestamp> serviceDate, Timestamp systemDate, double mono);

    // The counter read from the file at start replaces the current one; a
    // counter of an earlier day, or one holding a value out of its range, is
    // cleared to today's, its limits kept.
    CounterChange installCached(const MacScreenTime& cached, Timestamp systemDate, double mono);

    MacScreenTimeStatus status(Timestamp systemDate, double mono);
};

} // namespace gorvan
