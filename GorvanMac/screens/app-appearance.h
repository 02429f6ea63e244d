#pragma once

// The app's one look whatever the desktop's theme: the Fusion style with a
// fixed light palette tinted teal, as every window of the app forces the
// light scheme.

class QApplication;

namespace gorvan {

void applyBrandAppearance(QApplication& app);

} // namespace gorvan
