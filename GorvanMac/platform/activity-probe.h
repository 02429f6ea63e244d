#pragma once

// The machine's readings from which the guard judges whether someone is using
// it: how long input has been idle, whether something keeps the display awake,
// and the user sessions on the console. Each reading reports what it cannot
// read as its "nothing" value (absent, false, empty), which the guard takes
// as "not active".

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gorvan::platform {

// One user session of the console, as far as it is known.
struct ConsoleSession {
    std::optional<bool> onConsole;    // in front on its seat; absent when unknown
    std::optional<bool> screenLocked; // absent when the session does not say

    bool operator==(const ConsoleSession&) const = default;
};

class ActivityInputs {
public:
    virtual ~ActivityInputs() = default;

    // Seconds since the last keyboard or pointer input on the console.
    virtual std::optional<double> hidIdleSeconds() = 0;
    // Whether an application (a video player, a presentation) keeps the
    // display from sleeping for idleness.
    virtual bool displaySleepBlocked() = 0;
    // The console's user sessions, in the system's order.
    virtual std::vector<ConsoleSession> consoleSessions() = 0;
};

// The machine's own readings: systemd-logind on the system bus.
std::unique_ptr<ActivityInputs> systemActivityInputs();

} // namespace gorvan::platform
