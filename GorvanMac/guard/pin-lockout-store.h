#pragma once

// Counts wrong parent PINs in a root-only state file and locks further
// attempts for growing periods: 60 s, then 300 s, then 900 s each time. Locks
// run on the uptime clock, so changing the wall clock does not end them; a
// restart of the machine restarts a running lock with its full length.
//
// The counts live in the store's memory, read from the file at the first
// check: while the guard runs, memory decides, and the file only carries the
// counts over to the next start. A file that cannot be written (a full disk,
// something else at the path) therefore never makes a wrong attempt
// uncounted. Checks must not run concurrently (the guard runs them one at a
// time); the store serialises them anyway.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "model/timestamp.h"
#include "platform/root-path.h"

namespace gorvan {

struct MacPINCheckResult {
    struct Wrong {
        std::int64_t remaining;
        bool operator==(const Wrong&) const = default;
    };
    struct Locked {
        Timestamp until;
        bool operator==(const Locked&) const = default;
    };
    struct WrongNowLocked {
        Timestamp until;
        bool operator==(const WrongNowLocked&) const = default;
    };
    struct Ok {
        bool operator==(const Ok&) const = default;
    };

    std::variant<Wrong, Locked, WrongNowLocked, Ok> value;

    static MacPINCheckResult wrong(std::int64_t remaining) { return {Wrong{remaining}}; }
    static MacPINCheckResult locked(Timestamp until) { return {Locked{until}}; }
    static MacPINCheckResult wrongNowLocked(Timestamp until) { return {WrongNowLocked{until}}; }
    static MacPINCheckResult ok() { return {Ok{}}; }

    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    bool operator==(const MacPINCheckResult&) const = default;
};

class MacPINLockoutStore {
public:
    struct State {
        std::int64_t failures = 0;             // wrong PINs since the last right one
        std::int64_t lockouts = 0;             // locks started since the last right PIN
        std::optional<double> lockedAtUptime;  // when the current lock began
        double lockDuration = 0;               // seconds of the current lock

        bool operator==(const State&) const = default;
    };

    static constexpr std::string_view guardStatePath = "/Library/Application Support/Gorvan/pin-lockout.json";
    static constexpr std::array<double, 3> lockDurations{60, 300, 900};
    static constexpr std::int64_t allowedFailures = 5;

    using DateClock = std::function<Timestamp()>;
    using UptimeClock = std::function<double()>;
    using Log = std::function<void(std::string_view line)>;

    // statePath is a file-system path (already under any root prefix). `log`
    // hears of a state file that cannot be written.
    MacPINLockoutStore(std::string statePath, DateClock now, UptimeClock uptime, Log log = {});
    MacPINLockoutStore(const MacPINLockoutStore&) = delete;
    MacPINLockoutStore& operator=(const MacPINLockoutStore&) = delete;

    // The guard's store: its state file under the root, the system clock and
    // the machine's uptime.
    static MacPINLockoutStore forGuard(const platform::RootPath& root);

    // One attempt against the stored record; pinKdf absent means the older
    // hash. Attempts during a lock are not counted.
    MacPINCheckResult check(std::string_view pin, std::string_view pinSaltHex, std::string_view pinHashHex,
                            const std::optional<std::string>& pinKdf);

    // Forgets every count: in memory and by removing the state file (errors
    // ignored).
    void reset();

    // The state in the file; the initial one when the file is missing or
    // unreadable.
    State readState() const;

    // The state that the next check starts from.
    State state();

    const std::string& statePath() const { return m_statePath; }

private:
    State& current(); // under m_mutex
    void store(const State& state); // under m_mutex
    void forget(); // under m_mutex

    std::string m_statePath;
    DateClock m_now;
    UptimeClock m_uptime;
    Log m_log;

    std::mutex m_mutex;
    std::optional<State> m_state;   // absent until the file was read
    bool m_writeFailing = false;    // the last write failed and was logged
};

} // namespace gorvan
