/*
 * Checks the parent-PIN screens (pause, unpair and uninstall) over a paired store. The fake guard
 * returns scripted PauseResult and UnpairResult values and records every PIN and pause end it
 * receives. The helpers type through key events into the brand fields, read field texts, and drive
 * the unpair confirmation QMessageBox that the view exposes through unpairDialog. Together the
 * tests set the rules the view must keep: a wrong PIN empties the field and stays on the screen
 * with the store's error, a success moves on, and only one guard check can run at a time across
 * the pause and unpair screens. Gates on the fakes hold calls open so the busy state can be
 * observed.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "GorvanMac/app-state/store-fakes.h"
#include "GorvanMac/screens/child-view-harness.h"
#include "api/api-error.h"
#include "brand/field.h"
#include "brand/filled-button.h"
#include "brand/primary-button.h"
#include "brand/step-page.h"
#include "screens/child-mode-view.h"

using namespace gorvan;
using namespace gorvan::testing;
using Screen = MacChildModeView::Screen;
using PauseResult = MacGuardIPC::PauseResult;
using UnpairResult = MacGuardIPC::UnpairResult;

namespace {

// Shows the view on the given screen.
void open(MacChildModeView& view, Screen screen)
{
    // A shorter window than the menu tests use, fixed so that clicks land the same way in every
    // test here.
    gorvan::testing::open(view, screen, QSize(560, 900));
}

// Sends real key clicks to the inner QLineEdit, so the view sees the edits the same way as typing.
// A failing ASSERT here returns only from this helper, and the test continues.
void type(const MacChildModeView& view, const char* field, const char* text)
{
    auto* input = find<GVField>(view, field);
    ASSERT_NE(input, nullptr);
    QTest::keyClicks(input->lineEdit(), QString::fromLatin1(text));
}

// The "<no field>" sentinel never equals an empty string, so a missing field cannot pass a check
// that the field is empty.
QString fieldText(const MacChildModeView& view, const char* field)
{
    auto* input = find<GVField>(view, field);
    return input ? input->text() : QStringLiteral("<no field>");
}

// Opens the confirmation with the typed PIN and gives it.
QMessageBox* askToUnpair(MacChildModeView& view)
{
    // Returns nullptr if the button is missing or the dialog is not visible within 10 s. The click
    // returns before the dialog shows, so the helper waits for it.
    auto* button = find<GVFilledButton>(view, "unpairButton");
    if (!button)
        return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return view.unpairDialog() && view.unpairDialog()->isVisible(); }, 10000))
        return nullptr;
    return view.unpairDialog();
}

// The dialog's buttons are found by the objectNames the view gives them, not by their labels.
QPushButton* dialogButton(QMessageBox* box, const char* objectName)
{
    return box->findChild<QPushButton*>(QString::fromLatin1(objectName));
}

} // namespace

// A Wrong result with 4 tries left must empty the PIN, keep the pause screen and its chosen
// duration, put the count into the store's error, and re-enable the button.
TEST(ChildPauseScreen, WrongPinEmptiesTheFieldAndStays)
{
    StoreHarness h;
    MacAppStore& store = pairedStore(h);
    // Every pause call in this test answers Wrong with 4 remaining attempts.
    h.guard->pauseCall.returns(PauseResult{PauseResult::Wrong{4}});
    MacChildModeView view(store);
    open(view, Screen::pause);

    // The offered durations, the first chosen.
    const char* radios[] = {"pauseDuration_oneHour", "pauseDuration_endOfDay", "pauseDuration_indefinite"};
    const char* labels[] = {"Na 1 godzinę", "Do końca dnia", "Do włączenia przez rodzica"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = find<QRadioButton>(view, radios[i]);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->text(), QString::fromUtf8(labels[i]));
        EXPECT_EQ(radio->isChecked(), i == 0);
    }
    QTest::mouseClick(find<QRadioButton>(view, "pauseDuration_endOfDay"), Qt::LeftButton);
    EXPECT_EQ(view.pauseDuration(), MacPauseDuration::endOfDay);
    type(view, "pausePinField", "123456");
    // The pause field feeds the same unpairPin value that the unpair screen uses.
    EXPECT_EQ(view.unpairPin(), QStringLiteral("123456"));

    auto* button = find<GVPrimaryButton>(view, "pauseButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8("Wstrzymaj ochronę"));
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked right after the click with no waiting, so the guard call must be issued during the
    // click.
    ASSERT_EQ(h.guard->pauseCall.count(), 1u);
    EXPECT_EQ(h.guard->pauseCall.calls[0], (std::vector<std::string>{"123456"}));
    // The recorded end must equal the end-of-day date computed from the fake clock's time and
    // zone.
    EXPECT_EQ(h.guard->pauseEnds[0],
        PauseDurations::endDate(h.clock->at, h.clock->zone, MacPauseDuration::endOfDay));

    // The field is emptied when the result comes back, which can be after the click returns, so
    // the test waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fieldText(view, "pausePinField").isEmpty(); }));
    EXPECT_TRUE(view.unpairPin().isEmpty());
    EXPECT_EQ(view.screen(), Screen::pause);
    EXPECT_EQ(store.errorMessage(),
        std::optional<std::string>("Nieprawidłowy kod PIN rodzica (pozostało prób przed blokadą: 4)."));
    // The choice stays for the next try, and the button takes presses again.
    EXPECT_TRUE(find<QRadioButton>(view, "pauseDuration_endOfDay")->isChecked());
    EXPECT_TRUE(find<GVPrimaryButton>(view, "pauseButton")->isEnabled());
}

// An Ok result moves to home and marks protection as paused. The indefinite choice sends no end
// date, so the recorded end is std::nullopt.
TEST(ChildPauseScreen, PausedGoesHome)
{
    StoreHarness h;
    MacAppStore& store = pairedStore(h);
    h.guard->pauseCall.returns(PauseResult{PauseResult::Ok{std::nullopt}});
    MacChildModeView view(store);
    open(view, Screen::pause);

    QTest::mouseClick(find<QRadioButton>(view, "pauseDuration_indefinite"), Qt::LeftButton);
    type(view, "pausePinField", "123456");
    QTest::mouseClick(find<GVPrimaryButton>(view, "pauseButton"), Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor([&] { return view.screen() == Screen::home; }));
    EXPECT_TRUE(store.protectionPaused());
    EXPECT_EQ(h.guard->pauseEnds, (std::vector<std::optional<Timestamp>>{std::nullopt}));
    EXPECT_TRUE(view.unpairPin().isEmpty());
}

// Busy state comes from the store, not only from the view's own calls: setIsBusy alone makes the
// button busy and disabled.
TEST(ChildPauseScreen, ButtonWaitsWhileTheStoreIsBusy)
{
    StoreHarness h;
    MacAppStore& store = pairedStore(h);
    MacChildModeView view(store);
    open(view, Screen::pause);
    EXPECT_FALSE(find<GVPrimaryButton>(view, "pauseButton")->isBusy());
    ASSERT_TRUE(redrawsAfter(view, [&] { store.setIsBusy(true); }));
    EXPECT_TRUE(find<GVPrimaryButton>(view, "pauseButton")->isBusy());
    EXPECT_FALSE(find<GVPrimaryButton>(view, "pauseButton")->isEnabled());
}

// The unpair button stays disabled until a PIN is typed. Closing the confirmation with Escape or
// Anuluj sends nothing and keeps the typed PIN for the next try.
TEST(ChildUnpairScreen, ButtonNeedsAPinAndAnulujSendsNothing)
{
    StoreHarness h;
    MacAppStore& store = pairedStore(h);
    MacChildModeView view(store);
    open(view, Screen::unpair);

    auto* button = find<GVFilledButton>(view, "unpairButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8("Odłącz ten Mac"));
    EXPECT_FALSE(button->isEnabled());
    // A press on the dimmed button asks nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    // A click on the disabled button must neither set the confirmation flag nor create a dialog.
    EXPECT_FALSE(view.confirmUnpair());
    EXPECT_EQ(view.unpairDialog(), nullptr);

    // A single digit is enough to enable the button. The length is not checked here.
    type(view, "unpairPinField", "1");
    EXPECT_TRUE(button->isEnabled());
    // Appends to the "1" already in the field, so it now holds "123456", which is what the field
    // must keep after each cancel.
    type(view, "unpairPinField", "23456");

    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "escape" : "Anuluj");
        QMessageBox* box = askToUnpair(view);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(view.confirmUnpair());
        EXPECT_EQ(box->text(), QString::fromUtf8("Odłączyć ten Mac od konta rodzica?"));
        if (byEscape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            QTest::mouseClick(dialogButton(box, "unpairCancelButton"), Qt::LeftButton);
        // The dialog goes away after it closes, and the view must also clear the confirmation
        // flag.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.unpairDialog() == nullptr; }));
        EXPECT_FALSE(view.confirmUnpair());
        EXPECT_EQ(h.guard->unpairCall.count(), 0u);
        EXPECT_EQ(fieldText(view, "unpairPinField"), QStringLiteral("123456"));
    }
}

// Confirming sends the typed PIN to the guard exactly once. A Wrong answer empties the field,
// shows the remaining-tries message and stays on the unpair screen.
TEST(ChildUnpairScreen, ConfirmedUnpairSendsThePinOnceAndEmptiesTheField)
{
    StoreHarness h;
    MacAppStore& store = pairedStore(h);
    h.guard->unpairCall.returns(UnpairResult{UnpairResult::Wrong{2}});
    MacChildModeView view(store);
    open(view, Screen::unpair);
    type(view, "unpairPinField", "654321");

    QMessageBox* box = askToUnpair(view);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(dialogButton(box, "unpairConfirmButton"), Qt::LeftButton);
    ASSERT_EQ(h.guard->unpairCall.count(), 1u);
    EXPECT_EQ(h.guard->unpairCall.calls[0], (std::vector<std::string>{"654321"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fieldText(view, "unpairPinField").isEmpty(); }));
    EXPECT_FALSE(view.confirmUnpair());
    EXPECT_EQ(view.screen(), Screen::unpair);
    EXPECT_EQ(store.errorMessage(),
        std::optional<std::string>("Nieprawidłowy kod PIN rodzica (pozostało prób przed blokadą: 2)."));
    // With the field emptied, the button goes back to disabled.
    EXPECT_FALSE(find<GVFilledButton>(view, "unpairButton")->isEnabled());
}

// A successful unpair leaves child mode at once: the store is back at the chooser with no
// credentials, checked right after the click.
TEST(ChildUnpairScreen, SuccessLeavesChildMode)
{
    StoreHarness h;
    MacAppStore& store = pairedStore(h);
    h.guard->unpairCall.returns(UnpairResult{UnpairResult::Ok{true}});
    MacChildModeView view(store);
    open(view, Screen::unpair);
    type(view, "unpairPinField", "654321");
    QMessageBox* box = askToUnpair(view);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(dialogButton(box, "unpairConfirmButton"), Qt::LeftButton);
    EXPECT_EQ(store.mode(), MacAppStore::Mode::chooser);
    EXPECT_FALSE(store.childCreds().has_value());
    EXPECT_TRUE(view.unpairPin().isEmpty());
}

// The guard counts every PIN it checks towards its lockout: a press while a
// check is on its way must not send another.
TEST(ChildPinScreens, NoSecondAttemptWhileOneRuns)
{
    StoreHarness h;
    MacAppStore& store = pairedStore(h);
    h.guard->pauseCall.returns(PauseResult{PauseResult::Wrong{4}});
    // Holding the gate keeps the first PIN check running, so later clicks arrive while it is still
    // in flight.
    h.guard->pauseCall.gate.hold();
    MacChildModeView view(store);
    open(view, Screen::pause);
    type(view, "pausePinField", "123456");

    // Two presses before the page could show anything.
    auto* button = find<GVPrimaryButton>(view, "pauseButton");
    // Two direct click() calls run before any event is processed, so the page is not redrawn in
    // between. The view itself must refuse the second one.
    button->click();
    button->click();
    EXPECT_EQ(h.guard->pauseCall.count(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<GVPrimaryButton>(view, "pauseButton")->isBusy(); }));
    // A real mouse click on the redrawn busy button must not send anything either.
    QTest::mouseClick(find<GVPrimaryButton>(view, "pauseButton"), Qt::LeftButton);
    EXPECT_EQ(h.guard->pauseCall.count(), 1u);

    // Unpair waits for it too.
    ASSERT_TRUE(redrawsAfter(view, [&] { view.setScreen(Screen::unpair); }));
    type(view, "unpairPinField", "123456");
    auto* unpair = find<GVFilledButton>(view, "unpairButton");
    EXPECT_TRUE(unpair->isBusy());
    EXPECT_FALSE(unpair->isEnabled());

    // After the pause call ends, the unpair button becomes usable, and no unpair call was made
    // while it waited.
    h.guard->pauseCall.gate.releaseAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find<GVFilledButton>(view, "unpairButton")->isBusy(); }));
    EXPECT_EQ(h.guard->pauseCall.count(), 1u);
    EXPECT_EQ(h.guard->unpairCall.count(), 0u);

    // And the other way round: an unpair on its way holds the confirmation
    // and the pause button back.
    h.guard->unpairCall.gate.hold();
    type(view, "unpairPinField", "654321");
    QMessageBox* box = askToUnpair(view);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(dialogButton(box, "unpairConfirmButton"), Qt::LeftButton);
    ASSERT_EQ(h.guard->unpairCall.count(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<GVFilledButton>(view, "unpairButton")->isBusy(); }));
    ASSERT_TRUE(redrawsAfter(view, [&] { view.setScreen(Screen::pause); }));
    auto* pause = find<GVPrimaryButton>(view, "pauseButton");
    EXPECT_TRUE(pause->isBusy());
    // A click on the busy pause button adds no pause call. The count stays at the single earlier
    // call.
    pause->click();
    EXPECT_EQ(h.guard->pauseCall.count(), 1u);
    h.guard->unpairCall.gate.releaseAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find<GVPrimaryButton>(view, "pauseButton")->isBusy(); }));
    EXPECT_EQ(h.guard->unpairCall.count(), 1u);
}

// Uninstall needs no PIN. While it runs, the store is busy and the button is disabled. A thrown
// error ends the busy state and leaves the screen usable.
TEST(ChildUninstallScreen, RemovesWithoutPinAndWaitsWhileBusy)
{
    StoreHarness h;
    MacAppStore& store = pairedStore(h);
    // The gate holds the uninstall call, so the busy state can be checked before it finishes.
    h.setup->uninstall.gate.hold();
    MacChildModeView view(store);
    open(view, Screen::uninstall);

    auto* button = find<GVFilledButton>(view, "uninstallButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8("Usuń YoPimo z tego Maca"));
    EXPECT_EQ(find<GVField>(view, "unpairPinField"), nullptr);
    EXPECT_TRUE(button->isEnabled());

    ASSERT_TRUE(redrawsAfter(view, [&] { QTest::mouseClick(button, Qt::LeftButton); }));
    EXPECT_EQ(h.setup->uninstall.count(), 1u);
    EXPECT_TRUE(store.isBusy());
    EXPECT_FALSE(find<GVFilledButton>(view, "uninstallButton")->isEnabled());
    // No confirmation dialog is opened for uninstall.
    EXPECT_EQ(view.unpairDialog(), nullptr);

    // Set while the call is still held, so when it is released that call ends by throwing this
    // error.
    h.setup->uninstall.throws(MacError(1, "Nie udało się usunąć YoPimo."));
    ASSERT_TRUE(redrawsAfter(view, [&] { h.setup->uninstall.gate.releaseAll(); }));
    EXPECT_FALSE(store.isBusy());
    EXPECT_EQ(view.screen(), Screen::uninstall);
    EXPECT_TRUE(find<GVFilledButton>(view, "uninstallButton")->isEnabled());
}
