// The guard's other changes of the system: its block in the hosts file, its
// packet-filter anchor and the browsers' managed policies, each applied from
// the policy and rule set in force, under the system lock, and never once the
// guard is stopping.

#include "guard/guard-daemon.h"

#include "guard-network/browser-policies.h"
#include "guard-network/hosts-block.h"
#include "guard-network/packet-filter.h"

namespace gorvan {

using MacSystemHardening::PacketFilterResult;

void MacGuardDaemon::refreshHostsBlock()
{
    const DecisionSnapshot snapshot = decisionSnapshot();
    // While a pause is in force the block goes: the child's machine then
    // resolves as it did before the guard.
    const std::string block = isPauseActive(now(), monotonic())
        ? std::string()
        : composeHostsBlock(snapshot.policy ? &snapshot.policy->policy() : nullptr,
                            snapshot.rules ? &snapshot.rules->rules() : nullptr);
    MacSystemHardening::updateHostsFile(root().resolve(hostsFilePath), block);
}

void MacGuardDaemon::refreshHostsIfRunning()
{
    if (!isRoot())
        return;
    std::lock_guard system(systemLock);
    {
        std::lock_guard state(lock);
        if (stopping)
            return;
    }
    refreshHostsBlock();
}

void MacGuardDaemon::maintainPacketFilter()
{
    if (!isRoot())
        return;
    std::lock_guard system(systemLock);
    std::optional<PacketFilterResult> previous;
    {
        std::lock_guard state(lock);
        if (stopping)
            return;
        previous = pfState;
    }
    // A pause withdrew the anchor; it comes back with the first pass after.
    if (isPauseActive(now(), monotonic()))
        return;
    const auto outcome = packetFilterPass(root(), previous, [this](std::string_view line) { log(line); });
    if (outcome) {
        std::lock_guard state(lock);
        pfState = outcome;
    }
}

void MacGuardDaemon::applyBrowserPolicies()
{
    if (!isRoot())
        return;
    const DecisionSnapshot snapshot = decisionSnapshot();
    // Before the first policy arrives, bypass blocking is on.
    const bool blockBypass = snapshot.policy ? snapshot.policy->policy().protection.blockBypass : true;
    gorvan::applyBrowserPolicies(root().resolve(managedPreferencesFolder), root().resolve(browserPolicyManifestPath),
                                 blockBypass);
}

void MacGuardDaemon::applyPolicyToSystem(const Policy& policy)
{
    if (!isRoot())
        return;
    const auto isStopping = [this] {
        std::lock_guard state(lock);
        return stopping;
    };
    {
        std::lock_guard system(systemLock);
        if (!isStopping())
            refreshHostsBlock();
    }
    std::lock_guard system(systemLock);
    if (!isStopping())
        gorvan::applyBrowserPolicies(root().resolve(managedPreferencesFolder),
                                     root().resolve(browserPolicyManifestPath), policy.protection.blockBypass);
}

} // namespace gorvan
