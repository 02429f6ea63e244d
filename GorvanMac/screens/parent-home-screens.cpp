#include "screens/parent-mode-view.h"

#include "brand/step-page.h"

namespace gorvan {

void MacParentModeView::logOut() { }
void MacParentModeView::markAllAlertsRead() { }
void MacParentModeView::submitNewChild() { }

void MacParentModeView::buildHome(GVStepPage*) { }
void MacParentModeView::buildAlerts(GVStepPage*) { }
void MacParentModeView::buildAddChild(GVStepPage*) { }

} // namespace gorvan
