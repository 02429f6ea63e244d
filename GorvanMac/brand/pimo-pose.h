#pragma once

// The mascot's poses. A pose's text form is its case name; parsing is exact
// (case-sensitive), so "Hej" is no pose.

#include <array>
#include <optional>
#include <string_view>

namespace gorvan {

enum class PimoPose { hej, ochrona, zagadka, przytul, zabawa, radosc };

// Every pose in declaration order.
inline constexpr std::array<PimoPose, 6> allPimoPoses = {
    PimoPose::hej, PimoPose::ochrona, PimoPose::zagadka,
    PimoPose::przytul, PimoPose::zabawa, PimoPose::radosc,
};

std::string_view toString(PimoPose pose);
std::optional<PimoPose> pimoPoseFromString(std::string_view text);

} // namespace gorvan
