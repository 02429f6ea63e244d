#pragma once

// PENDING (screen time and the trusted clock are being built on their own):
// the smallest form of the two records the guard holds, so that the guard
// runs until the real ones replace this file. Delete it then and include the
// real header from guard/guard-daemon.h instead.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "api/api-models.h"
#include "model/calendar.h"
#include "model/timestamp.h"

namespace gorvan {

// The day's screen-time counter.
struct MacScreenTime {
    std::string day;
    double seconds = 0;
    std::int64_t serverMinutes = 0;
    MacScreenLimits limits;
    std::optional<double> lastUptime;

    bool operator==(const MacScreenTime&) const = default;
};

// The tamper-resistant clock: an anchor date plus the time elapsed since the
// anchor on the clock that counts through sleep.
struct MacTrustedClock {
    std::optional<Timestamp> anchorDate;
    double anchorMono = 0;
    bool confirmedByServer = false;

    // The trusted date; re-anchors to `date` when unanchored or when the
    // monotonic reading went back (a restart).
    Timestamp trustedNow(Timestamp date, double mono)
    {
        if (anchorDate && mono >= anchorMono)
            return *anchorDate + std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(mono - anchorMono));
        anchorDate = date;
        anchorMono = mono;
        return date;
    }

    bool operator==(const MacTrustedClock&) const = default;
};

// The screen-time day of a date: year-month-day in "Europe/Warsaw".
inline std::string dayKey(Timestamp date)
{
    static const std::optional<Calendar> warsaw = Calendar::named("Europe/Warsaw");
    const auto parts = warsaw ? warsaw->components(date) : std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts ? parts->year : 0, parts ? parts->month : 0,
        parts ? parts->day : 0);
    return text;
}

} // namespace gorvan
