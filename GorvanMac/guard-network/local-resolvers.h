#pragma once

// The network's own resolvers: the servers that the connected networks (Wi-Fi,
// Ethernet) hand out, which alone know the names of the local network. Read
// anew at every call, so a change of network takes effect at once.

#include <string>
#include <string_view>
#include <vector>

#include "guard-network/upstream.h"
#include "platform/root-path.h"

namespace gorvan {

// systemd-resolved's list of the networks' servers; where it does not run,
// the resolver configuration itself.
inline constexpr std::string_view resolvedUpstreamFile = "/run/systemd/resolve/resolv.conf";
inline constexpr std::string_view resolverConfigFile = "/etc/resolv.conf";

// Interfaces of tunnels and VPNs: their resolvers belong to the far end, and
// the guard never hands a local name to them.
inline constexpr std::string_view tunnelInterfacePrefixes[] = {"utun", "ipsec", "ppp", "tun", "tap"};

// The "nameserver" addresses of the first of the two files that exists under
// the root, in file order, each once; loopback servers (the guard itself, a
// local stub) are left out, and so is a server whose zone ("fe80::1%tun0")
// names a tunnel interface. Empty when neither file can be read.
std::vector<std::string> systemResolvers(const platform::RootPath& root);

// The guard's localResolverReader.
LocalResolverReader systemResolverReader(platform::RootPath root);

} // namespace gorvan
