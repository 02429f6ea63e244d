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
#ifndef GORVAN_HELPLINE_PAGE_ADDRESS
#define GORVAN_HELPLINE_PAGE_ADDRESS "https://116111.pl"
#endif
// Follows the service origin (a build cannot pass a "#" on the compiler's
// command line, so it has no cache variable of its own).
#ifndef GORVAN_PASSWORD_RESET_ADDRESS
#define GORVAN_PASSWORD_RESET_ADDRESS GORVAN_SERVICE_ORIGIN "/#/forgot"
#endif
// Empty unless a build names the service: an empty origin is no address, so
// the app sends nothing there.
#ifndef GORVAN_LEGACY_NOTIFICATION_ORIGIN
#define GORVAN_LEGACY_NOTIFICATION_ORIGIN ""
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

// Host names that the guard writes into its block of the hosts file, each
// list separated by spaces and kept in the order given.
#ifndef GORVAN_HOSTS_PRIVATE_RELAY
// The private-relay service's ingress, HTTP/2 ingress and API hosts.
#define GORVAN_HOSTS_PRIVATE_RELAY "mask.icloud.com mask-h2.icloud.com mask-api.icloud.com"
#endif
#ifndef GORVAN_HOSTS_GOOGLE_SEARCH
// www and bare global domain, www and bare Polish domain, then the image
// search hosts of the global and the Polish domain.
#define GORVAN_HOSTS_GOOGLE_SEARCH "www.google.com google.com www.google.pl google.pl images.google.com images.google.pl"
#endif
#ifndef GORVAN_HOSTS_BING
#define GORVAN_HOSTS_BING "www.bing.com bing.com"
#endif
#ifndef GORVAN_HOSTS_DUCKDUCKGO
#define GORVAN_HOSTS_DUCKDUCKGO "duckduckgo.com www.duckduckgo.com"
#endif
#ifndef GORVAN_HOSTS_BRAVE_SEARCH
#define GORVAN_HOSTS_BRAVE_SEARCH "search.brave.com"
#endif
#ifndef GORVAN_HOSTS_PIXABAY
#define GORVAN_HOSTS_PIXABAY "pixabay.com www.pixabay.com"
#endif
#ifndef GORVAN_HOSTS_VIDEO
// The video site's www and mobile hosts, its internal player API host and
// its public data API host.
#define GORVAN_HOSTS_VIDEO "www.youtube.com m.youtube.com youtubei.googleapis.com youtube.googleapis.com"
#endif

namespace gorvan::settings {

// The family service's API: scheme and host, no path, no trailing slash.
inline constexpr std::string_view serviceOrigin = GORVAN_SERVICE_ORIGIN;
// The service's web panel where the parent manages the family account: the
// root page of the service's own origin unless a build names another.
inline constexpr std::string_view parentPanelAddress = GORVAN_PARENT_PANEL_ADDRESS;
// The home page of the national children's helpline (116 111), which the
// child's help screen opens.
inline constexpr std::string_view helplinePageAddress = GORVAN_HELPLINE_PAGE_ADDRESS;
// The service's web page where a parent who forgot the password asks for a
// new one: the "forgot" page of the web app on the service's own origin
// unless a build names another.
inline constexpr std::string_view passwordResetAddress = GORVAN_PASSWORD_RESET_ADDRESS;
// The older notification service of the same maker: scheme and host, no
// trailing slash; empty (nothing is sent) until a build names it.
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

// The host names of the guard's block in the hosts file, in their order.
inline constexpr std::string_view hostsPrivateRelay = GORVAN_HOSTS_PRIVATE_RELAY;
inline constexpr std::string_view hostsGoogleSearch = GORVAN_HOSTS_GOOGLE_SEARCH;
inline constexpr std::string_view hostsBing = GORVAN_HOSTS_BING;
inline constexpr std::string_view hostsDuckDuckGo = GORVAN_HOSTS_DUCKDUCKGO;
inline constexpr std::string_view hostsBraveSearch = GORVAN_HOSTS_BRAVE_SEARCH;
inline constexpr std::string_view hostsPixabay = GORVAN_HOSTS_PIXABAY;
inline constexpr std::string_view hostsVideo = GORVAN_HOSTS_VIDEO;

} // namespace gorvan::settings
