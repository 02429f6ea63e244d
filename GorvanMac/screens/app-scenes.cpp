/*
 * Builds the app's windows over one MacAppStore: a popup window holding MacMenuBarPanel, an
 * optional tray icon that toggles it, and a main window made on demand. The panel and the main
 * window both get commands(), closures that call back into this object. The tray icon follows the
 * store's changed signal and is redrawn only when the chosen symbol differs. The panel window has
 * no parent and is deleted in the destructor; the main window deletes itself on close, and the
 * QPointer then reads null.
 */
#include "screens/app-scenes.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "app-state/app-store.h"
#include "brand/brand.h"
#include "brand/painting.h"
#include "screens/main-window.h"
#include "screens/menu-bar-panel.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr QColor disc = YPBrand::teal;
    static constexpr QColor symbol{255, 255, 255};
    static constexpr double symbolShare = 0.62; // of the disc, as a font size
    static constexpr int symbolWeight = YPBrand::heavy;
    // Several pixmap sizes let the tray pick the one nearest the size it draws at.
    static constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64};
    // The panel hangs this far from the icon.
    static constexpr int panelGap = 4;
    // The main window's first size, within the screen.
    static constexpr int startWidth = 960;
    static constexpr int startHeight = 720;
};

} // namespace

MacAppScenes::MacAppScenes(MacAppStore& store, Options options, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_options(std::move(options))
{
    // The panel drops down like a menu: it closes when the user clicks
    // elsewhere.
    m_panelWindow = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    m_panelWindow->setObjectName(QStringLiteral("menuBarPanelWindow"));
    m_panelWindow->setWindowTitle(QStringLiteral("YoPimo"));
    auto* layout = new QVBoxLayout(m_panelWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    // A fixed-size constraint keeps the window at the panel's size hint, so it grows and shrinks
    // with the panel.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_panel = new MacMenuBarPanel(m_store, commands());
    layout->addWidget(m_panel);
    // Only a visible window is resized here; togglePanel adjusts the size before every show
    // anyway.
    connect(m_panel, &MacMenuBarPanel::resized, this, [this] {
        if (m_panelWindow->isVisible())
            m_panelWindow->adjustSize();
    });

    if (m_options.trayIcon) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setObjectName(QStringLiteral("menuBarExtra"));
        // The title is the item's accessible name.
        m_tray->setToolTip(QStringLiteral("YoPimo"));
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // A right click (Context) opens the same panel as a left click.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                togglePanel();
        });
    }
    connect(&m_store, &MacAppStore::changed, this, &MacAppScenes::followStore);
    // Called once by hand so the tray has an icon before it is shown.
    followStore();
    if (m_tray)
        m_tray->show();
}

MacAppScenes::~MacAppScenes()
{
    // The panel window has no Qt parent, so it is deleted here; m_mainWindow is null once the
    // window closed, and deleting null does nothing.
    delete m_panelWindow;
    delete m_mainWindow;
}

MacSceneCommands MacAppScenes::commands()
{
    MacSceneCommands commands;
    // The popup is hidden first so it does not stay open above the window it opened.
    commands.showMainWindow = [this] {
        m_panelWindow->hide();
        showMainWindow();
    };
    commands.quit = [this] {
        if (m_options.quit)
            m_options.quit();
        else
            QCoreApplication::quit();
    };
    commands.openParentPanel = [this] { openParentPanel(m_options.parentPanelAddress, m_options.openUrl); };
    return commands;
}

QString MacAppScenes::menuBarSymbol(const MacAppStore& store)
{
    // Pause outranks the daemon's state: a paused but running daemon shows pause.circle.
    if (store.protectionPaused())
        return QStringLiteral("pause.circle");
    if (store.daemonActive())
        return QStringLiteral("pawprint.fill");
    return QStringLiteral("pawprint");
}

QIcon MacAppScenes::menuBarIcon(const QString& symbol)
{
    QIcon icon;
    for (const int side : Style::iconSizes) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the antialiased disc edge inside the pixmap; the symbol's
        // font is 0.62 of the side, about 13.6 for a 22-pixel icon.
        ypPaintSymbolBadge(painter, QRectF(0.5, 0.5, side - 1, side - 1), symbol, side * Style::symbolShare,
            Style::symbolWeight, Style::symbol, Style::disc);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void MacAppScenes::followStore()
{
    if (!m_tray)
        return;
    const QString symbol = menuBarSymbol(m_store);
    // Avoids repainting six pixmaps on every store change when the symbol stays the same.
    if (symbol == m_traySymbol)
        return;
    m_traySymbol = symbol;
    m_tray->setIcon(menuBarIcon(symbol));
}

void MacAppScenes::showMainWindow()
{
    // Closing the window ends it like any window of a window group; the next
    // show makes a new one with a fresh root view over the same store.
    if (!m_mainWindow) {
        m_mainWindow = new MacMainWindow(m_store, commands());
        m_mainWindow->setAttribute(Qt::WA_DeleteOnClose);
        QSize size(Style::startWidth, Style::startHeight);
        // An available area of 1280x680 gives 960x680; the window's minimum size then wins over
        // the screen bound.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size());
        m_mainWindow->resize(size.expandedTo(m_mainWindow->minimumSize()));
    }
    // Clears only the minimized bit, so a maximized or full-screen window stays so, and marks it
    // active.
    m_mainWindow->setWindowState((m_mainWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void MacAppScenes::togglePanel()
{
    if (m_panelWindow->isVisible()) {
        m_panelWindow->hide();
        return;
    }
    // The size must settle before placing, since placePanel centers and clamps by it.
    m_panelWindow->adjustSize();
    placePanel();
    m_panelWindow->show();
    m_panelWindow->raise();
    m_panelWindow->activateWindow();
}

void MacAppScenes::placePanel()
{
    const QRect icon = m_tray ? m_tray->geometry() : QRect();
    // An invalid tray geometry, or no tray at all, makes the pointer the anchor.
    const QPoint anchor = icon.isValid() ? icon.center() : QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QSize size = m_panelWindow->size();
    QPoint at(anchor.x() - size.width() / 2, (icon.isValid() ? icon.bottom() : anchor.y()) + Style::panelGap);
    if (screen) {
        const QRect area = screen->availableGeometry();
        // A panel at the bottom of the screen opens upwards.
        if (at.y() + size.height() > area.bottom())
            at.setY((icon.isValid() ? icon.top() : anchor.y()) - Style::panelGap - size.height());
        // std::max keeps clamp's upper bound no lower than its lower one, so a panel wider than
        // the area pins to the left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    m_panelWindow->move(at);
}

} // namespace gorvan
