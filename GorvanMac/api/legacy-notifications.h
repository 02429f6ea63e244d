#pragma once

// The older notification service of the same maker, which announces one
// message at a time to the Macs that run the app. The two calls are members of
// MacAPIClient; what its small protocol needs lives here. The service has
// its own origin, one script with an "action" query parameter, snake_case
// keys, no credentials and no error envelope.

#include <optional>
#include <string>
#include <string_view>

#include "api/api-models.h"
#include "model/json-read.h"

namespace gorvan::LegacyNotifications {

inline constexpr std::string_view pingPath = "/gorvan/api.php?action=ping";
inline constexpr std::string_view seenPath = "/gorvan/api.php?action=notification_seen";

// What the ping reports: the machine identity, the program's version, the
// computer's name ("Mac" when it has none) and "macOS " with the whole
// operating-system version.
Json pingBody(const std::string& machineHash, const std::optional<std::string>& computerName,
              std::string_view operatingSystemVersion);

// The announcement in a ping answer, whatever the status: absent unless the
// body is an object whose "notification" is an object with text "id", "title"
// and "body"; "url" is kept only when it is text.
std::optional<MacTolvexNotification> readAnnouncement(std::string_view body);

} // namespace gorvan::LegacyNotifications
