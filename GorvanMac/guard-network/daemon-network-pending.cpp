// PENDING: the least of the guard's system changes that lets the guard run.
// The network enforcement replaces these one by one; each keeps the contract
// its callers rely on:
// - every system change runs only as root, holds systemLock for the whole
//   change and does nothing once the guard is stopping (refreshHostsBlock and
//   applyBrowserPolicies leave that to their callers).
//
// Until then, of the guard's system changes only the system DNS is made, and
// the packet filter is only flushed when the guard withdraws.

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

void MacGuardDaemon::maintainPacketFilter()
{
    asSystemChange(*this, [] {});
}

void MacGuardDaemon::refreshHostsIfRunning()
{
    asSystemChange(*this, [this] { refreshHostsBlock(); });
}

void MacGuardDaemon::refreshHostsBlock()
{
}

void MacGuardDaemon::applyBrowserPolicies()
{
}

void MacGuardDaemon::applyPolicyToSystem(const Policy&)
{
    asSystemChange(*this, [] {});
}

void MacSystemHardening::removePacketFilter(const platform::RootPath& root, const std::string&, const std::string&,
    const std::optional<std::string>&)
{
    runProcess(root.resolve("/sbin/pfctl"), {"-a", "com.apple/250.GorvanGuard", "-F", "all"});
}

} // namespace gorvan
