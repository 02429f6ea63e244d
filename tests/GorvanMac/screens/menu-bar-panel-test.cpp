/*
 * Tests that the menu-bar panel follows a started fake store: its mascot pose, menu-bar symbol,
 * status pill, caption and which buttons show, plus the SOS button's cycle and its layout. Each
 * test takes the started store from a StoreHarness and builds a MacMenuBarPanel on it, with
 * commands whose callbacks only count calls, so clicks and shortcuts are checked by counts. Store
 * setters run after the panel exists, and assertions read the panel straight after, so the panel
 * must follow store changes without being rebuilt. Geometry tests show the panel and process
 * events before measuring.
 */
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "GorvanMac/app-state/store-fakes.h"
#include "brand/filled-button.h"
#include "brand/link-button.h"
#include "brand/pimo-view.h"
#include "brand/status-pill.h"
#include "brand/theme.h"
#include "screens/app-scenes.h"
#include "screens/menu-bar-panel.h"
#include "screens/screen-text.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// Credentials that the store treats as paired: a device id, the store's relay marker, and a label
// that the caption is expected to end with.
MacChildCredentials paired(const std::string& label = "Ola")
{
    return MacChildCredentials{"dev-1", std::string(MacAppStore::relayMarker), label};
}

// The callbacks from get() capture this, so the Commands must outlive any panel built from them;
// they are handed out in the order show, quit, parent panel.
struct Commands {
    int shows = 0;
    int quits = 0;
    int panels = 0;
    MacSceneCommands get()
    {
        return {[this] { ++shows; }, [this] { ++quits; }, [this] { ++panels; }};
    }
};

} // namespace

// One panel is driven through every row in turn; each row sets the credentials and all four flags,
// so no row relies on what the row before it left.
TEST(MacMenuBarPanel, StatusRowsFollowTheStore)
{
    struct Row {
        const char* name;
        bool paired;
        bool paused;
        bool active;
        bool bypassed;
        PimoPose pose;
        const char* menuBarSymbol;
        // Absent: no pill (an unpaired Mac).
        std::optional<MacMenuBarPanel::Status> pill;
    };
    const QString paused = QStringLiteral("pause.circle.fill");
    const QString shield = QStringLiteral("checkmark.shield.fill");
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    // Across the rows, paused outranks active and bypassed for both the symbol and the pose, and
    // bypassed only changes the pill text of a paired, unpaused, inactive Mac.
    const Row rows[] = {
        {"fresh", false, false, false, false, PimoPose::hej, "pawprint", std::nullopt},
        {"fresh but paused", false, true, false, false, PimoPose::hej, "pause.circle", std::nullopt},
        {"fresh with a guard", false, false, true, false, PimoPose::hej, "pawprint.fill", std::nullopt},
        {"active", true, false, true, false, PimoPose::ochrona, "pawprint.fill",
            MacMenuBarPanel::Status{shield, QStringLiteral("Ochrona działa"), GVTheme::green}},
        {"paused while active", true, true, true, false, PimoPose::przytul, "pause.circle",
            MacMenuBarPanel::Status{paused, QStringLiteral("Ochrona wstrzymana przez rodzica"), GVTheme::amber}},
        {"paused while inactive", true, true, false, true, PimoPose::przytul, "pause.circle",
            MacMenuBarPanel::Status{paused, QStringLiteral("Ochrona wstrzymana przez rodzica"), GVTheme::amber}},
        {"bypassed", true, false, false, true, PimoPose::zagadka, "pawprint",
            MacMenuBarPanel::Status{warning, QStringLiteral("Ochrona jest omijana"), GVTheme::amber}},
        {"not yet on", true, false, false, false, PimoPose::zagadka, "pawprint",
            MacMenuBarPanel::Status{warning, QStringLiteral("Ochrona nie jest jeszcze włączona"), GVTheme::amber}},
    };

    StoreHarness h;
    MacAppStore& store = h.started();
    Commands commands;
    MacMenuBarPanel panel(store, commands.get());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // std::optional(paired()) fixes the ternary's type, and std::nullopt converts to it,
        // clearing the pairing.
        store.setChildCreds(row.paired ? std::optional(paired()) : std::nullopt);
        store.setProtectionPaused(row.paused);
        store.setDaemonActive(row.active);
        store.setDnsBypassed(row.bypassed);

        // The static rule and the live mascot are both checked, so a panel that missed a store
        // change would fail even when the rule is right.
        EXPECT_EQ(MacMenuBarPanel::mascotPose(store), row.pose);
        EXPECT_EQ(panel.mascot()->pose(), row.pose);
        EXPECT_EQ(MacAppScenes::menuBarSymbol(store), QString::fromLatin1(row.menuBarSymbol));
        if (row.pill) {
            ASSERT_NE(panel.statusPill(), nullptr);
            EXPECT_EQ(panel.statusPill()->icon(), row.pill->icon);
            EXPECT_EQ(panel.statusPill()->text(), row.pill->text);
            EXPECT_EQ(panel.statusPill()->color(), row.pill->color);
            // A paired Mac's caption names the label from paired(), here the default "Ola".
            EXPECT_EQ(panel.captionText()->text(), QStringLiteral("Chroniony komputer: Ola"));
        } else {
            EXPECT_EQ(panel.statusPill(), nullptr);
            EXPECT_EQ(panel.captionText()->text(), QStringLiteral("YoPimo dla macOS (1.0.18)"));
        }
        // The parent panel link and the way out are for an unpaired Mac only.
        EXPECT_EQ(panel.parentPanelButton()->isVisibleTo(&panel), !row.paired);
        EXPECT_EQ(panel.quitLink()->isVisibleTo(&panel), !row.paired);
        EXPECT_EQ(panel.sosButton()->isVisibleTo(&panel), row.paired);
        EXPECT_TRUE(panel.showMainWindowButton()->isVisibleTo(&panel));
    }
}

// Drives the SOS states by setting store flags directly, then checks that a real click sends the
// request.
TEST(MacMenuBarPanel, TalkToParentFollowsTheCallForHelp)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    store.setChildCreds(paired());
    Commands commands;
    MacMenuBarPanel panel(store, commands.get());

    EXPECT_EQ(panel.sosButton()->text(), QStringLiteral("Poproś rodzica o rozmowę"));
    EXPECT_TRUE(panel.sosButton()->isEnabled());
    EXPECT_EQ(panel.sosPill(), nullptr);

    // While sending, the button stays visible but is disabled with a progress label.
    store.setSosSending(true);
    EXPECT_EQ(panel.sosButton()->text(), QStringLiteral("Wysyłanie..."));
    EXPECT_FALSE(panel.sosButton()->isEnabled());

    store.setSosSending(false);
    // Once sent, the button is hidden and a green pill takes its place; clearing the flag removes
    // the pill again.
    store.setSosSent(true);
    EXPECT_FALSE(panel.sosButton()->isVisibleTo(&panel));
    ASSERT_NE(panel.sosPill(), nullptr);
    EXPECT_EQ(panel.sosPill()->text(), QStringLiteral("Wysłano. Rodzic już wie."));
    EXPECT_EQ(panel.sosPill()->icon(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(panel.sosPill()->color(), GVTheme::green);

    store.setSosSent(false);
    EXPECT_EQ(panel.sosPill(), nullptr);
    EXPECT_TRUE(panel.sosButton()->isVisibleTo(&panel));

    // The button asks the parent for a talk through the store.
    // The pill stays for the store's while after the call went.
    h.sleeper->timer(std::chrono::seconds(60)).hold();
    // Shown so the click lands on a visible button; the fake service then records exactly one
    // request with its two arguments.
    panel.show();
    QTest::mouseClick(panel.sosButton(), Qt::LeftButton);
    ASSERT_EQ(h.service->request.count(), 1u);
    EXPECT_EQ(h.service->request.calls[0], (std::vector<std::string>{"via-root-guard", "sos_help"}));
    EXPECT_TRUE(store.sosSent());
    EXPECT_NE(panel.sosPill(), nullptr);
}

// Pairing turns the quit paths off: while unpaired, Ctrl+Q and the quit link each run the quit
// command once.
TEST(MacMenuBarPanel, OnlyAnUnpairedMacCanQuit)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    Commands commands;
    MacMenuBarPanel panel(store, commands.get());
    panel.show();
    panel.activateWindow();
    // The key click only reaches the panel's shortcut once the window is active, so the test waits
    // for that first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));

    QTest::keyClick(&panel, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(commands.quits, 1);
    QTest::mouseClick(panel.quitLink(), Qt::LeftButton);
    EXPECT_EQ(commands.quits, 2);

    store.setChildCreds(paired());
    QTest::keyClick(&panel, Qt::Key_Q, Qt::ControlModifier);
    // After pairing, the same shortcut leaves the count at 2.
    EXPECT_EQ(commands.quits, 2);
    EXPECT_FALSE(panel.quitLink()->isVisible());
}

TEST(MacMenuBarPanel, ButtonsRunTheirCommands)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    Commands commands;
    MacMenuBarPanel panel(store, commands.get());
    panel.show();

    QTest::mouseClick(panel.parentPanelButton(), Qt::LeftButton);
    EXPECT_EQ(commands.panels, 1);
    QTest::mouseClick(panel.showMainWindowButton(), Qt::LeftButton);
    EXPECT_EQ(commands.shows, 1);
    // Showing the panel gives it its fixed width.
    EXPECT_EQ(panel.width(), MacMenuBarPanel::panelWidth);
}

TEST(MacMenuBarPanel, ALongStatusWrapsInsideThePanel)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    store.setChildCreds(MacChildCredentials{"dev-1", std::string(MacAppStore::relayMarker), "Ola"});
    store.setProtectionPaused(true);
    Commands commands;
    MacMenuBarPanel panel(store, commands.get());
    panel.show();
    QApplication::processEvents();

    // Paused protection gives the longest pill text in the table above, the one that must wrap.
    YPStatusPill* pill = panel.statusPill();
    ASSERT_NE(pill, nullptr);
    ASSERT_EQ(pill->text(), QStringLiteral("Ochrona wstrzymana przez rodzica"));
    // Squeezed into one line it would lose its padding; it takes a second
    // line instead, inside the panel's 16-point padding.
    const QRect placed = pill->geometry();
    // The 16-point padding on both sides of the panel's fixed width bounds the pill.
    EXPECT_GE(placed.left(), 16);
    EXPECT_LE(placed.right() + 1, MacMenuBarPanel::panelWidth - 16);
    // Narrower than its one-line hint, as tall as its width asks for, and taller than one line:
    // together these prove it wrapped instead of being squeezed.
    EXPECT_LT(placed.width(), pill->sizeHint().width());
    EXPECT_EQ(placed.height(), pill->heightForWidth(placed.width()));
    EXPECT_GT(placed.height(), pill->heightForWidth(pill->sizeHint().width()));
}

TEST(MacMenuBarPanel, IsAsTallAsWhatItHolds)
{
    // A pill is as tall as its lines at the panel's width, however narrow it
    // could wrap: the panel grows by no blank band.
    struct State {
        const char* name;
        bool paused;
        bool sent;
    };
    const State states[] = {
        {"talk button", false, false},
        {"long status", true, false},
        {"sent pill", false, true},
    };
    // Filled by the first state and read by the third, so the order of states matters.
    int buttonPanel = 0;
    int button = 0;
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        // A fresh harness and panel per state, so no layout carries over.
        StoreHarness h;
        MacAppStore& store = h.started();
        store.setChildCreds(paired());
        store.setDaemonActive(true);
        store.setProtectionPaused(state.paused);
        store.setSosSent(state.sent);
        Commands commands;
        MacMenuBarPanel panel(store, commands.get());
        panel.show();
        QApplication::processEvents();

        // The panel's height equals its size hint, so no blank band is left below the content.
        EXPECT_EQ(panel.height(), panel.sizeHint().height());
        for (YPStatusPill* pill : {panel.statusPill(), panel.sosPill()}) {
            if (pill) {
                // Each present pill's height matches its width, not a narrower wrap.
                EXPECT_EQ(pill->height(), pill->heightForWidth(pill->width()));
            }
        }
        if (!state.sent && !state.paused) {
            buttonPanel = panel.height();
            button = panel.sosButton()->height();
        }
        // The pill in the button's place changes the panel's height by their
        // difference alone.
        if (state.sent) {
            ASSERT_NE(panel.sosPill(), nullptr);
            // For example, with a 32-point button in a 300-point panel, a 48-point pill must make
            // the panel 316 points tall.
            EXPECT_EQ(panel.height() - buttonPanel, panel.sosPill()->height() - button);
        }
    }
}
