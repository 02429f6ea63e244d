#include "screens/child-mode-view.h"

#include "brand/step-page.h"

namespace gorvan {

void MacChildModeView::buildPause(GVStepPage*) { }

void MacChildModeView::buildUnpair(GVStepPage*) { }

void MacChildModeView::buildUninstall(GVStepPage*) { }

} // namespace gorvan
