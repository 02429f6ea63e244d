#pragma once

// Whether a user is actively at the machine: recent input (or a display kept
// awake by an application) on a console session that is in front and not
// locked. A screen that is locked does not count, however much the mouse moves.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/activity-probe.h"

namespace gorvan {

inline constexpr double recentInputSeconds = 300;

bool isUserActive(std::optional<double> hidIdleSeconds, bool displaySleepBlocked,
                  const std::vector<platform::ConsoleSession>& consoleSessions);

// The guard's activity probe over the given readings.
std::function<bool()> activityProbe(std::shared_ptr<platform::ActivityInputs> inputs);

} // namespace gorvan
