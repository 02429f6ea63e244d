#pragma once

// One offline-mission start per cooldown (30 minutes in the app). The moment
// of the last start is kept in the user's defaults, so quitting or restarting
// the app does not shorten the wait. Called from the app's main thread only:
// a start recorded between another caller's check and store is not guarded.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "model/timestamp.h"
#include "platform/user-defaults.h"

namespace gorvan {

class MacMissionCooldown {
public:
    static constexpr std::string_view standardDefaultsKey = "pl.velocode.gorvan.mac.missionCooldown";
    static constexpr double standardDuration = 1800;

    // The defaults are borrowed and must outlive this object. The stored item
    // is the seconds since 1970 (with fractions) of the last start; a missing
    // item, 0 or a negative number means no start is recorded.
    MacMissionCooldown(platform::UserDefaults& defaults, std::string defaultsKey = std::string(standardDefaultsKey),
                       double duration = standardDuration, std::function<Timestamp()> now = {});

    // Whole seconds until the next start may happen (rounded up); 0 when it
    // may happen now. A start recorded in the future (the clock was set back)
    // gives the whole cooldown until the clock passes it.
    std::int64_t remainingSeconds() const;

    // Records a start and gives true when one may happen now; false, storing
    // nothing, otherwise.
    bool tryStart();

    const std::string defaultsKey;
    const double duration;
    const std::function<Timestamp()> now;

private:
    double secondsNow() const;

    platform::UserDefaults& m_defaults;
};

} // namespace gorvan
