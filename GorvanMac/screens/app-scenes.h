#pragma once

// The desktop app's scenes over its one store: the main window, and the
// menu-bar extra (a tray icon whose panel drops down under it). There is no
// Dock here: the panel and a second start of the app are the ways back to a
// closed main window, and both show it again, made anew when it was closed.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include "brand/parent-panel.h"
#include "screens/main-window.h"
#include "screens/scene-commands.h"

class QSystemTrayIcon;
class QWidget;

namespace gorvan {

class MacAppStore;
class MacMenuBarPanel;

class MacAppScenes : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString parentPanelAddress = defaultParentPanelAddress();
        UrlOpener openUrl = desktopUrlOpener();
        // Ends the app; the event loop's quit unless replaced.
        std::function<void()> quit;
        // Whether to put the icon in the system tray (tests leave it out).
        bool trayIcon = true;
    };

    MacAppScenes(MacAppStore& store, Options options, QObject* parent = nullptr);
    ~MacAppScenes() override;

    // The symbol of the menu-bar icon for the store's state.
    static QString menuBarSymbol(const MacAppStore& store);
    // The icon drawn for a symbol: a teal disc with the white symbol, legible
    // on light and dark panels alike.
    static QIcon menuBarIcon(const QString& symbol);

    // Shows the main window, making it anew when it was closed, and brings it
    // to the front.
    void showMainWindow();
    // The main window, absent while closed.
    MacMainWindow* mainWindow() const { return m_mainWindow; }

    // The drop-down panel and the window that holds it.
    MacMenuBarPanel* panel() const { return m_panel; }
    QWidget* panelWindow() const { return m_panelWindow; }
    // Drops the panel down under the tray icon (or at the pointer), or
    // closes it when it is open.
    void togglePanel();
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    MacSceneCommands commands();

private:
    void followStore();
    void placePanel();

    MacAppStore& m_store;
    Options m_options;
    QPointer<MacMainWindow> m_mainWindow;
    QWidget* m_panelWindow;
    MacMenuBarPanel* m_panel;
    QSystemTrayIcon* m_tray = nullptr;
    QString m_traySymbol;
};

} // namespace gorvan
