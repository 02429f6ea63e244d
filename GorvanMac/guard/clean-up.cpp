#include "guard/clean-up.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "guard-network/browser-policies.h"
#include "guard-network/hosts-block.h"
#include "guard-network/packet-filter.h"
#include "guard-network/system-dns.h"
#include "guard-network/system-tools.h"
#include "guard-network/system-hardening.h"
#include "guard/guard-daemon.h"
#include "guard/ipc-transport.h"

namespace gorvan {

namespace {

std::shared_ptr<const MacAPIClient> clientOrShared(std::shared_ptr<const MacAPIClient> api)
{
    if (api)
        return api;
    // The process-wide client lives as long as the process: not ours to delete.
    return std::shared_ptr<const MacAPIClient>(&MacAPIClient::shared(), [](const MacAPIClient*) {});
}

void removeFile(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

void removeGuardFromSystem(const platform::RootPath& root, const std::optional<std::string>& deviceToken,
    std::shared_ptr<const MacAPIClient> api, std::chrono::milliseconds removalWait)
{
    MacSystemHardening::removePacketFilter(root, root.resolve(packetFilterTokenPath),
        root.resolve(packetFilterRulesPath), MacSystemHardening::bootTimeId());

    // Without a readable backup every service goes back to its network's
    // servers ("Empty").
    const auto backup = MacSystemHardening::readFileBytes(root.resolve(dnsBackupFile), MacSystemHardening::maxStateFileBytes);
    runDNSCommands(root, dnsRestoreCommands(networkServices(root), backup));

    // An empty block takes the guard's block out; a file without one, or one
    // that cannot be read, is left as it is.
    MacSystemHardening::updateHostsFile(root.resolve(hostsFilePath), "");

    MacSystemHardening::removeListedFiles(root.resolve(browserPolicyManifestPath));

    if (deviceToken)
        removeDeviceBlocking(*deviceToken, std::move(api), removalWait);

    for (std::string_view file : {MacGuardDaemon::credentialsFile, dnsBackupFile, install::launchdJobPath,
             install::helperToolPath, ipc::guardSocketPath, install::guardLogPath})
        removeFile(root.resolve(file));
    std::error_code ignored;
    std::filesystem::remove_all(root.resolve(MacGuardDaemon::stateDirectory), ignored);

    runProcess(root.resolve("/usr/bin/dscacheutil"), {"-flushcache"});
    runProcess(root.resolve("/usr/bin/killall"), {"-HUP", "mDNSResponder"});
}

void removeDeviceBlocking(const std::string& deviceToken, std::shared_ptr<const MacAPIClient> api,
    std::chrono::milliseconds wait)
{
    struct Outcome {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    try {
        // Detached, so that leaving after the wait never waits for the
        // request: it finishes (or not) on its own, holding what it uses.
        std::thread([outcome, token = deviceToken, client = clientOrShared(std::move(api))] {
            try {
                client->removeDevice(token);
            } catch (...) {
            }
            std::lock_guard guard(outcome->mutex);
            outcome->done = true;
            outcome->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return; // no thread to be had: the service is not told
    }
    std::unique_lock guard(outcome->mutex);
    outcome->ended.wait_for(guard, wait, [&] { return outcome->done; });
}

void uninstallCleanup(const platform::RootPath& root)
{
    uninstallCleanup(root, nullptr);
}

void uninstallCleanup(const platform::RootPath& root, std::shared_ptr<const MacAPIClient> api,
    std::chrono::milliseconds removalWait)
{
    initializeHTTPTransport();
    // Stops a running guard, whose stop path hands back the network settings,
    // and unloads its job so that launchd does not start it again.
    runProcess(root.resolve("/bin/launchctl"), {"bootout", std::string(guardLaunchdJob)});

    std::optional<std::string> token;
    if (const auto credentials = readGuardCredentials(root))
        token = credentials->deviceToken;
    removeGuardFromSystem(root, token, std::move(api), removalWait);
}

void failedProvisioningCleanup(const platform::RootPath& root, bool asRoot)
{
    if (asRoot)
        removeGuardFromSystem(root);
    bootOutGuardAndExit(root);
}

void MacGuardDaemon::unpairCleanup()
{
    // The unpair has set `stopping` and asked the service already.
    removeGuardFromSystem(root());
    bootOutGuardAndExit(root());
}

void MacGuardDaemon::revocationCleanup()
{
    if (!isRoot())
        return;
    bool wasStopping = false;
    {
        std::lock_guard system(systemLock);
        std::lock_guard state(lock);
        wasStopping = stopping;
        stopping = true;
    }
    // A second confirmation, or one racing with an unpair, does nothing.
    if (wasStopping)
        return;
    removeGuardFromSystem(root());
    std::error_code ignored;
    std::filesystem::remove_all(root().resolve(install::appBundlePath), ignored);
    bootOutGuardAndExit(root());
}

} // namespace gorvan
