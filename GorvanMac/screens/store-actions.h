#pragma once

// The store actions that the screens start. A button starts one new task on
// the GUI thread that runs the action, and returns at once: the outcome comes
// back through the store's published fields.

#include <string>

namespace gorvan {

class MacAppStore;

namespace StoreActions {

void restoreParentSession(MacAppStore& store);
void reloadParentData(MacAppStore& store);
void acknowledgePraise(MacAppStore& store);
void requestMoreTime(MacAppStore& store);
void sendSOS(MacAppStore& store);
void logOfflineMinutes(MacAppStore& store, const std::string& activityKind);
void enableProtection(MacAppStore& store);
void uninstallFromThisMac(MacAppStore& store);

// The talk-to-parent button's title for the store's state of the call for help.
std::string sosButtonTitle(const MacAppStore& store);

} // namespace StoreActions

} // namespace gorvan
