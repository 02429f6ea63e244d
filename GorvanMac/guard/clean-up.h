#pragma once

// Taking the guard and every change it made off the machine. Four ways lead
// here: the clean-up role run by the removal script, an unpair accepted with
// the parent PIN, a revocation the service confirmed, and provisioning that
// failed. All run removeGuardFromSystem; the guard's own member clean-ups
// (MacGuardDaemon::unpairCleanup, revocationCleanup) are defined in
// guard/clean-up.cpp too.
//
// Every step ignores its own failure and the sequence always goes on to the
// end. Paths are the original platform's, resolved under the root prefix.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/api-client.h"
#include "guard/install-scripts.h"
#include "platform/root-path.h"

namespace gorvan {

inline constexpr std::string_view guardLaunchdJob = "system/pl.velocode.gorvan.guard";

// The longest the clean-up role waits for the service to forget the device.
inline constexpr std::chrono::milliseconds deviceRemovalWait{8000};

// The clean-up sequence: packet filter, every network service's DNS from the
// backup, the hosts block, the browser policies, (with a device token: the
// service asked to forget the device, at most `removalWait`), the guard's
// files and state directory, and the system's DNS caches.
void removeGuardFromSystem(const platform::RootPath& root, const std::optional<std::string>& deviceToken = std::nullopt,
    std::shared_ptr<const MacAPIClient> api = nullptr, std::chrono::milliseconds removalWait = deviceRemovalWait);

// Asks the service to forget the device and waits for its answer at most
// `wait`. The request runs on a detached worker that keeps what it needs, so
// a service that never answers costs the caller no more than the wait.
// Null `api`: the process's shared client.
void removeDeviceBlocking(const std::string& deviceToken, std::shared_ptr<const MacAPIClient> api = nullptr,
    std::chrono::milliseconds wait = deviceRemovalWait);

// The clean-up role ("--uninstall-cleanup", as root): unloads the running
// guard's job, then the clean-up sequence with the device's token when
// "credentials.json" holds one. Returns normally.
void uninstallCleanup(const platform::RootPath& root);
void uninstallCleanup(const platform::RootPath& root, std::shared_ptr<const MacAPIClient> api,
    std::chrono::milliseconds removalWait = deviceRemovalWait);

// Provisioning failed or never came: the clean-up sequence (as root only),
// then the guard's job unloaded and the process ended with status 0.
[[noreturn]] void failedProvisioningCleanup(const platform::RootPath& root, bool asRoot);

} // namespace gorvan
