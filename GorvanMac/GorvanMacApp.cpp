// Process entry: one executable plays the desktop app, the guard
// ("--daemon") and the clean-up ("--uninstall-cleanup"), chosen from the
// command line. The guard runs as root without a display, so the GUI
// application exists only in the app role.

#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "app-state/app-store.h"
#include "app-state/production-links.h"
#include "app-state/windows/overlay-windows.h"
#include "guard/daemon-start.h"
#include "screens/app-appearance.h"
#include "screens/app-instance.h"
#include "screens/app-scenes.h"
#include "screens/pause-shield-overlay-view.h"
#include "screens/praise-popup-modal-view.h"
#include "screens/quit-signals.h"

namespace gorvan {

// The desktop app: the one store for the life of the process, the host of
// the store's overlay windows (the shield and the praise pop-up over that
// store), and the scenes: the main window and the menu-bar extra.
class GorvanMacGUIApp {
public:
    GorvanMacGUIApp()
        : windows(std::make_shared<QtWindowHost>([this](QtWindowHost::Overlay overlay) -> QWidget* {
            // The store makes its windows only after it exists.
            if (overlay == QtWindowHost::Overlay::shield)
                return new MacPauseShieldOverlayView(*store);
            return new MacPraisePopupModalView(*store);
        }))
        , store(std::make_unique<MacAppStore>(makeSystemDependencies(windows)))
        , scenes(*store, MacAppScenes::Options{})
    {
        scenes.showMainWindow();
    }

    // Runs the app until it quits; gives the process's exit status.
    static int main(int argc, char** argv);

    // In this order: the scenes go first and the windows' host last.
    std::shared_ptr<QtWindowHost> windows;
    std::unique_ptr<MacAppStore> store;
    MacAppScenes scenes;
};

int GorvanMacGUIApp::main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The app lives on in the menu bar when its main window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    applyBrandAppearance(app);

    MacAppInstance instance;
    if (instance.handOverToRunningApp())
        return 0;
    instance.listen();
    // Logging out ends the app the way its own quit does.
    MacQuitSignals quitSignals;
    QObject::connect(&quitSignals, &MacQuitSignals::received, &app, &QCoreApplication::quit);

    GorvanMacGUIApp gui;
    QObject::connect(&instance, &MacAppInstance::activationRequested, &app, [&gui] { gui.scenes.showMainWindow(); });
    return QApplication::exec();
}

} // namespace gorvan

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    gorvan::ProcessRoles roles;
    roles.app = [argc, argv] { return gorvan::GorvanMacGUIApp::main(argc, argv); };
    return gorvan::runProcessRole(arguments, std::move(roles));
}
