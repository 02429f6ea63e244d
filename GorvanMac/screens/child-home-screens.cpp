/*
 * Both the home and the ready page are built empty: the given page receives nothing.
 */
#include "screens/child-mode-view.h"

#include "brand/step-page.h"

namespace gorvan {

void MacChildModeView::buildHome(GVStepPage*) { }

void MacChildModeView::buildReady(GVStepPage*) { }

} // namespace gorvan
