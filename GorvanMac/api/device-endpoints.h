#pragma once

// Helpers of the guard's device calls (the calls themselves are members of
// MacAPIClient).

#include <optional>
#include <string>
#include <string_view>

#include "api/api-models.h"
#include "model/json-read.h"
#include "model/timestamp.h"

namespace gorvan::DeviceEndpoints {

// A token the guard may use for its own calls: not empty and not the relay
// marker. Credentials with the marker are the app's; the guard must never
// hold them, or its calls would be relayed back to itself.
bool isGuardToken(std::string_view token);

// The service's pause from any JSON value: in force only when "active" is the
// boolean true (else the inactive pause); "since" and "until" read by
// parseISODate (absent when missing or unreadable), "by" when it is text.
MacProtectionPause readServerPause(const Json& value);

// An ISO 8601 internet date-time text, with or without a fraction of a
// second, in UTC ("Z") or with an offset ("+01:00"); absent for anything else.
std::optional<Timestamp> parseISODate(std::string_view text);

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"); absent when unreadable.
std::optional<Timestamp> parseHTTPDate(std::string_view text);

// "macOS " and the operating system's version text, cut to its first 32
// user-perceived characters (never inside one).
std::string platformVersion();
std::string platformVersion(std::string_view operatingSystemVersion);

} // namespace gorvan::DeviceEndpoints
