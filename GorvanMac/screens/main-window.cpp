/*
 * Builds the main window around the root view. A toolbar that cannot be hidden or moved carries
 * the root view's own toolbar row, and the "Ochrona" menu offers a refresh and the parent panel.
 * The store reference and the scene callbacks are kept for the menu actions. Restoring the parent
 * session waits for the first show event and is guarded so it runs only once per window.
 */
#include "screens/main-window.h"

#include <QAction>
#include <QMenuBar>
#include <QToolBar>

#include "app-state/app-store.h"
#include "brand/brand.h"
#include "screens/root-view.h"
#include "screens/store-actions.h"
#include "screens/window-toolbar.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr QColor toolbarColor = YPBrand::cream;
    static constexpr int toolbarPaddingX = 8;
    static constexpr int toolbarPaddingY = 4;
};

} // namespace

MacMainWindow::MacMainWindow(MacAppStore& store, MacSceneCommands commands, QWidget* parent)
    : QMainWindow(parent)
    , m_store(store)
    , m_commands(std::move(commands))
    , m_root(new MacRootView(store))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("YoPimo"));
    // The minimum size is the header's constants, 780 by 560.
    setMinimumSize(minimumWidth, minimumHeight);
    setCentralWidget(m_root);
    // The toolbar belongs to the window's frame: it cannot be hidden, moved
    // or torn off.
    setContextMenuPolicy(Qt::NoContextMenu);

    auto* toolbar = new QToolBar(QStringLiteral("YoPimo"), this);
    toolbar->setObjectName(QStringLiteral("mainToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // Hiding the toggle action removes the last way to hide the toolbar from a menu.
    toolbar->toggleViewAction()->setVisible(false);
    toolbar->setContentsMargins(Style::toolbarPaddingX, Style::toolbarPaddingY, Style::toolbarPaddingX,
        Style::toolbarPaddingY);
    toolbar->setAutoFillBackground(true);
    QPalette toolbarPalette = toolbar->palette();
    toolbarPalette.setColor(QPalette::Window, Style::toolbarColor);
    toolbarPalette.setColor(QPalette::Button, Style::toolbarColor);
    toolbar->setPalette(toolbarPalette);
    // The palette paints the autofilled background. The stylesheet repeats the same cream colour
    // and also removes the toolbar's border.
    toolbar->setStyleSheet(QStringLiteral("QToolBar { border: none; background: %1; }")
                               .arg(Style::toolbarColor.name()));
    // The row is owned by the root view's toolbar object. Adding it here reparents that widget
    // into the QToolBar.
    toolbar->addWidget(m_root->toolbar().row());
    addToolBar(Qt::TopToolBarArea, toolbar);

    // The command menu. Its items work whatever the mode: a refresh without a
    // signed-in parent finds nothing to reload.
    QMenu* menu = menuBar()->addMenu(QStringLiteral("Ochrona"));
    menu->setObjectName(QStringLiteral("protectionMenu"));
    m_refresh = menu->addAction(QStringLiteral("Odśwież stan z serwera"));
    m_refresh->setObjectName(QStringLiteral("refreshAction"));
    m_refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(m_refresh, &QAction::triggered, this, [this] { StoreActions::reloadParentData(m_store); });
    m_parentPanel = menu->addAction(QStringLiteral("Otwórz Panel Rodzica w przeglądarce"));
    m_parentPanel->setObjectName(QStringLiteral("parentPanelAction"));
    m_parentPanel->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    // The callback is optional; when it is empty, the action does nothing.
    connect(m_parentPanel, &QAction::triggered, this, [this] {
        if (m_commands.openParentPanel)
            m_commands.openParentPanel();
    });
}

void MacMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The base handler runs first, and m_started makes every later show, such as reopening the
    // window, skip the restore.
    if (m_started)
        return;
    m_started = true;
    StoreActions::restoreParentSession(m_store);
}

} // namespace gorvan
