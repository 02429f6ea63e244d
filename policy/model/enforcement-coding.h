#pragma once

// JSON forms of the enforcement records, read and written with PolicyCoding.
// The readers fill in nothing: every required key must be present.

#include <string_view>

#include "model/enforcement.h"
#include "model/policy-coding.h"

namespace gorvan {

// A web plan object must carry exactly one of "none", "specific", "auto".
inline constexpr std::string_view webPlanKeyCountErrorText = "Invalid number of keys found, expected one.";

GORVAN_DECLARE_CODING(ActivitySpec)
GORVAN_DECLARE_CODING(WebPlan)
GORVAN_DECLARE_CODING(EnforcementIssue)
GORVAN_DECLARE_CODING(Trigger)
GORVAN_DECLARE_CODING(EnforcementState)

} // namespace gorvan
