#pragma once

// A "/usr/sbin/networksetup" stand-in under a sandbox root that remembers the
// DNS servers of each network service, as the real tool does for the machine:
// it lists the services, answers "-getdnsservers" and keeps what
// "-setdnsservers" sets ("Empty" clears a service). Its calls are recorded
// like every stand-in's (toolCalls).
//
//     NetworkSetupStandIn networksetup(root);
//     networksetup.setServices({"Wi-Fi", "Ethernet"});
//     networksetup.setServers("Wi-Fi", {"192.168.1.1"});
//     ... networksetup.servers("Wi-Fi") == {"127.0.0.1", "::1"}

#include <string>
#include <vector>

#include "support/temp-dir.h"

namespace gorvan::testing {

class NetworkSetupStandIn {
public:
    explicit NetworkSetupStandIn(const TempDir& root);

    // The enabled services, in the tool's order; a name beginning with "*"
    // is listed as a disabled service.
    void setServices(const std::vector<std::string>& services) const;
    void setServers(const std::string& service, const std::vector<std::string>& servers) const;
    std::vector<std::string> servers(const std::string& service) const;
    // From now on "-setdnsservers" fails for the service and changes nothing.
    void refuseSetting(const std::string& service) const;

private:
    std::string stateFile(const std::string& service, const std::string& suffix) const;

    const TempDir& m_root;
};

} // namespace gorvan::testing
