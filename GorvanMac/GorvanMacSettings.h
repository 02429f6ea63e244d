#pragma once

// The addresses the system contacts, in one place. Each default can be
// replaced at build time through the CMake cache variable of the same name;
// the objects that use them take them at construction, so tests point them
// at loopback servers.

#include <string_view>

#ifndef GORVAN_SERVICE_ORIGIN
#define GORVAN_SERVICE_ORIGIN "https://api.gorvan.pl"
#endif

#ifndef GORVAN_LEGACY_NOTIFICATION_ORIGIN
#define GORVAN_LEGACY_NOTIFICATION_ORIGIN "https://velocode.pl"
#endif

namespace gorvan {

// The family service's API: scheme and host, no path, no trailing slash.
inline constexpr std::string_view defaultServiceOrigin = GORVAN_SERVICE_ORIGIN;

// The older notification service of the same maker: scheme and host, no
// trailing slash.
inline constexpr std::string_view defaultLegacyNotificationOrigin = GORVAN_LEGACY_NOTIFICATION_ORIGIN;

} // namespace gorvan
