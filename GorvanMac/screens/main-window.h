#pragma once

// The main window "YoPimo": the root view over the store, at least 780 x 560
// points, with the screens' back item in its toolbar and the "Ochrona"
// command menu. When its content first shows it restores a stored parent
// session, once per window. Closing it does not end the app.

#include <QMainWindow>

#include "screens/scene-commands.h"

class QAction;

namespace gorvan {

class MacAppStore;
class MacRootView;

class MacMainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 780;
    static constexpr int minimumHeight = 560;

    MacMainWindow(MacAppStore& store, MacSceneCommands commands, QWidget* parent = nullptr);

    MacRootView* rootView() const { return m_root; }
    QAction* refreshAction() const { return m_refresh; }
    QAction* parentPanelAction() const { return m_parentPanel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    MacAppStore& m_store;
    MacSceneCommands m_commands;
    MacRootView* m_root;
    QAction* m_refresh;
    QAction* m_parentPanel;
    bool m_started = false;
};

} // namespace gorvan
