// PENDING: the least of the guard's clean-ups and credential
// provisioning that lets the guard run; each is being built on its own and
// replaces its part here.

#include "guard/guard-daemon.h"

#include "guard-network/system-tools.h"
#include "guard/daemon-start.h"

namespace gorvan {

void MacGuardDaemon::waitForProvisioning(const Settings&)
{
    // Comes back through launchd once the credentials have been written.
    std::this_thread::sleep_for(std::chrono::seconds(300));
    endGuardProcess(0);
}

} // namespace gorvan
