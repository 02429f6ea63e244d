#pragma once

// The Polish lines that the child and parent screens build from the store's
// state: screen time left, the end of a pause, and what still holds after a
// lock ends.

#include <cstdint>
#include <optional>
#include <string>

#include "model/calendar.h"
#include "model/policy.h"
#include "model/timestamp.h"

namespace gorvan {

// No text when no limit applies and it is not used up.
std::optional<std::string> screenTimeText(std::optional<std::int64_t> minutesLeft, bool limitReached);

// "do 18:30" on the same day of `calendar` as `now`, "do 3.06, 18:30" on
// another, or the words for a pause without end. Callers put their own words
// in front.
std::string pauseUntilText(std::optional<Timestamp> until, Timestamp now, const Calendar& calendar);

// Sentences joined by one space: the lock's end, then the break in force (or
// that planned breaks still hold), closed mode and the filter.
std::string lockEndedMessage(const Policy& policy, Timestamp now, const Calendar& calendar);

} // namespace gorvan
