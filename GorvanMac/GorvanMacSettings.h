#pragma once

// The addresses and host names the system's behaviour depends on but that are
// not ours to fix in code, in one place. Each default can be replaced at build
// time through the CMake cache variable of the same name; the objects that use
// them take them at construction, so tests point them at loopback servers.

#include <string_view>

#ifndef GORVAN_SERVICE_ORIGIN
#define GORVAN_SERVICE_ORIGIN "https://api.gorvan.pl"
#endif
#ifndef GORVAN_PARENT_PANEL_ADDRESS
#define GORVAN_PARENT_PANEL_ADDRESS GORVAN_SERVICE_ORIGIN "/"
#endif
#ifndef GORVAN_LEGACY_NOTIFICATION_ORIGIN
#define GORVAN_LEGACY_NOTIFICATION_ORIGIN "https://velocode.pl"
#endif
#ifndef GORVAN_DOH_CANARY_DOMAIN
#define GORVAN_DOH_CANARY_DOMAIN "use-application-dns.net"
#endif
#ifndef GORVAN_CAPTIVE_PORTAL_HOST
#define GORVAN_CAPTIVE_PORTAL_HOST "captive.apple.com"
#endif
#ifndef GORVAN_ROUTER_LOCAL_DOMAIN
#define GORVAN_ROUTER_LOCAL_DOMAIN "fritz.box"
#endif

namespace gorvan::settings {

// The family service's API: scheme and host, no path, no trailing slash.
inline constexpr std::string_view serviceOrigin = GORVAN_SERVICE_ORIGIN;
// The service's web panel where the parent manages the family account: the
// root page of the service's own origin unless a build names another.
inline constexpr std::string_view parentPanelAddress = GORVAN_PARENT_PANEL_ADDRESS;
// The older notification service of the same maker: scheme and host, no
// trailing slash.
inline constexpr std::string_view legacyNotificationOrigin = GORVAN_LEGACY_NOTIFICATION_ORIGIN;

// The name browsers look up to learn whether they must switch their own
// DNS-over-HTTPS off: answered NXDOMAIN, it tells them to.
inline constexpr std::string_view dohCanaryDomain = GORVAN_DOH_CANARY_DOMAIN;
// The host the operating system queries to detect a captive portal; when
// nothing else answers it, the network's own resolvers are asked, so that a
// hotel or café sign-in page can still be found.
inline constexpr std::string_view captivePortalHost = GORVAN_CAPTIVE_PORTAL_HOST;
// The local domain of a widespread brand of home routers: names under it
// belong to the home network and go to its own resolvers.
inline constexpr std::string_view routerLocalDomain = GORVAN_ROUTER_LOCAL_DOMAIN;

} // namespace gorvan::settings
