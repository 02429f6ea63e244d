/*
 * Holds the out-of-line parts of the enforcement records: the closed-mode allow list of a web plan
 * and a hash for activity windows.
 */
#include "model/enforcement.h"

namespace gorvan {

const std::vector<std::string>& WebPlan::allowedDomainsForClosedMode() const
{
    // A function-local static so that a reference can be returned for plans that are not Auto.
    static const std::vector<std::string> empty;
    if (const auto* automatic = std::get_if<Auto>(&value))
        return automatic->allowed;
    return empty;
}

} // namespace gorvan

std::size_t std::hash<gorvan::ActivitySpec>::operator()(const gorvan::ActivitySpec& activity) const noexcept
{
    std::size_t seed = std::hash<std::string>{}(activity.name);
    const auto mix = [&seed](std::uint64_t value) {
        seed ^= std::hash<std::uint64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(static_cast<std::uint64_t>(activity.startHour));
    mix(static_cast<std::uint64_t>(activity.startMinute));
    mix(static_cast<std::uint64_t>(activity.endHour));
    mix(static_cast<std::uint64_t>(activity.endMinute));
    // The presence flag is mixed in before the value, so an absent warning and a warning of 0 feed
    // different sequences into the hash, in line with operator== telling them apart.
    mix(activity.warningMinutes ? 1 : 0);
    if (activity.warningMinutes)
        mix(static_cast<std::uint64_t>(*activity.warningMinutes));
    return seed;
}
