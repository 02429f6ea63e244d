// PENDING: the least of the guard's system changes that lets the guard run.
// The network enforcement replaces these one by one; each keeps the contract
// its callers rely on:
// - every system change runs only as root, holds systemLock for the whole
//   change and does nothing once the guard is stopping;
// - the withdrawal ignores `stopping` (the stop path runs it after setting it).
//
// Until then the guard changes nothing on the system beyond flushing its own
// packet-filter anchor when it withdraws.

#include "guard/guard-daemon.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "filtering/domain-tables.h"
#include "guard-network/system-tools.h"
#include "guard-network/upstream.h"

namespace gorvan {

// ---- Readers of the system's resolvers ----

std::optional<std::vector<std::string>> globalDNSServers(const platform::RootPath&)
{
    return std::nullopt;
}

// ---- System changes ----

namespace {

// The frame every system change keeps: root only, the system lock for the
// whole change, nothing once stopping.
template <class Change>
void asSystemChange(MacGuardDaemon& daemon, Change change)
{
    if (!daemon.isRoot())
        return;
    std::lock_guard system(daemon.systemLock);
    {
        std::lock_guard state(daemon.lock);
        if (daemon.stopping)
            return;
    }
    change();
}

} // namespace

void MacGuardDaemon::applySystemDNSState(bool)
{
    asSystemChange(*this, [] {});
}

void MacGuardDaemon::maintainPacketFilter()
{
    asSystemChange(*this, [] {});
}

void MacGuardDaemon::refreshHostsIfRunning()
{
    asSystemChange(*this, [] {});
}

void MacGuardDaemon::applyPolicyToSystem(const Policy&)
{
    asSystemChange(*this, [] {});
}

void MacGuardDaemon::applySystemEnforcement(bool includeIPv6)
{
    refreshHostsIfRunning();
    applySystemDNSState(includeIPv6);
    maintainPacketFilter();
}

void MacGuardDaemon::withdrawNetworkEnforcement()
{
    if (!isRoot())
        return;
    {
        std::lock_guard guard(lock);
        pfState.reset();
    }
    runProcess(root().resolve("/sbin/pfctl"), {"-a", "com.apple/250.GorvanGuard", "-F", "all"});
    std::lock_guard system(systemLock);
    guardDNSServices.clear();
    restoringDNSServices.clear();
}

bool MacGuardDaemon::systemDNSPointsToGuard()
{
    const auto servers = globalDNSReader ? globalDNSReader() : std::nullopt;
    if (!servers)
        return true;
    for (const std::string& server : *servers)
        if (server != "127.0.0.1" && server != "::1")
            return false;
    return true;
}

} // namespace gorvan
