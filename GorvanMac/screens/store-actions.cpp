#include "screens/store-actions.h"

#include "app-state/app-store.h"

namespace gorvan::StoreActions {

// The tasks start at once and end on their own; the store checks after each
// of its waits that it still exists.

void restoreParentSession(MacAppStore& store)
{
    (void)store.restoreParentSession();
}

void reloadParentData(MacAppStore& store)
{
    (void)store.reloadParentData();
}

void acknowledgePraise(MacAppStore& store)
{
    (void)store.acknowledgePraise();
}

void requestMoreTime(MacAppStore& store)
{
    (void)store.requestMoreTime();
}

void sendSOS(MacAppStore& store)
{
    (void)store.sendSOS();
}

void logOfflineMinutes(MacAppStore& store, const std::string& activityKind)
{
    (void)store.logOfflineMinutes(activityKind);
}

void enableProtection(MacAppStore& store)
{
    (void)store.enableProtection();
}

void uninstallFromThisMac(MacAppStore& store)
{
    (void)store.uninstallFromThisMac();
}

std::string sosButtonTitle(const MacAppStore& store)
{
    return store.sosButtonTitle();
}

} // namespace gorvan::StoreActions
