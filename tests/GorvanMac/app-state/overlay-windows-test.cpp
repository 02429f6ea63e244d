/*
 * Tests QtWindowHost, which builds the shield and praise overlays as Qt widgets and lists them
 * through windows(). On the offscreen platform the primary screen's geometry is what the shield
 * must cover. RaiseLog watches ZOrderChange events and records, by object name, which window was
 * raised. With it the tests check that the shield ends on top, whichever window was ordered front
 * last.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "app-state/windows/overlay-windows.h"

using namespace gorvan;

namespace {

// Records the order in which windows are raised.
class RaiseLog final : public QObject {
public:
    void watch(QWidget* window) { window->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends ZOrderChange when a window's stacking changes. Returning false lets the event
        // go on.
        if (event->type() == QEvent::ZOrderChange)
            raised.push_back(watched->objectName().toStdString());
        return false;
    }
    std::vector<std::string> raised;
};

} // namespace

TEST(OverlayWindows, TheShieldCoversTheScreenFramelessAndIsOnlyHidden)
{
    // The factory is told which overlay is being built and returns the content widget placed
    // inside that window.
    QtWindowHost host([](QtWindowHost::Overlay overlay) {
        auto* content = new QLabel(overlay == QtWindowHost::Overlay::shield ? "shield" : "praise");
        content->setObjectName("content");
        return content;
    });
    const auto frame = host.mainScreenFrame();
    ASSERT_TRUE(frame);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // ScreenRect holds doubles, and the frame equals the screen's integer geometry.
    EXPECT_EQ(*frame, (ScreenRect{double(screen.x()), double(screen.y()), double(screen.width()), double(screen.height())}));

    auto shield = host.createShieldWindow(*frame);
    ASSERT_EQ(host.windows().size(), 1u);
    QWidget* widget = host.windows()[0];
    EXPECT_TRUE(widget->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Not deleted on close, so the widget lives as long as the shield handle does.
    EXPECT_FALSE(widget->testAttribute(Qt::WA_DeleteOnClose));
    ASSERT_TRUE(widget->findChild<QLabel*>("content"));

    shield->makeKeyAndOrderFront();
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->geometry(), screen);
    // A close asked of the window (Alt+F4) leaves the shield over the screen.
    EXPECT_FALSE(widget->close());
    EXPECT_TRUE(widget->isVisible());
    shield->orderOut();
    EXPECT_FALSE(widget->isVisible());
    // A close while hidden does not stop the shield from being shown again.
    widget->close();
    shield->makeKeyAndOrderFront();
    EXPECT_TRUE(widget->isVisible());

    // Dropping the handle takes the window out of the host.
    shield.reset();
    EXPECT_TRUE(host.windows().empty());
}

TEST(OverlayWindows, ThePraiseWindowTakesItsFrameAndAnEmptyTitle)
{
    QtWindowHost host;
    // Only the size is checked below, since the fractional y of 232.5 can't survive in integer
    // widget geometry.
    auto praise = host.createPraiseWindow(ScreenRect{450, 232.5, 540, 460});
    QWidget* widget = host.windows()[0];
    EXPECT_TRUE(widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(widget->windowFlags().testFlag(Qt::FramelessWindowHint));
    // No close button, and a close request is refused as for the shield.
    EXPECT_FALSE(widget->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(widget->windowTitle().isEmpty());
    praise->makeKeyAndOrderFront();
    EXPECT_FALSE(widget->close());
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->geometry().size(), QSize(540, 460));
    praise->setFrame(ScreenRect{10, 20, 540, 460});
    EXPECT_EQ(widget->geometry().topLeft(), QPoint(10, 20));
}

TEST(OverlayWindows, TheShieldStaysAboveThePraiseWindowWhicheverCameLast)
{
    QtWindowHost host;
    auto shield = host.createShieldWindow(*host.mainScreenFrame());
    auto praise = host.createPraiseWindow(ScreenRect{450, 232.5, 540, 460});
    RaiseLog log;
    for (QWidget* window : host.windows())
        log.watch(window);

    shield->makeKeyAndOrderFront();
    praise->makeKeyAndOrderFront();
    ASSERT_FALSE(log.raised.empty());
    EXPECT_EQ(log.raised.back(), "shieldWindow");
    // The keyboard goes to the window the child sees.
    QWidget* shieldWidget = host.windows()[1];
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == shieldWidget; }, 30000));
    EXPECT_EQ(QApplication::activeWindow(), shieldWidget);

    // With the shield hidden the praise window is on top.
    shield->orderOut();
    log.raised.clear();
    praise->makeKeyAndOrderFront();
    // Only the praise window is raised, and the hidden shield is not pushed above it.
    EXPECT_EQ(log.raised, std::vector<std::string>{"praiseWindow"});
}
