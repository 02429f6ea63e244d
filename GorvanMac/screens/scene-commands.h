#pragma once

// What the app's scenes do beyond the store: bring the main window back,
// quit, and open the parent panel in the browser. The app gives the real
// ones; tests and the preview tool give their own.

#include <functional>

namespace gorvan {

struct MacSceneCommands {
    // Shows the main window, making it anew when it was closed, and brings
    // it to the front.
    std::function<void()> showMainWindow;
    std::function<void()> quit;
    std::function<void()> openParentPanel;
};

} // namespace gorvan
