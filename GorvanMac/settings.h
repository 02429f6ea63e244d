#pragma once

// Build-time settings of the product, each with its default. A CMake cache
// variable of the same name (GORVAN_...) replaces a default for one build;
// the product itself reads no environment variable or configuration file.

#include <string_view>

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

inline constexpr std::string_view hostsPrivateRelay = GORVAN_HOSTS_PRIVATE_RELAY;
inline constexpr std::string_view hostsGoogleSearch = GORVAN_HOSTS_GOOGLE_SEARCH;
inline constexpr std::string_view hostsBing = GORVAN_HOSTS_BING;
inline constexpr std::string_view hostsDuckDuckGo = GORVAN_HOSTS_DUCKDUCKGO;
inline constexpr std::string_view hostsBraveSearch = GORVAN_HOSTS_BRAVE_SEARCH;
inline constexpr std::string_view hostsPixabay = GORVAN_HOSTS_PIXABAY;
inline constexpr std::string_view hostsVideo = GORVAN_HOSTS_VIDEO;

} // namespace gorvan::settings
