/*
 * Drives the Qt scenes of the app over a started StoreHarness: the main window and its menu,
 * reopening it after close, session restore on first show, the drop-down panel, hand-over from a
 * second start and the stop signals. options routes openUrl and quit into an Opened record and
 * turns the tray icon off, so tests count those calls instead of opening a browser or quitting.
 */
#include <csignal>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "GorvanMac/app-state/store-fakes.h"
#include "brand/filled-button.h"
#include "brand/link-button.h"
#include "screens/app-instance.h"
#include "screens/app-scenes.h"
#include "screens/main-window.h"
#include "screens/menu-bar-panel.h"
#include "screens/quit-signals.h"
#include "screens/root-view.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

struct Opened {
    std::vector<QUrl> urls;
    int quits = 0;
};

// The lambdas hold opened by reference, so the Opened record must outlive the scenes built with
// these options.
MacAppScenes::Options options(Opened& opened, QString address = QStringLiteral("https://panel.example/"))
{
    MacAppScenes::Options o;
    o.parentPanelAddress = std::move(address);
    o.openUrl = [&opened](const QUrl& url) { opened.urls.push_back(url); };
    o.quit = [&opened] { ++opened.quits; };
    o.trayIcon = false;
    return o;
}

} // namespace

TEST(MacAppScenes, MainWindowWithItsCommandMenu)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    Opened opened;
    MacAppScenes scenes(store, options(opened));
    scenes.showMainWindow();
    MacMainWindow* window = scenes.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("YoPimo"));
    EXPECT_EQ(window->minimumSize(), QSize(780, 560));
    EXPECT_NE(window->rootView(), nullptr);

    const auto menus = window->menuBar()->findChildren<QMenu*>();
    // The window's menu bar carries exactly one menu with two actions, checked with their titles
    // and shortcuts.
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->title(), QStringLiteral("Ochrona"));
    const auto actions = menus[0]->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Odśwież stan z serwera"));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Otwórz Panel Rodzica w przeglądarce"));
    EXPECT_EQ(actions[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));

    // The parent panel action opens the configured address through openUrl.
    actions[1]->trigger();
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl(QStringLiteral("https://panel.example/")));

    // The refresh reloads the parent's data whatever the mode.
    const size_t before = h.service->children.count();
    actions[0]->trigger();
    EXPECT_EQ(h.service->children.count(), before + 1);
    EXPECT_EQ(h.service->alerts.count(), 1u);
}

TEST(MacAppScenes, TheMainWindowComesBackAfterItWasClosed)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    Opened opened;
    MacAppScenes scenes(store, options(opened));
    scenes.showMainWindow();
    ASSERT_NE(scenes.mainWindow(), nullptr);
    scenes.mainWindow()->close();
    // close leaves the deletion posted, and sending the DeferredDelete events destroys the window
    // so mainWindow reports null.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scenes.mainWindow(), nullptr);

    // The panel's button is the way back: a new window over the same store.
    store.setChildCreds(MacChildCredentials{"dev-1", std::string(MacAppStore::relayMarker), "Ola"});
    QTest::mouseClick(scenes.panel()->showMainWindowButton(), Qt::LeftButton);
    ASSERT_NE(scenes.mainWindow(), nullptr);
    EXPECT_TRUE(scenes.mainWindow()->isVisible());
    // Opening the main window from the panel hides the panel.
    EXPECT_FALSE(scenes.panelWindow()->isVisible());

    // A minimised window is brought back too.
    scenes.mainWindow()->showMinimized();
    scenes.showMainWindow();
    EXPECT_FALSE(scenes.mainWindow()->isMinimized());
}

TEST(MacAppScenes, EachMainWindowRestoresAStoredSessionWhenFirstShown)
{
    StoreHarness h;
    // The cookie is stored before the store is started, giving it a session to restore.
    h.accounts().storeParentCookie(std::string("session=abc"));
    MacAppStore& store = h.started();
    h.service->account.returns(MacMeResponse{MacGuardian{"g-1", "rodzic@example.com"}, "f-1"});
    Opened opened;
    MacAppScenes scenes(store, options(opened));
    scenes.showMainWindow();
    EXPECT_EQ(h.service->account.count(), 1u);
    ASSERT_TRUE(store.guardian().has_value());
    EXPECT_EQ(store.guardian()->email, "rodzic@example.com");

    scenes.mainWindow()->hide();
    scenes.showMainWindow();
    // Hiding and showing again keeps the same window, so no second account request; only a new
    // window after close asks again.
    EXPECT_EQ(h.service->account.count(), 1u);

    scenes.mainWindow()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    scenes.showMainWindow();
    EXPECT_EQ(h.service->account.count(), 2u);
}

TEST(MacAppScenes, PanelDropsDownAndQuitsOnlyAnUnpairedApp)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    Opened opened;
    MacAppScenes scenes(store, options(opened));
    scenes.togglePanel();
    EXPECT_TRUE(scenes.panelWindow()->isVisible());
    // Without a pairing the quit link calls quit.
    QTest::mouseClick(scenes.panel()->quitLink(), Qt::LeftButton);
    EXPECT_EQ(opened.quits, 1);
    QTest::mouseClick(scenes.panel()->parentPanelButton(), Qt::LeftButton);
    EXPECT_EQ(opened.urls.size(), 1u);
    // A second toggle hides the panel again.
    scenes.togglePanel();
    EXPECT_FALSE(scenes.panelWindow()->isVisible());
}

TEST(MacAppScenes, AParentPanelAddressThatIsNoURLDoesNothing)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    Opened opened;
    MacAppScenes scenes(store, options(opened, QStringLiteral("not an address")));
    scenes.showMainWindow();
    scenes.mainWindow()->parentPanelAction()->trigger();
    QTest::mouseClick(scenes.panel()->parentPanelButton(), Qt::LeftButton);
    EXPECT_TRUE(opened.urls.empty());
    // An address that is no URL opens nothing from either the menu action or the panel button, and
    // sets no error message.
    EXPECT_FALSE(store.errorMessage().has_value());
}

TEST(MacAppInstance, ASecondStartHandsOverToTheFirst)
{
    // The pid and a random number keep the instance name apart from other test runs.
    const QString name = QStringLiteral("gorvan-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(std::rand());
    MacAppInstance first(name);
    MacAppInstance second(name);
    // With no listener yet hand-over fails; once first listens, the second start reaches it and
    // first must emit activationRequested.
    EXPECT_FALSE(first.handOverToRunningApp());
    ASSERT_TRUE(first.listen());
    QSignalSpy asked(&first, &MacAppInstance::activationRequested);
    EXPECT_TRUE(second.handOverToRunningApp());
    // The signal may already have arrived before the wait, so the count is checked first.
    EXPECT_TRUE(asked.count() > 0 || asked.wait(10000));
}

TEST(MacQuitSignals, EachStopSignalAsksToQuitThenTheHandlersGoBack)
{
    struct sigaction before = {};
    // The SIGTERM handler in place before MacQuitSignals exists is recorded, to check that it is
    // back after the object goes.
    sigaction(SIGTERM, nullptr, &before);
    {
        MacQuitSignals quitSignals;
        QSignalSpy received(&quitSignals, &MacQuitSignals::received);
        for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(number);
            received.clear();
            // Delivered to this thread at once; heard on the event loop.
            ASSERT_EQ(raise(number), 0);
            // raise delivers at once, but the signal reaches the spy through the event loop, hence
            // the wait.
            ASSERT_TRUE(received.count() > 0 || received.wait(10000));
            // The emitted value is the number of the signal received.
            EXPECT_EQ(received.at(0).at(0).toInt(), number);
        }
    }
    struct sigaction after = {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
