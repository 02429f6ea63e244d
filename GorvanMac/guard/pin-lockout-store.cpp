/*
 * Keeps the PIN attempt counts behind one mutex. They are loaded from the JSON state file the
 * first time a call needs them, and every change goes back through store. check first settles any
 * running lock on the uptime clock. It then hashes the attempt with the scheme the record names,
 * and either clears everything on a match or counts the failure, starting a lock from the fifth
 * failure on. Wall-clock timestamps are only computed for the caller's result; the lock itself is
 * measured in uptime seconds.
 */
#include "guard/pin-lockout-store.h"

#include <algorithm>
#include <limits>

#include <unistd.h>

#include "guard-network/system-hardening.h"
#include "guard/pin.h"
#include "model/json-read.h"
#include "platform/clock.h"
#include "platform/crypto.h"

namespace gorvan {

namespace {

// A moment some seconds from now. The seconds come from the state file: a
// damaged file must not push the arithmetic out of range.
Timestamp later(Timestamp now, double seconds)
{
    // The ceiling is a hundred years in seconds, about 3.15e9. Clamping also turns a negative
    // remainder into zero, so a reported lock end is never before now.
    constexpr double longest = 100.0 * 365 * 24 * 3600;
    const double bounded = std::clamp(seconds, 0.0, longest);
    return now + std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(bounded));
}

// Saturates at the int64 maximum instead of wrapping, so a file holding the largest count still
// counts as far past the allowed failures rather than turning negative.
std::int64_t plusOne(std::int64_t value)
{
    return value == std::numeric_limits<std::int64_t>::max() ? value : value + 1;
}

} // namespace

MacPINLockoutStore::MacPINLockoutStore(std::string statePath, DateClock now, UptimeClock uptime, Log log)
    : m_statePath(std::move(statePath))
    , m_now(std::move(now))
    , m_uptime(std::move(uptime))
    , m_log(std::move(log))
{
}

MacPINLockoutStore MacPINLockoutStore::forGuard(const platform::RootPath& root)
{
    // No log is passed, so this store's Log stays empty and unwritable state files go unreported.
    return MacPINLockoutStore(root.resolve(guardStatePath), nowTimestamp,
                              [] { return platform::systemUptime(); });
}

// Any failure yields a default State with zero counts and no lock: an unreadable file, malformed
// JSON, a non-object or a missing or mistyped required field. lockedAtUptime alone may be absent.
// Neither m_state nor the mutex is touched, so this reports the file even after memory has moved
// on.
MacPINLockoutStore::State MacPINLockoutStore::readState() const
{
    const auto bytes = MacSystemHardening::readFileBytes(m_statePath, MacSystemHardening::maxStateFileBytes);
    if (!bytes)
        return {};
    const auto document = json::parse(*bytes);
    if (!document || !document->is_object())
        return {};
    try {
        State state;
        state.failures = json::requireInt(*document, "failures");
        state.lockouts = json::requireInt(*document, "lockouts");
        state.lockedAtUptime = json::optionalDouble(*document, "lockedAtUptime");
        state.lockDuration = json::requireDouble(*document, "lockDuration");
        return state;
    } catch (const DecodeError&) {
        return {};
    }
}

MacPINLockoutStore::State MacPINLockoutStore::state()
{
    std::lock_guard guard(m_mutex);
    return current();
}

MacPINLockoutStore::State& MacPINLockoutStore::current()
{
    // The file is read once. From then on m_state decides, even if the file is later changed or
    // deleted from outside.
    if (!m_state)
        m_state = readState();
    return *m_state;
}

void MacPINLockoutStore::store(const State& state)
{
    // Memory is updated before the write is tried, so a failed write still leaves the new count in
    // effect.
    m_state = state;
    Json document = {
        {"failures", state.failures},
        {"lockouts", state.lockouts},
        {"lockDuration", state.lockDuration},
    };
    if (state.lockedAtUptime)
        document["lockedAtUptime"] = *state.lockedAtUptime;
    // The count is kept in memory either way; the file only carries it over
    // to the next start. One line per run of failures keeps a full disk from
    // filling the log as well.
    const bool written = MacSystemHardening::writeRootOnlyFile(json::dump(document), m_statePath);
    // Logs only when writing goes from working to failing; a later successful write clears
    // m_writeFailing, so the next run of failures is logged once again.
    if (!written && !m_writeFailing && m_log)
        m_log("Gorvan guard: nie udało się zapisać stanu blokady PIN - liczę próby w pamięci.\n");
    m_writeFailing = !written;
}

void MacPINLockoutStore::forget()
{
    // m_state is cleared first and the result of unlink is ignored, so this process starts from
    // zero either way.
    m_state = State{};
    ::unlink(m_statePath.c_str());
}

void MacPINLockoutStore::reset()
{
    std::lock_guard guard(m_mutex);
    forget();
}

MacPINCheckResult MacPINLockoutStore::check(std::string_view pin, std::string_view pinSaltHex,
                                            std::string_view pinHashHex,
                                            const std::optional<std::string>& pinKdf)
{
    std::lock_guard guard(m_mutex);
    // A copy: m_state changes only through store or forget.
    State state = current();
    const double uptime = m_uptime();
    const Timestamp now = m_now();

    if (state.lockedAtUptime && state.lockDuration > 0) {
        // An uptime below the recorded start means the uptime counter began again. For example,
        // locked at 5000 s and now 120 s: the lock restarts at 120 with its full length and is
        // stored, so later checks measure from there.
        if (*state.lockedAtUptime > uptime) {
            // The machine restarted during the lock: it starts again in full.
            state.lockedAtUptime = uptime;
            store(state);
            return MacPINCheckResult::locked(later(now, state.lockDuration));
        }
        // Example: locked at 1000, duration 300, uptime 1100 gives 100 elapsed and 200 s left.
        // From uptime 1300 on, the lock is cleared in the copy only; that reaches memory and the
        // file with the next store or forget.
        const double elapsed = uptime - *state.lockedAtUptime;
        if (state.lockDuration > elapsed)
            return MacPINCheckResult::locked(later(now, state.lockDuration - elapsed));
        state.lockedAtUptime.reset();
        state.lockDuration = 0;
    }

    // Only the presence of pinKdf is tested, not its text: any name selects PBKDF2.
    const std::string computed = pinKdf ? pinHashPBKDF2(pin, pinSaltHex) : pinHashLegacy(pin, pinSaltHex);
    // An empty hash means the derivation failed: it never verifies.
    if (!computed.empty() && computed.size() == pinHashHex.size() && platform::constantTimeEqual(computed, pinHashHex)) {
        // A right PIN clears failures and lockouts alike, so the next lock starts again at 60 s.
        forget();
        return MacPINCheckResult::ok();
    }

    const std::int64_t failures = plusOne(state.failures);
    // Example: 2 stored failures become 3, giving wrong(2). The fourth leaves 1, and the fifth
    // goes on to lock.
    if (failures < allowedFailures) {
        store({failures, state.lockouts, state.lockedAtUptime, state.lockDuration});
        return MacPINCheckResult::wrong(allowedFailures - failures);
    }
    // Failures are not reset by a lock. So once a lock expires, the next wrong PIN gives
    // plusOne(failures) ≥ 5 and locks again at once, at the next step: lockouts 0 → 60 s, 1 → 300
    // s, 2 or more → 900 s.
    const auto step = static_cast<size_t>(std::clamp<std::int64_t>(state.lockouts, 0, lockDurations.size() - 1));
    const double duration = lockDurations[step];
    store({failures, plusOne(state.lockouts), uptime, duration});
    return MacPINCheckResult::wrongNowLocked(later(now, duration));
}

} // namespace gorvan
