#pragma once

// The guard's screen-time fields and the operations on them. Every operation
// works in memory only and is meant to run under the guard's state lock; it
// gives back what the caller does once the lock is released: flush the DNS
// caches (a lock that started or ended must take effect at once) and write the
// counter file. Nothing here touches the network, a file or a clock, so the
// guard's members stay thin and tests can run whole days in milliseconds.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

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

struct MacScreenTimeState {
    MacScreenTime screenTime;
    bool screenLimitLocked = false;  // forces the policy's lock-now while true
    MacTrustedClock trustedClock;
    std::optional<bool> scheduleLocked; // a schedule targeting "all" is in force; absent until evaluated
    std::uint64_t revision = 0;         // counts counter changes, so that file writes land in order

    // The construction values: today's counter (the system date's Warsaw day),
    // no lock, an unanchored clock.
    static MacScreenTimeState initial(Timestamp systemDate);

    // The end of every change of the counter: the limit lock to flush when it
    // changed, and the counter to write.
    struct CounterChange {
        bool limitLockChanged = false;
        MacScreenTime counter;
        std::uint64_t revision = 0;

        bool operator==(const CounterChange&) const = default;
    };

    struct TickInputs {
        Timestamp systemDate;
        double uptime = 0;   // time awake since boot, in seconds
        double mono = 0;     // the clock that counts in sleep, in seconds
        bool userActive = false;
    };

    struct TickOutcome {
        CounterChange counter;           // flush when the limit lock changed, then write
        bool scheduleLockChanged = false; // then flush again

        bool operator==(const TickOutcome&) const = default;
    };

    // The trusted date (may anchor the clock).
    Timestamp trustedNow(Timestamp systemDate, double mono) { return trustedClock.trustedNow(systemDate, mono); }

    // The 30-second tick: count the tick at the trusted date, update the limit
    // lock, then re-evaluate the schedule lock with `policy` (null: none) in
    // the machine's calendar.
    TickOutcome tick(const TickInputs& in, const Policy* policy, const Calendar& machineCalendar);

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
    // counter of an earlier day is cleared, its limits kept.
    CounterChange installCached(const MacScreenTime& cached, Timestamp systemDate, double mono);

    MacScreenTimeStatus status(Timestamp systemDate, double mono);

private:
    CounterChange updateLimitLock(Timestamp trusted);
};

// Writes the counter file outside the state lock. Two threads may release the
// lock in one order and reach the disk in the other: a counter older than the
// one already written is dropped, so the file never goes back.
class MacScreenTimeWriter {
public:
    explicit MacScreenTimeWriter(std::string filePath);

    // Writes the change's counter unless a later one is already written. An
    // unwritable file is ignored: the next change writes it again.
    void write(const MacScreenTimeState::CounterChange& change);

    const std::string& filePath() const { return m_filePath; }

private:
    std::string m_filePath;
    std::mutex m_mutex;
    std::uint64_t m_written = 0;
};

} // namespace gorvan
