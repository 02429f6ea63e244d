#include "screens/child-mode-view.h"

#include "brand/step-page.h"

namespace gorvan {

void MacChildModeView::buildPride(GVStepPage*) { }

void MacChildModeView::buildHelp(GVStepPage*) { }

void MacChildModeView::buildParentMenu(GVStepPage*) { }

} // namespace gorvan
