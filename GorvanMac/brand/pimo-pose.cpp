/*
 * Maps each pose to its case name and back; parsing walks allPimoPoses and compares against
 * toString, so the two directions always agree.
 */
#include "brand/pimo-pose.h"

namespace gorvan {

std::string_view toString(PimoPose pose)
{
    switch (pose) {
    case PimoPose::hej: return "hej";
    case PimoPose::ochrona: return "ochrona";
    case PimoPose::zagadka: return "zagadka";
    case PimoPose::przytul: return "przytul";
    case PimoPose::zabawa: return "zabawa";
    case PimoPose::radosc: return "radosc";
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

std::optional<PimoPose> pimoPoseFromString(std::string_view text)
{
    for (PimoPose pose : allPimoPoses) {
        if (toString(pose) == text)
            return pose;
    }
    return std::nullopt;
}

} // namespace gorvan
