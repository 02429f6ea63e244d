#pragma once

// The guard's tamper-resistant clock: a wall-clock date taken at an anchor plus
// the time elapsed since then on a monotonic clock that keeps counting while the
// machine sleeps. Moving the system clock while the guard runs does not move it;
// it re-anchors to the system clock only when it has no anchor yet or when the
// monotonic reading went back (the machine restarted), and to the service's
// date whenever a status answer carries one. Kept only in memory: every start
// of the guard anchors it afresh.

#include <optional>

#include "model/timestamp.h"

namespace gorvan {

struct MacTrustedClock {
    std::optional<Timestamp> anchorDate;
    double anchorMono = 0;          // monotonic reading at the anchor, in seconds
    bool confirmedByServer = false; // the anchor came from the service's date

    // The trusted date for the system date `date` and the monotonic reading
    // `mono`; anchors to `date` when there is no anchor or `mono` went back
    // (confirmedByServer is left as it was).
    Timestamp trustedNow(Timestamp date, double mono);

    // Anchors to the service's date, read at the monotonic reading `mono`.
    void anchorToService(Timestamp serviceDate, double mono);

    bool operator==(const MacTrustedClock&) const = default;
};

} // namespace gorvan
