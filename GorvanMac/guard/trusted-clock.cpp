#include "guard/trusted-clock.h"

#include <algorithm>
#include <chrono>

namespace gorvan {

namespace {

// Elapsed monotonic seconds as a duration of the date type. The bound keeps the
// sum with any readable date inside the type's range.
Timestamp::duration elapsed(double seconds)
{
    constexpr double longest = 100.0 * 365 * 24 * 3600;
    return std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(std::min(seconds, longest)));
}

} // namespace

Timestamp MacTrustedClock::trustedNow(Timestamp date, double mono)
{
    // Written so that a reading that is not a number also re-anchors.
    if (anchorDate && mono >= anchorMono)
        return *anchorDate + elapsed(mono - anchorMono);
    anchorDate = date;
    anchorMono = mono;
    return date;
}

void MacTrustedClock::anchorToService(Timestamp serviceDate, double mono)
{
    anchorDate = serviceDate;
    anchorMono = mono;
    confirmedByServer = true;
}

} // namespace gorvan
