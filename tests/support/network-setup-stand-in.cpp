#include "support/network-setup-stand-in.h"

#include <filesystem>
#include <fstream>

#include "support/stand-in-tools.h"

namespace gorvan::testing {

namespace {

// State lives beside the tool: one file listing the services, and one file
// per service with its servers, one a line. A service set to something else
// than a listed service fails, as the real tool does.
const std::string stateDirectory = "/var/networksetup-stand-in";

const std::string script = R"(state="$(dirname "$0")/../../var/networksetup-stand-in"
case "$1" in
-listallnetworkservices)
    echo "An asterisk (*) denotes that a network service is disabled."
    cat "$state/services" 2>/dev/null
    ;;
-getdnsservers)
    if [ -s "$state/$2.servers" ]; then
        cat "$state/$2.servers"
    else
        echo "There aren't any DNS Servers set on $2."
    fi
    ;;
-setdnsservers)
    service="$2"
    shift 2
    grep -qxF -- "$service" "$state/services" 2>/dev/null || { echo "** Error: $service is not a service." >&2; exit 4; }
    [ -e "$state/$service.refused" ] && exit 1
    if [ "$1" = "Empty" ]; then
        : > "$state/$service.servers"
    else
        printf '%s\n' "$@" > "$state/$service.servers"
    fi
    ;;
*)
    exit 1
    ;;
esac)";

// Each item ends in a newline, so an empty list writes an empty file, which -getdnsservers reports
// as no servers set.
std::string lines(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += item + "\n";
    return text;
}

} // namespace

NetworkSetupStandIn::NetworkSetupStandIn(const TempDir& root)
    : m_root(root)
{
    installStandInTool(root, "/usr/sbin/networksetup", script);
    std::filesystem::create_directories(root.file(stateDirectory));
}

void NetworkSetupStandIn::setServices(const std::vector<std::string>& services) const
{
    m_root.write(stateDirectory + "/services", lines(services));
}

void NetworkSetupStandIn::setServers(const std::string& service, const std::vector<std::string>& servers) const
{
    m_root.write(stateDirectory + "/" + service + ".servers", lines(servers));
}

// A service never set has no file to open, so it gives an empty list.
std::vector<std::string> NetworkSetupStandIn::servers(const std::string& service) const
{
    std::ifstream in(stateFile(service, ".servers"));
    std::vector<std::string> servers;
    for (std::string line; std::getline(in, line);)
        servers.push_back(line);
    return servers;
}

void NetworkSetupStandIn::refuseSetting(const std::string& service) const
{
    m_root.write(stateDirectory + "/" + service + ".refused", "");
}

std::string NetworkSetupStandIn::stateFile(const std::string& service, const std::string& suffix) const
{
    return m_root.file(stateDirectory + "/" + service + suffix);
}

} // namespace gorvan::testing
