/*
 * Tests the root window, which stacks banners above the store mode's screen in a centred column
 * and keeps a back item in its toolbar, and the role chooser with its two cards. The shown helper
 * casts the root's current mode screen, giving null when another mode's screen is showing. The
 * tests cover switching modes from the cards, the card hover, the order and closing of banners,
 * the column width rule, the cards' equal layout and that a mode's screen lasts only while its
 * mode stays.
 */
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

#include "GorvanMac/app-state/store-fakes.h"
#include "GorvanMac/screens/face-probe.h"
#include "brand/back-toolbar-item.h"
#include "brand/banner.h"
#include "brand/brand.h"
#include "brand/filled-button.h"
#include "brand/pimo-view.h"
#include "screens/child-mode-view.h"
#include "screens/parent-mode-view.h"
#include "screens/role-card.h"
#include "screens/role-chooser-view.h"
#include "screens/root-view.h"
#include "screens/window-toolbar.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

template <class Screen>
Screen* shown(const MacRootView& root)
{
    return qobject_cast<Screen*>(root.modeScreen());
}

} // namespace

// Each card switches the mode, whatever the store holds. On the chooser the back item is expected
// present but hidden and disabled.
TEST(MacRoleChooserView, CardsSwitchTheModeWhateverTheStoreHolds)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    MacRootView root(store);
    root.resize(960, 720);
    root.show();

    auto* chooser = shown<MacRoleChooserView>(root);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->childCard()->title(), QStringLiteral("Moje dziecko"));
    EXPECT_EQ(chooser->childCard()->pose(), PimoPose::ochrona);
    EXPECT_EQ(chooser->parentCard()->title(), QStringLiteral("Ja, rodzic"));
    EXPECT_EQ(chooser->parentCard()->pose(), PimoPose::hej);
    // The chooser's back item is there but hidden and disabled.
    auto* back = qobject_cast<GVBackButton*>(root.toolbar().item());
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->hasBack());
    EXPECT_FALSE(back->isEnabled());

    QTest::mouseClick(chooser->childCard(), Qt::LeftButton);
    EXPECT_EQ(store.mode(), MacAppStore::Mode::child);
    EXPECT_NE(shown<MacChildModeView>(root), nullptr);
    // Nothing was stored: a new start chooses again from what it finds.
    EXPECT_FALSE(h.accounts().loadPublicInfo().has_value());

    store.setMode(MacAppStore::Mode::chooser);
    chooser = shown<MacRoleChooserView>(root);
    ASSERT_NE(chooser, nullptr);
    QTest::mouseClick(chooser->parentCard(), Qt::LeftButton);
    EXPECT_EQ(store.mode(), MacAppStore::Mode::parent);
    EXPECT_NE(shown<MacParentModeView>(root), nullptr);
}

// Even with a guardian in the store, the child card still leads to child mode.
TEST(MacRoleChooserView, ThePairedMacIsStillTakenToChildMode)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    store.setGuardian(MacGuardian{"g-1", "rodzic@example.com"});
    MacRootView root(store);
    root.show();
    QTest::mouseClick(shown<MacRoleChooserView>(root)->childCard(), Qt::LeftButton);
    EXPECT_EQ(store.mode(), MacAppStore::Mode::child);
}

// Enter and leave events are sent directly; the test expects hover progress to be 1 and 0 at once,
// and the mascot scale to go from 1 to 1.05 and back.
TEST(MacRoleCard, HoverGrowsTheMascotAndComesBack)
{
    MacRoleCard card(PimoPose::hej, QStringLiteral("Ja, rodzic"), QStringLiteral("Tekst"), YPBrand::navy);
    card.resize(card.sizeHint());
    card.show();
    EXPECT_GE(card.height(), MacRoleCard::minimumCardHeight);

    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&card, &enter);
    EXPECT_TRUE(card.isHovered());
    EXPECT_DOUBLE_EQ(card.hoverProgress(), 1);
    EXPECT_DOUBLE_EQ(card.mascot()->displayScale(), 1.05);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&card, &leave);
    EXPECT_FALSE(card.isHovered());
    EXPECT_DOUBLE_EQ(card.hoverProgress(), 0);
    EXPECT_DOUBLE_EQ(card.mascot()->displayScale(), 1);
}

// Banners stand above the mode screen in the order notification, error, confirmation, whatever
// order they were set in. Closing one clears only its own store field and removes its banner; once
// all are closed the mode screen is first again.
TEST(MacRootView, BannersStandInOrderAndCloseOneByOne)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    MacRootView root(store);
    root.resize(960, 720);
    root.show();
    QVBoxLayout* column = qobject_cast<QVBoxLayout*>(root.column()->layout());
    ASSERT_NE(column, nullptr);
    // No banner: the mode's screen comes first.
    EXPECT_EQ(column->itemAt(0)->widget(), root.modeScreen());

    store.setBannerMessage(std::string("Gotowe."));
    store.setErrorMessage(std::string("Coś poszło nie tak."));
    store.setRemoteNotif(MacTolvexNotification{"n-1", "Tytuł", "Treść", std::string("https://example.com")});
    ASSERT_NE(root.notificationBanner(), nullptr);
    ASSERT_NE(root.errorBanner(), nullptr);
    ASSERT_NE(root.confirmationBanner(), nullptr);
    EXPECT_EQ(column->itemAt(0)->widget(), root.notificationBanner());
    EXPECT_EQ(column->itemAt(1)->widget(), root.errorBanner());
    EXPECT_EQ(column->itemAt(2)->widget(), root.confirmationBanner());
    EXPECT_EQ(column->itemAt(3)->widget(), root.modeScreen());
    EXPECT_EQ(root.notificationBanner()->title(), QStringLiteral("Tytuł"));
    EXPECT_EQ(root.notificationBanner()->text(), QStringLiteral("Treść"));
    // The error banner is built without a title.
    EXPECT_FALSE(root.errorBanner()->title().has_value());

    QTest::mouseClick(root.errorBanner()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(store.errorMessage().has_value());
    EXPECT_EQ(root.errorBanner(), nullptr);
    EXPECT_TRUE(store.remoteNotif().has_value());
    EXPECT_TRUE(store.bannerMessage().has_value());

    QTest::mouseClick(root.notificationBanner()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(store.remoteNotif().has_value());
    // Closing the announcement does not tell the service again.
    EXPECT_EQ(h.service->notificationSeen.count(), 0u);
    QTest::mouseClick(root.confirmationBanner()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(store.bannerMessage().has_value());
    EXPECT_EQ(column->itemAt(0)->widget(), root.modeScreen());
}

// At 1400 wide the column is capped at maxColumnWidth and centred in the viewport to within a
// point; at 700 it fills the viewport less 32 points each side, e.g. a 700-point viewport would
// give a 636-point column.
TEST(MacRootView, TheColumnIsAtMost720PointsWideAndCentred)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    MacRootView root(store);
    root.show();

    root.resize(1400, 800);
    QApplication::processEvents();
    const QRect wide = root.column()->geometry();
    EXPECT_EQ(wide.width(), MacRootView::maxColumnWidth);
    const int viewport = root.scrollArea()->viewport()->width();
    // right() is inclusive, so the space to its right is viewport - right() - 1, which must match
    // the space on the left.
    EXPECT_NEAR(wide.left(), viewport - wide.right() - 1, 1);

    root.resize(700, 800);
    QApplication::processEvents();
    const int narrowViewport = root.scrollArea()->viewport()->width();
    EXPECT_EQ(root.column()->width(), narrowViewport - 2 * 32);
}

// At 960 wide the cards split the full column side by side with an 18-point gap, and the captured
// picture must show each card's face filling its widget. At 640 the child card needs more height
// for its width, yet both cards take the same height and card rectangle, and their pills line up
// 18 points above each card's bottom.
TEST(MacRoleChooserView, TheCardsShareTheRowAndStandEquallyTall)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    MacRootView root(store);
    root.resize(960, 720);
    root.show();
    QApplication::processEvents();
    auto* chooser = shown<MacRoleChooserView>(root);
    ASSERT_NE(chooser, nullptr);
    const MacRoleCard* child = chooser->childCard();
    const MacRoleCard* parent = chooser->parentCard();

    // Side by side across the whole column, each taking half of it.
    EXPECT_EQ(child->y(), parent->y());
    EXPECT_NEAR(child->width(), parent->width(), 1);
    EXPECT_EQ(parent->geometry().right(), chooser->width() - 1);
    EXPECT_EQ(child->x(), 0);
    // Each card is its face, 18 points from the other; the shadows reach
    // beyond.
    EXPECT_EQ(chooser->width(), MacRootView::maxColumnWidth);
    EXPECT_EQ(parent->x() - child->geometry().right() - 1, 18);
    const QImage picture = root.grab().toImage();
    EXPECT_TRUE(test::faceFillsItsWidget(picture, &root, child));
    EXPECT_TRUE(test::faceFillsItsWidget(picture, &root, parent));

    // Narrower, the child's description takes a line more than the
    // parent's, yet the cards stand equally tall with their "Dalej" pills on
    // one line, at the bottom of each card.
    root.resize(640, 720);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_GT(child->heightForWidth(child->width()), parent->heightForWidth(parent->width()));
    EXPECT_EQ(child->height(), parent->height());
    EXPECT_EQ(child->cardRect(), parent->cardRect());
    EXPECT_DOUBLE_EQ(child->mapTo(chooser, child->pillRect().topLeft()).y(),
        parent->mapTo(chooser, parent->pillRect().topLeft()).y());
    EXPECT_DOUBLE_EQ(parent->cardRect().bottom() - parent->pillRect().bottom(), 18);
}

// The root keeps its screen when the store announces the same mode again, and builds a new one
// after leaving that mode and coming back.
TEST(MacRootView, AScreenKeepsItsStateWhileItsModeStays)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    store.setMode(MacAppStore::Mode::child);
    MacRootView root(store);
    QWidget* first = root.modeScreen();
    // The store announces every assignment, also of the same mode.
    store.setMode(MacAppStore::Mode::child);
    EXPECT_EQ(root.modeScreen(), first);
    store.setMode(MacAppStore::Mode::parent);
    store.setMode(MacAppStore::Mode::child);
    EXPECT_NE(root.modeScreen(), first);
}

