// The guard's hold on the machine's DNS settings: every network service points
// at the guard, with a backup of what it used before; foreign changes are put
// back and, when they repeat or cannot be undone, reported to the parent; a
// pause, a listener that cannot start and the stop path give the services
// their own servers back.

#include "guard/guard-daemon.h"

#include <algorithm>
#include <set>

#include "guard-network/system-dns.h"
#include "guard-network/system-hardening.h"
#include "guard-network/system-tools.h"

namespace gorvan {

namespace {

// A foreign change counts towards a report for this long, and reports are
// this far apart at least (uptime seconds).
constexpr double tamperWindow = 600;
// Passes with a foreign change within the window that make a report.
constexpr std::size_t repeatedTamperPasses = 3;

bool isStopping(MacGuardDaemon& daemon)
{
    std::lock_guard state(daemon.lock);
    return daemon.stopping;
}

bool pointsAtGuard(const std::vector<std::string>& servers)
{
    return std::find(servers.begin(), servers.end(), "127.0.0.1") != servers.end();
}

// The services of `known` whose current servers no longer hold the guard's,
// in ascending order; a service that has gone from the list is not counted.
std::vector<std::string> takenAway(const std::set<std::string>& known, const DNSServerMap& current)
{
    std::vector<std::string> services;
    for (const std::string& service : known) {
        const auto found = current.find(service);
        if (found != current.end() && !pointsAtGuard(found->second))
            services.push_back(service);
    }
    return services;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

void removeGuardPacketFilter(const platform::RootPath& root)
{
    MacSystemHardening::removePacketFilter(root, root.resolve(packetFilterTokenPath),
        root.resolve(packetFilterRulesPath), MacSystemHardening::bootTimeId());
}

} // namespace

void MacGuardDaemon::applySystemDNSState(bool includeIPv6)
{
    if (!isRoot())
        return;
    bool alreadyWithdrawn = false;
    {
        std::lock_guard state(lock);
        alreadyWithdrawn = pausedSystemApplied;
    }

    if (isPauseActive(now(), monotonic())) {
        if (alreadyWithdrawn)
            return;
        std::lock_guard system(systemLock);
        if (isStopping(*this))
            return;
        log("Gorvan guard: ochrona wstrzymana - przywracam DNS sprzed instalacji, zdejmuję pf i wpisy hosts.\n");
        {
            std::lock_guard state(lock);
            pfState.reset();
        }
        removeGuardPacketFilter(root());
        // The pause is in force, so this takes the block out of the hosts file.
        refreshHostsBlock();
        guardDNSServices.clear();
        restoringDNSServices.clear();
        restoreSystemDNS(root());
        if (flushSystemDNSCache)
            flushSystemDNSCache();
        std::lock_guard state(lock);
        pausedSystemApplied = true;
        return;
    }

    {
        std::lock_guard state(lock);
        pausedSystemApplied = false;
    }
    std::lock_guard system(systemLock);
    if (isStopping(*this))
        return;
    takeOverSystemDNS(includeIPv6);
}

void MacGuardDaemon::takeOverSystemDNS(bool includeIPv6)
{
    const std::vector<std::string> services = networkServices(root());
    DNSServerMap current;
    for (const std::string& service : services)
        current[service] = currentDNSServers(root(), service);

    // A file that cannot be read or decoded is rebuilt from what the services
    // use now; one that exists but cannot even be read is never overwritten,
    // since it may well hold the only record of the servers before the guard.
    const DNSBackupFile file = readDNSBackupFile(root());
    DNSServerMap backup;
    if (file.bytes)
        backup = decodeDNSBackup(*file.bytes).value_or(DNSServerMap{});
    std::vector<std::string> added;
    for (const std::string& service : services) {
        if (backup.contains(service))
            continue;
        backup[service] = withoutGuardServers(current[service]);
        added.push_back(service);
    }
    std::set<std::string> unsaved;
    if (!added.empty()) {
        const bool readable = !file.exists || file.bytes;
        if (!readable || !MacSystemHardening::writeRootOnlyFile(encodeDNSBackup(backup), root().resolve(dnsBackupFile))) {
            // Their servers would be lost on the way back: they stay as they
            // are until a pass has saved them.
            unsaved.insert(added.begin(), added.end());
            log("Gorvan guard: nie udało się zapisać kopii DNS (" + joined(added)
                + ") - nie zmieniam ich DNS, ponowię przy następnym przebiegu.\n");
        }
    }

    std::vector<DNSCommand> commands = watchSystemDNS(services, current, includeIPv6, uptime());
    std::erase_if(commands, [&unsaved](const DNSCommand& command) { return unsaved.contains(command[1]); });
    runDNSCommands(root(), commands);
}

std::vector<DNSCommand> MacGuardDaemon::watchSystemDNS(const std::vector<std::string>& services,
    const DNSServerMap& current, bool includeIPv6, double now)
{
    const std::vector<std::string> lost = takenAway(guardDNSServices, current);
    const std::vector<std::string> stillLost = takenAway(restoringDNSServices, current);

    // A service the guard has just set joins only when a later pass sees it
    // pointing at the guard.
    guardDNSServices.clear();
    for (const std::string& service : services)
        if (const auto found = current.find(service); found != current.end() && pointsAtGuard(found->second))
            guardDNSServices.insert(service);
    restoringDNSServices = std::set<std::string>(lost.begin(), lost.end());

    std::erase_if(dnsTamperTimes, [now](double at) { return now - at >= tamperWindow; });
    if (!lost.empty()) {
        dnsTamperTimes.push_back(now);
        log("Gorvan guard: ktoś zmienił DNS poza Gorvan (" + joined(lost) + ") - przywracam.\n");
    }

    const bool worthReporting = !stillLost.empty() || dnsTamperTimes.size() >= repeatedTamperPasses;
    if (worthReporting && (!lastDNSTamperReportAt || now - *lastDNSTamperReportAt >= tamperWindow)) {
        lastDNSTamperReportAt = now;
        const std::string detail = stillLost.empty()
            ? std::string("zmiana DNS powtarza się")
            : "nie udało się przywrócić DNS (" + joined(stillLost) + ")";
        log("Gorvan guard: " + detail + " - zgłaszam rodzicowi.\n");
        if (tamperReport)
            startTask([report = tamperReport, token = creds.deviceToken] { report(token, "dns_disabled"); });
    }

    return takeOverCommands(services, includeIPv6, current);
}

void MacGuardDaemon::applySystemEnforcement(bool includeIPv6)
{
    // The hosts refresh and the packet-filter upkeep take systemLock and look
    // at `stopping` themselves.
    if (isRoot())
        refreshHostsIfRunning();
    applySystemDNSState(includeIPv6);
    if (isRoot() && !isPauseActive(now(), monotonic()))
        maintainPacketFilter();
    std::lock_guard system(systemLock);
    if (!isStopping(*this))
        applyBrowserPolicies();
}

void MacGuardDaemon::withdrawNetworkEnforcement()
{
    // No look at `stopping`: the stop path runs this after setting it, and a
    // guard that skipped it would leave every service pointed at a dead guard.
    if (!isRoot())
        return;
    {
        std::lock_guard state(lock);
        pfState.reset();
    }
    removeGuardPacketFilter(root());
    std::lock_guard system(systemLock);
    guardDNSServices.clear();
    restoringDNSServices.clear();
    restoreSystemDNS(root());
}

bool MacGuardDaemon::systemDNSPointsToGuard()
{
    const auto servers = globalDNSReader ? globalDNSReader() : std::nullopt;
    if (!servers)
        return true;
    return std::all_of(servers->begin(), servers->end(),
        [](const std::string& server) { return server == "127.0.0.1" || server == "::1"; });
}

} // namespace gorvan
