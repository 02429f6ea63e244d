#pragma once

// systemd-logind as the source of the activity readings: the sessions on a
// seat stand for the console's users, a session's idle hint (kept by the
// desktop, or by logind from the terminal's last input) for the input idle
// time, and an "idle" inhibitor in block mode for an application keeping the
// display awake.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/activity-probe.h"

namespace gorvan::platform::logind {

// The properties of one logind session that the readings use; absent where
// the session did not give them in the expected type.
struct Session {
    std::string seat; // empty: on no seat (remote or background)
    std::optional<std::string> sessionClass;
    std::optional<bool> active;
    std::optional<bool> lockedHint;
    std::optional<bool> idleHint;
    std::optional<std::uint64_t> idleSinceHintMonotonic; // microseconds of CLOCK_MONOTONIC

    bool operator==(const Session&) const = default;
};

// The shortest idle time among the seat sessions whose idle state is known:
// 0 for a session that is not idle, else the time since it became idle.
std::optional<double> idleSeconds(const std::vector<Session>& sessions, double monotonicNow);

// The user sessions on a seat (not the login greeter nor a lock-screen
// session), in logind's order.
std::vector<ConsoleSession> consoleSessions(const std::vector<Session>& sessions);

// Whether logind's "BlockInhibited" list (names joined by ':') holds "idle".
bool idleBlocked(std::string_view blockInhibited);

// Readings from the logind on the bus at `busAddress` (empty: the system bus).
std::unique_ptr<ActivityInputs> activityInputsAt(std::string busAddress);

} // namespace gorvan::platform::logind
