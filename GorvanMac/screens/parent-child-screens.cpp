#include "screens/parent-mode-view.h"

#include "api/api-models.h"
#include "brand/step-page.h"

namespace gorvan {

void MacParentModeView::requestPairingCode(const MacChild&) { }
void MacParentModeView::finishPairingCode(const MacChild&) { }
void MacParentModeView::setAge(const MacDeviceSummary&, int) { }
void MacParentModeView::confirmRemoteUnpair(const MacDeviceSummary&) { }

void MacParentModeView::buildChild(GVStepPage*, const MacChild&) { }
void MacParentModeView::buildCode(GVStepPage*, const MacChild&) { }
void MacParentModeView::buildDevice(GVStepPage*, const MacDeviceSummary&) { }

} // namespace gorvan
