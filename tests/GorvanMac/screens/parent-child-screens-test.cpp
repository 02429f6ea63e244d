/*
 * Tests the parent-mode child, pairing-code and device screens of MacParentModeView. Each test
 * builds a SignedInParent, fills its store with children, devices, codes or ages, moves the view
 * to a screen with at(), then finds widgets by object name on the page drawn now and clicks them.
 * The harness's fake service records every call with its string arguments and can be told to
 * return, throw or hold, so each test checks both what the screen draws and what it sends. Code
 * expiry is measured against the harness clock, p.h.clock->at, so the tests offset expiries from
 * it.
 */
#include <chrono>

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <gtest/gtest.h>

#include "api/api-error.h"
#include "brand/brand.h"
#include "brand/choice-row.h"
#include "brand/link-button.h"
#include "brand/primary-button.h"
#include "brand/status-pill.h"
#include "brand/step-header.h"
#include "brand/theme.h"
#include "face-probe.h"
#include "parent-screens-fixture.h"
#include "screens/screen-text.h"

using namespace gorvan;
using namespace gorvan::testing;

using Screen = MacParentModeView::Screen;

namespace {

// Builds a pairing code from its digits and expiry; the screens compare the expiry with the
// harness clock, so callers pass p.h.clock->at plus or minus an offset.
MacPairingCode code(std::string text, Timestamp expiresAt)
{
    return MacPairingCode{std::move(text), expiresAt};
}

// Searched from the view rather than from page(), so the dialog is found whatever page is current;
// nullptr means no unpair dialog is open.
QMessageBox* unpairDialog(MacParentModeView& view)
{
    return view.findChild<QMessageBox*>(QStringLiteral("unpairDialog"));
}

} // namespace

TEST(ParentChildScreen, OnlyExactlyAppliedCountsAsProtected)
{
    struct Case {
        const char* syncState;
        bool applied;
    };
    // The match is exact and case-sensitive: a capital letter, a trailing space or an empty state
    // each count as not yet applied.
    const Case cases[] = {{"applied", true}, {"Applied", false}, {"pending", false}, {"applied ", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.syncState);
        // A fresh fixture per case, so no view, page or store state carries over from one sync
        // state to the next.
        SignedInParent p;
        p.store.setChildren({child("c1", "Ola", {device("d1", "c1", "Laptop Oli", c.syncState)})});

        p.at(Screen::child(QStringLiteral("c1")));
        auto* row = p.find<GVChoiceRow>(QStringLiteral("deviceRow:d1"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->title(), QStringLiteral("Laptop Oli"));
        EXPECT_EQ(row->icon(), c.applied ? QStringLiteral("checkmark.shield.fill") : QStringLiteral("clock.fill"));
        EXPECT_EQ(row->subtitle(),
            c.applied ? QStringLiteral("Ochrona działa") : QStringLiteral("Jeszcze nie odebrało ustawień"));
        // The row colour comes from YPBrand while the device pill below uses GVTheme; each widget
        // is checked against its own palette.
        EXPECT_EQ(row->color(), c.applied ? YPBrand::green : YPBrand::amber);

        p.at(Screen::device(QStringLiteral("d1")));
        auto* pill = p.find<YPStatusPill>(QStringLiteral("deviceStatus"));
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->text(), c.applied ? QStringLiteral("Ochrona działa") : QStringLiteral("Czeka na ustawienia"));
        EXPECT_EQ(pill->color(), c.applied ? GVTheme::green : GVTheme::amber);
        auto* header = p.find<GVStepHeader>(QStringLiteral("deviceHeader"));
        EXPECT_EQ(header->title(), QStringLiteral("Laptop Oli"));
        // An applied device has no header subtitle at all, which is nullopt rather than an empty
        // string.
        EXPECT_EQ(header->subtitle(),
            c.applied ? std::nullopt : std::optional(QStringLiteral("Urządzenie jeszcze nie odebrało ustawień.")));
    }
}

TEST(ParentChildScreen, DevicesLeadToTheirScreenAndAChildWithoutOnesOffersOnlyAdding)
{
    SignedInParent p;
    p.store.setChildren({child("c1", "Ola", {device("d1", "c1", "Laptop Oli"), device("d2", "c1", "iPad")}),
        child("c2", "Kuba")});

    p.at(Screen::child(QStringLiteral("c1")));
    EXPECT_EQ(p.find<GVStepHeader>(QStringLiteral("childHeader"))->title(), QStringLiteral("Ola"));
    EXPECT_EQ(p.find<GVStepHeader>(QStringLiteral("childHeader"))->subtitle(), QStringLiteral("Wybierz urządzenie."));
    // Three rows: one per device, d1 and d2, plus the add-device row.
    EXPECT_EQ(p.view().page()->findChildren<GVChoiceRow*>().size(), 3u);
    p.clickOn(p.find<GVChoiceRow>(QStringLiteral("deviceRow:d2")));
    EXPECT_EQ(p.view().screen(), Screen::device(QStringLiteral("d2")));

    p.at(Screen::child(QStringLiteral("c2")));
    EXPECT_EQ(p.find<GVStepHeader>(QStringLiteral("childHeader"))->subtitle(),
        QStringLiteral("Nie ma jeszcze żadnego urządzenia."));
    const auto rows = p.view().page()->findChildren<GVChoiceRow*>();
    // A child with no devices gets only the add-device row, and the header subtitle says there are
    // none.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->title(), QStringLiteral("Dodaj urządzenie"));
    EXPECT_EQ(rows[0]->subtitle(), QStringLiteral("Dostajesz kod do wpisania na urządzeniu dziecka."));
    EXPECT_EQ(rows[0]->color(), YPBrand::navy);
}

TEST(ParentChildScreen, AddingADeviceOpensTheCodeWhenOneIsHeldForTheChild)
{
    struct Case {
        const char* name;
        bool fails;
        bool olderCodeHeld;
        bool opensCode;
    };
    // The code screen opens when a code for this child is held after the request, whether the
    // request just returned one or an older one was already there.
    const Case cases[] = {
        {"a new code", false, false, true},
        {"a refusal", true, false, false},
        {"a refusal with an older code held", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedInParent p;
        p.store.setChildren({child("c1", "Ola"), child("c2", "Kuba")});
        // A code for another child does not count.
        std::map<std::string, MacPairingCode> codes{{"c2", code("111111", p.h.clock->at + std::chrono::minutes(5))}};
        // This held code expired a minute before now; it still counts as held, so even a refused
        // request opens the code screen, which then shows the expired notice.
        if (c.olderCodeHeld)
            codes.emplace("c1", code("222222", p.h.clock->at - std::chrono::minutes(1)));
        p.store.setActiveCodes(codes);
        if (c.fails)
            p.h.service->pairingCode.throws(MacError(500, "Nie udało się utworzyć kodu."));
        else
            p.h.service->pairingCode.returns(code("482913", p.h.clock->at + std::chrono::minutes(10)));

        p.at(Screen::child(QStringLiteral("c1")));
        p.clickOn(p.find<GVChoiceRow>(QStringLiteral("addDeviceRow")));
        // One click sends exactly one request, carrying only the child's id.
        ASSERT_EQ(p.h.service->pairingCode.count(), 1u);
        EXPECT_EQ(p.h.service->pairingCode.calls[0], std::vector<std::string>{"c1"});
        EXPECT_EQ(p.view().screen(), c.opensCode ? Screen::code(QStringLiteral("c1")) : Screen::child(QStringLiteral("c1")));
    }
}

TEST(ParentCodeScreen, TheCodeShowsOnlyWhileItExpiresStrictlyLaterThanNow)
{
    struct Case {
        const char* name;
        std::optional<std::chrono::microseconds> expiresIn; // none: no code held
        bool shown;
    };
    // The cut-off is strict: an expiry equal to now is already expired, while one microsecond
    // later the code still shows.
    const Case cases[] = {
        {"no code", std::nullopt, false},
        {"expired", -std::chrono::seconds(1), false},
        {"expiring now", std::chrono::microseconds(0), false},
        {"a moment left", std::chrono::microseconds(1), true},
        {"ten minutes left", std::chrono::minutes(10), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedInParent p;
        p.store.setChildren({child("c1", "Ola")});
        // With no code held at all the screen falls back to the same expired notice as for an old
        // code.
        if (c.expiresIn)
            p.store.setActiveCodes({{"c1", code("482913", p.h.clock->at + *c.expiresIn)}});

        p.at(Screen::code(QStringLiteral("c1")));
        auto* text = p.find<MacText>(QStringLiteral("pairingCode"));
        auto* expired = p.find<MacText>(QStringLiteral("codeExpired"));
        if (c.shown) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text(), QStringLiteral("482913"));
            // The digits must be selectable by mouse, which lets them be copied off the screen.
            EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
            EXPECT_EQ(expired, nullptr);
        } else {
            EXPECT_EQ(text, nullptr);
            ASSERT_NE(expired, nullptr);
            EXPECT_EQ(expired->text(), QStringLiteral("Kod wygasł."));
        }
    }
}

TEST(ParentCodeScreen, DoneReturnsToTheChildAtOnceAndReloads)
{
    SignedInParent p;
    p.store.setChildren({child("c1", "Ola")});
    p.store.setActiveCodes({{"c1", code("482913", p.h.clock->at + std::chrono::minutes(10))}});
    // The reload of children is held open, so the test can see what the view does before it
    // finishes.
    p.h.service->children.gate.hold();
    p.h.service->children.returns(std::vector<MacChild>{child("c1", "Ola", {device("d1", "c1", "Laptop Oli")})});

    p.at(Screen::code(QStringLiteral("c1")));
    p.clickOn(p.find<GVPrimaryButton>(QStringLiteral("codeDoneButton")));
    // Not waiting for the reload that is still under way.
    EXPECT_EQ(p.h.service->children.gate.waiting(), 1u);
    EXPECT_EQ(p.view().screen(), Screen::child(QStringLiteral("c1")));
    // Leaving the code screen does not drop the child's held code from the store.
    EXPECT_EQ(p.store.activeCodes().count("c1"), 1u);
    p.h.service->children.gate.releaseAll();
    p.settle();
    // After release and settle, the reloaded list, now with d1, reaches the store and the child
    // screen redraws with that row.
    EXPECT_NE(p.find<GVChoiceRow>(QStringLiteral("deviceRow:d1")), nullptr);
}

TEST(ParentDeviceScreen, EachControlSendsItsOwnRequestForTheDevice)
{
    SignedInParent p;
    p.store.setChildren({child("c1", "Ola", {device("d1", "c1", "Laptop Oli")})});
    // Lock-now and end-lock both go through the lock call, so it needs an answer for both clicks.
    p.h.service->lock.returns(openPolicy());
    // The actions reload the list after them.
    p.h.service->children.returns(p.store.children());
    p.at(Screen::device(QStringLiteral("d1")));

    struct Control {
        const char* row;
        const char* title;
        QColor color;
    };
    // Rows are clicked in this order, which fixes the order of the recorded calls checked below.
    const Control controls[] = {{"lockNowRow", "Zablokuj teraz", YPBrand::coral},
        {"endLockRow", "Zakończ blokadę", YPBrand::teal}, {"moreTimeRow", "30 minut więcej", YPBrand::violet},
        {"praiseRow", "Wyślij pochwałę", YPBrand::amber}};
    for (const Control& control : controls) {
        auto* row = p.find<GVChoiceRow>(QString::fromLatin1(control.row));
        ASSERT_NE(row, nullptr) << control.row;
        EXPECT_EQ(row->title(), QString::fromUtf8(control.title));
        EXPECT_EQ(row->color(), control.color);
        p.clickOn(row);
    }
    ASSERT_EQ(p.h.service->lock.count(), 2u);
    // The lock call carries the device id and a flag: "true" for lock-now, "false" for end-lock.
    EXPECT_EQ(p.h.service->lock.calls[0], (std::vector<std::string>{"d1", "true"}));
    EXPECT_EQ(p.h.service->lock.calls[1], (std::vector<std::string>{"d1", "false"}));
    ASSERT_EQ(p.h.service->unlock.count(), 1u);
    // More time goes through unlock with the minutes as its second argument: 30, matching the
    // row's title.
    EXPECT_EQ(p.h.service->unlock.calls[0], (std::vector<std::string>{"d1", "30"}));
    ASSERT_EQ(p.h.service->sendPraise.count(), 1u);
    // Only the device id of the praise call is checked.
    EXPECT_EQ(p.h.service->sendPraise.calls[0][0], "d1");
    // The screen stays; what came of the actions is the store's to show.
    EXPECT_EQ(p.view().screen(), Screen::device(QStringLiteral("d1")));
}

TEST(ParentDeviceScreen, TheAgePickerSendsOnlyTheUsersChoice)
{
    SignedInParent p;
    p.store.setChildren({child("c1", "Ola", {device("d1", "c1", "Laptop Oli"), device("d2", "c1", "iPad")})});
    p.at(Screen::device(QStringLiteral("d1")));

    auto* picker = p.find<QComboBox>(QStringLiteral("agePicker"));
    ASSERT_NE(picker, nullptr);
    // Fourteen entries, ages 4 to 17; the unit word follows Polish plural forms, "lata" for 4 and
    // "lat" from 5.
    ASSERT_EQ(picker->count(), 14);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("4 lata"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("5 lat"));
    EXPECT_EQ(picker->itemText(13), QStringLiteral("17 lat"));
    // Never chosen in this run: 11.
    EXPECT_EQ(picker->currentText(), QStringLiteral("11 lat"));

    // Drawn again with an age kept for the device: shown, nothing sent.
    p.store.setSelectedAges({{"d1", 7}});
    // The redraw picks up the age kept for d1 and shows 7 without treating it as a choice.
    p.settle();
    EXPECT_EQ(p.find<QComboBox>(QStringLiteral("agePicker"))->currentText(), QStringLiteral("7 lat"));
    p.store.setIsBusy(true);
    // Toggling busy forces another redraw; filling the picker from the store must not count as a
    // user choice, so no age request goes out.
    p.store.setIsBusy(false);
    p.settle();
    EXPECT_EQ(p.h.service->age.count(), 0u);

    // The user's choice goes at once into the store and out to the service;
    // it stays even when the service refuses it.
    p.h.service->age.throws(MacError(500, "Nie udało się ustawić wieku."));
    picker = p.find<QComboBox>(QStringLiteral("agePicker"));
    picker->setFocus();
    // Home moves the focused picker to its first item, index 0, age 4; this is a change made by
    // the user, so it is sent.
    QTest::keyClick(picker, Qt::Key_Home);
    p.settle();
    ASSERT_EQ(p.h.service->age.count(), 1u);
    EXPECT_EQ(p.h.service->age.calls[0], (std::vector<std::string>{"d1", "4"}));
    // The store keeps 4 even though the service threw; the error text of the MacError becomes the
    // store's error message.
    EXPECT_EQ(p.store.selectedAges().at("d1"), 4);
    EXPECT_EQ(p.store.errorMessage(), "Nie udało się ustawić wieku.");
    EXPECT_EQ(p.find<QComboBox>(QStringLiteral("agePicker"))->currentText(), QStringLiteral("4 lata"));

    // Another device keeps its own.
    p.at(Screen::device(QStringLiteral("d2")));
    // d2 has no kept age, so it falls back to 11, and drawing it sends nothing.
    EXPECT_EQ(p.find<QComboBox>(QStringLiteral("agePicker"))->currentText(), QStringLiteral("11 lat"));
    EXPECT_EQ(p.h.service->age.count(), 1u);
}

TEST(ParentDeviceScreen, TheUnpairDialogCancelsOrUnpairsAndReturnsToTheChild)
{
    SignedInParent p;
    p.store.setChildren({child("c1", "Ola", {device("d1", "c1", "Laptop Oli")})});
    MacParentModeView& view = p.at(Screen::device(QStringLiteral("d1")));
    EXPECT_EQ(unpairDialog(view), nullptr);

    p.clickOn(p.find<GVLinkButton>(QStringLiteral("unpairDeviceLink")));
    // deviceToUnpair holds the device's id for as long as its dialog is open.
    EXPECT_EQ(view.deviceToUnpair(), QStringLiteral("d1"));
    QMessageBox* dialog = unpairDialog(view);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->text(), QStringLiteral("Odłączyć Laptop Oli?"));
    EXPECT_EQ(dialog->informativeText(), QStringLiteral("Ochrona na tym urządzeniu wyłączy się. Żeby ją przywrócić, "
                                                         "trzeba będzie połączyć je ponownie kodem."));
    // A redraw (a reload renamed the device) keeps the one dialog, named anew.
    p.store.setChildren({child("c1", "Ola", {device("d1", "c1", "MacBook Oli")})});
    p.settle();
    // The same dialog object survives the redraw; only its text is rebuilt from the renamed
    // device.
    EXPECT_EQ(unpairDialog(view), dialog);
    EXPECT_EQ(dialog->text(), QStringLiteral("Odłączyć MacBook Oli?"));

    // Cancel: nothing sent, nothing to unpair.
    dialog->findChild<QAbstractButton*>(QStringLiteral("unpairCancelButton"))->click();
    p.settle();
    // Cancel clears the pending id and closes the dialog, leaving the device screen in place.
    EXPECT_FALSE(view.deviceToUnpair().has_value());
    EXPECT_EQ(unpairDialog(view), nullptr);
    EXPECT_EQ(p.h.service->unpairDevice.count(), 0u);
    EXPECT_EQ(view.screen(), Screen::device(QStringLiteral("d1")));

    // Confirm, with the service refusing: unpair asked, back to the child all the same.
    p.h.service->unpairDevice.throws(MacError(500, "Nie udało się odłączyć urządzenia."));
    p.clickOn(p.find<GVLinkButton>(QStringLiteral("unpairDeviceLink")));
    dialog = unpairDialog(view);
    ASSERT_NE(dialog, nullptr);
    // The service is set to throw, yet the view still clears the pending id and goes back to the
    // child.
    dialog->findChild<QAbstractButton*>(QStringLiteral("unpairConfirmButton"))->click();
    p.settle();
    ASSERT_EQ(p.h.service->unpairDevice.count(), 1u);
    EXPECT_EQ(p.h.service->unpairDevice.calls[0], std::vector<std::string>{"d1"});
    EXPECT_FALSE(view.deviceToUnpair().has_value());
    EXPECT_EQ(unpairDialog(view), nullptr);
    EXPECT_EQ(view.screen(), Screen::child(QStringLiteral("c1")));
}

TEST(ParentDeviceScreen, ADeviceGoneFromTheListClosesItsDialog)
{
    SignedInParent p;
    p.store.setChildren({child("c1", "Ola", {device("d1", "c1", "Laptop Oli")})});
    MacParentModeView& view = p.at(Screen::device(QStringLiteral("d1")));
    p.clickOn(p.find<GVLinkButton>(QStringLiteral("unpairDeviceLink")));
    ASSERT_NE(unpairDialog(view), nullptr);

    // A reload no longer lists it: the home screen shows, and no dialog for it.
    p.store.setChildren({child("c1", "Ola")});
    // waitFor keeps running the event loop for up to 30 seconds, beyond the three rounds settle
    // runs, until the dialog has closed.
    ASSERT_TRUE(p.waitFor([&] { return unpairDialog(view) == nullptr; }));
    EXPECT_FALSE(view.deviceToUnpair().has_value());
    // Losing the device from the list closes its dialog without asking the service to unpair it.
    EXPECT_EQ(p.h.service->unpairDevice.count(), 0u);
}

TEST(ParentChildScreens, SurfacesStandFlushWithTheRowsAroundThem)
{
    // A shadowed surface is laid out as itself, like the rows: its edges are
    // theirs and its white face reaches them.
    struct Case {
        const char* name;
        Screen screen;
        const char* surface;
        const char* beside;
    };
    const Case cases[] = {
        {"age row", Screen::device(QStringLiteral("d1")), "ageRow", "lockNowRow"},
        {"pairing code", Screen::code(QStringLiteral("c1")), "codeBox", "codeDoneButton"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedInParent p;
        p.store.setChildren({child("c1", "Ola", {device("d1", "c1", "Laptop Oli")})});
        // A held code is needed for the code screen to draw codeBox; the device case only needs
        // d1.
        p.store.setActiveCodes({{"c1", code("482913", p.h.clock->at + std::chrono::minutes(10))}});
        MacParentModeView& view = p.at(c.screen);
        auto* surface = p.find<QWidget>(QString::fromLatin1(c.surface));
        auto* beside = p.find<QWidget>(QString::fromLatin1(c.beside));
        ASSERT_NE(surface, nullptr);
        ASSERT_NE(beside, nullptr);
        QWidget* column = view.page()->column();
        // Both widgets are mapped into the page column, so their left edges compare in one
        // coordinate space.
        EXPECT_EQ(surface->mapTo(column, QPoint(0, 0)).x(), beside->mapTo(column, QPoint(0, 0)).x());
        EXPECT_EQ(surface->width(), beside->width());
        // The probe checks the grabbed image of the whole view to see the surface's white face
        // reach the surface's own edges.
        EXPECT_TRUE(test::faceFillsItsWidget(view.grab().toImage(), &view, surface));
    }
}
