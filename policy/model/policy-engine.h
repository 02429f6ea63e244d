#pragma once

// Everything the library derives from a policy with the clock in hand:
// whether a weekly schedule is in force, the daily activity windows, the
// enforcement plan for one moment, and the check of a policy against what a
// client can enforce. Pure functions; any thread may call them at once.

#include <set>
#include <string>
#include <vector>

#include "model/calendar.h"
#include "model/enforcement.h"
#include "model/policy.h"
#include "model/timestamp.h"

namespace gorvan::PolicyEngine {

// Whether `schedule` is in force at `at`, read as a wall-clock time in
// `calendar`. The minute of `end` is already outside; an overnight schedule's
// hours after midnight belong to the day it began.
bool isActive(const Policy::Schedule& schedule, Timestamp at, const Calendar& calendar);

// The four fixed six-hour windows "hb0" ... "hb3", then one or two windows per
// usable enabled schedule, sorted by name.
std::vector<ActivitySpec> activities(const Policy& policy);

// What is to be enforced at `now`. `localGroupIds` are the groups for which
// the device holds a local selection; a blocked group without one becomes a
// "group_missing_selection" issue instead of a blocked id.
EnforcementPlan plan(const Policy& policy, Timestamp now, const Calendar& calendar,
    const std::set<std::string>& localGroupIds);

// Every limit, day list, time pair and target that a client cannot enforce,
// each as a "validation_failed" issue whose detail is a document path, ":"
// and a reason word. Empty for a valid policy.
std::vector<EnforcementIssue> validate(const Policy& policy);

} // namespace gorvan::PolicyEngine
