/*
 * Turns the store's overlay requests into top-level Qt widgets that keep a stacking order by
 * level. `create` builds a stay-on-top widget, frameless for the shield and with a bare title bar
 * for the praise window, and fills it from the content factory. It wraps the widget in a
 * QtOverlayWindow, which adds itself to a Registry shared with the host. Showing a window raises
 * it, then has the registry raise every visible window of a higher level and activate the highest.
 * The Registry is held by shared pointers and its entries by QPointer, so a window may outlive the
 * host, and a destroyed widget reads as null.
 */
#include "app-state/windows/overlay-windows.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QRectF>
#include <QScreen>
#include <QVBoxLayout>

namespace gorvan {

namespace {

// Widens integer pixel coordinates to doubles, with no loss.
ScreenRect toScreenRect(const QRect& rect)
{
    return ScreenRect{double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

// Rounds the double frame to whole pixels for QWidget geometry.
QRect toRect(const ScreenRect& rect)
{
    return QRectF(rect.x, rect.y, rect.width, rect.height).toRect();
}

// One overlay window: `level` is shieldLevel or praiseLevel and sets its place in the stack.
struct Entry {
    QPointer<QWidget> widget;
    int level = 0;
};

} // namespace

// The overlay windows alive, shared by the host and its windows so that
// either may go first.
struct QtWindowHost::Registry {
    // In creation order. Each QtOverlayWindow adds its entry in its constructor and removes it in
    // its destructor.
    std::vector<Entry> entries;

    std::vector<Entry> visibleByLevel() const
    {
        std::vector<Entry> visible;
        for (const Entry& entry : entries)
            if (entry.widget && entry.widget->isVisible())
                visible.push_back(entry);
        // Skips null and hidden widgets. The stable sort keeps windows of equal level in the order
        // they were made, so the shield (1000) always sorts after the praise window (3).
        std::stable_sort(visible.begin(), visible.end(), [](const Entry& a, const Entry& b) { return a.level < b.level; });
        return visible;
    }

    // Raises the windows above `level` again, lowest first, and gives the
    // topmost visible window the keyboard.
    void restackAbove(int level) const
    {
        const auto visible = visibleByLevel();
        // Only strictly higher levels are raised. For example, after the praise window (3) is
        // shown, restackAbove(3) raises the shield (1000) over it, and another level-3 window is
        // left where it is.
        for (const Entry& entry : visible)
            if (entry.level > level)
                entry.widget->raise();
        activateTop();
    }

    void activateTop() const
    {
        // Recomputed here so that activateIgnoringOtherApps, which has no level to pass, can use
        // it too. When nothing is visible, nothing is activated.
        const auto visible = visibleByLevel();
        if (!visible.empty())
            visible.back().widget->activateWindow();
    }
};

namespace {

// The window manager's close (a title-bar button, Alt+F4) would let the
// child dismiss the lock shield; the overlays go away only when the store
// orders them out, or through the pop-up's own button.
class OverlayWidget final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Ignoring the event leaves the widget shown; it is hidden only through orderOut.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Owns its widget through unique_ptr, so destroying the window deletes the widget and its content.
class QtOverlayWindow final : public OverlayWindow {
public:
    QtOverlayWindow(std::unique_ptr<QWidget> widget, int level, bool fullScreen,
        std::shared_ptr<QtWindowHost::Registry> registry)
        : m_widget(std::move(widget))
        , m_level(level)
        , m_fullScreen(fullScreen)
        , m_registry(std::move(registry))
    {
        m_registry->entries.push_back(Entry{m_widget.get(), m_level});
    }

    ~QtOverlayWindow() override
    {
        // Matches on the widget pointer, so only this window's entry goes.
        std::erase_if(m_registry->entries, [this](const Entry& entry) { return entry.widget == m_widget.get(); });
    }

    // The window raises and activates itself first, then restackAbove puts any higher-level window
    // back over it and hands that window the keyboard. For example, showing the praise window
    // while the shield is up leaves the shield on top and active.
    void makeKeyAndOrderFront() override
    {
        if (m_fullScreen)
            m_widget->showFullScreen();
        else
            m_widget->show();
        m_widget->raise();
        m_widget->activateWindow();
        m_registry->restackAbove(m_level);
    }

    // Hides only; the widget and its registry entry stay for a later show.
    void orderOut() override { m_widget->hide(); }

    void setFrame(const ScreenRect& frame) override { m_widget->setGeometry(toRect(frame)); }

private:
    std::unique_ptr<QWidget> m_widget;
    int m_level;
    bool m_fullScreen;
    std::shared_ptr<QtWindowHost::Registry> m_registry;
};

} // namespace

// Each host has its own registry; the windows it creates share it.
QtWindowHost::QtWindowHost(ContentFactory content)
    : m_content(std::move(content))
    , m_registry(std::make_shared<Registry>())
{
}

std::optional<ScreenRect> QtWindowHost::mainScreenFrame()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // No primary screen (for example, no display attached) gives no frame.
    if (!screen)
        return std::nullopt;
    return toScreenRect(screen->geometry());
}

std::optional<ScreenRect> QtWindowHost::mainScreenVisibleFrame()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    // Qt's available geometry leaves out areas the window manager reserves, such as panels.
    return toScreenRect(screen->availableGeometry());
}

std::unique_ptr<OverlayWindow> QtWindowHost::createShieldWindow(const ScreenRect& frame)
{
    return create(Overlay::shield, frame);
}

std::unique_ptr<OverlayWindow> QtWindowHost::createPraiseWindow(const ScreenRect& frame)
{
    return create(Overlay::praise, frame);
}

std::unique_ptr<OverlayWindow> QtWindowHost::create(Overlay overlay, const ScreenRect& frame)
{
    // The overlay kind sets the window flags, the object name, the level and full-screen showing.
    const bool shield = overlay == Overlay::shield;
    Qt::WindowFlags flags = Qt::Window | Qt::WindowStaysOnTopHint;
    if (shield)
        flags |= Qt::FramelessWindowHint;
    else
        // A title bar without a title and without buttons: the pop-up closes
        // through its own button only.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;

    // No parent, so the widget is a top-level window and the unique_ptr is its only owner.
    std::unique_ptr<QWidget> widget = std::make_unique<OverlayWidget>(nullptr, flags);
    widget->setObjectName(shield ? QStringLiteral("shieldWindow") : QStringLiteral("praiseWindow"));
    // Qt must not delete a widget that the unique_ptr owns.
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    widget->setWindowTitle(QString());
    widget->setGeometry(toRect(frame));
    if (m_content) {
        // A factory that returns null leaves the window empty. The layout is made on the widget,
        // which reparents the content, so the content is deleted with the window.
        if (QWidget* content = m_content(overlay)) {
            auto* layout = new QVBoxLayout(widget.get());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(content);
        }
    }
    return std::make_unique<QtOverlayWindow>(std::move(widget), shield ? shieldLevel : praiseLevel, shield, m_registry);
}

void QtWindowHost::activateIgnoringOtherApps()
{
    m_registry->activateTop();
}

// Copies all entries, hidden ones included, unlike visibleByLevel; only widgets already destroyed
// are skipped.
std::vector<QWidget*> QtWindowHost::windows() const
{
    std::vector<Entry> entries = m_registry->entries;
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.level < b.level; });
    std::vector<QWidget*> widgets;
    for (const Entry& entry : entries)
        if (entry.widget)
            widgets.push_back(entry.widget.data());
    return widgets;
}

} // namespace gorvan
