#pragma once

// The addresses and hosts that are settings rather than constants: one table
// of defaults, each changeable at build time through the CMake cache variable
// of the same name. Code takes them at construction, so tests point them at
// loopback servers.

#include <string_view>

#ifndef GORVAN_SERVICE_ORIGIN
#define GORVAN_SERVICE_ORIGIN "https://api.gorvan.pl"
#endif

// The family service's web panel for parents: the root page of the service's
// own origin unless a build names another.
#ifndef GORVAN_PARENT_PANEL_ADDRESS
#define GORVAN_PARENT_PANEL_ADDRESS GORVAN_SERVICE_ORIGIN "/"
#endif

namespace gorvan::settings {

// Scheme and host of the service's API, no path, no trailing slash.
inline constexpr std::string_view serviceOrigin = GORVAN_SERVICE_ORIGIN;
inline constexpr std::string_view parentPanelAddress = GORVAN_PARENT_PANEL_ADDRESS;

} // namespace gorvan::settings
