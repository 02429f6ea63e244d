#pragma once

// The child's device calls that the app makes (the calls are members of
// MacAPIClient): requests to the parent, offline missions, the offline-pride
// tally, praise acknowledgements and the location check-in.

#include <string_view>

namespace gorvan::ChildEndpoints {

// Kinds of the child's requests to the parent.
inline constexpr std::string_view moreTimeRequest = "application";
inline constexpr std::string_view helpRequest = "sos_help";

// The location source of a check-in.
inline constexpr std::string_view checkInSource = "checkin";

// The accuracy a check-in reports: never below 5 metres.
double reportedAccuracy(double meters);

} // namespace gorvan::ChildEndpoints
