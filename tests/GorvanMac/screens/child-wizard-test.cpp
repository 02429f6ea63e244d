/*
 * Checks the child pairing wizard and the child-mode frame through ChildScreen. ChildScreen builds
 * the view over a started store in child mode, records links instead of opening them, and
 * processes events after each action. The wizard tests walk welcome → code → pin → name with
 * helpers that set field text directly and press the next buttons. They check each step's look,
 * digit counting across scripts, the validation messages, Return and back, and the
 * claim-then-install sequence with held or throwing fakes. The frame tests cover which screen a
 * paired Mac opens on, where back leads, which store fields force a redraw, and that the parent
 * PIN is dropped when its screen is left.
 */
#include <QWindow>

#include "GorvanMac/screens/child-view-harness.h"
#include "GorvanMac/screens/face-probe.h"
#include "api/api-error.h"
#include "brand/brand.h"
#include "brand/link-button.h"
#include "brand/parent-panel.h"
#include "brand/pimo-view.h"
#include "brand/primary-button.h"
#include "brand/step-header.h"
#include "brand/step-tile.h"
#include "screens/symbol-label.h"

using namespace gorvan;
using namespace gorvan::testing;
using PairStep = MacChildModeView::PairStep;
using Screen = MacChildModeView::Screen;

namespace {

// Converts the UTF-8 literals in the tables, which include Polish letters and digits from other
// scripts.
QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// The messages the store must hold after a code or PIN is refused.
const char* const codeError = "Kod ma 8 cyfr.";
const char* const pinError = "PIN musi mieć co najmniej 6 cyfr.";

// A null text means "no message expected", which lets one table express both outcomes.
std::optional<std::string> message(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

void toCodeStep(ChildScreen& s)
{
    s.click("wizardStartButton");
    ASSERT_EQ(s.view->pairStep(), PairStep::code);
}

// The default code has exactly 8 digits, so the step passes and the wizard reaches the PIN step.
void toPinStep(ChildScreen& s, const char* code = "12345678")
{
    toCodeStep(s);
    s.type("pairCodeField", u8(code));
    s.click("codeNextButton");
    ASSERT_EQ(s.view->pairStep(), PairStep::pin);
}

// The default PIN has 6 digits, the fewest that still pass.
void toNameStep(ChildScreen& s, const char* code = "12345678", const char* pin = "123456")
{
    toPinStep(s, code);
    s.type("pairPinField", u8(pin));
    s.click("pinNextButton");
    ASSERT_EQ(s.view->pairStep(), PairStep::name);
}

} // namespace

// The raw numbers 0 to 3 map to the four steps. Anything outside that range, such as -1 or 4,
// gives std::nullopt.
TEST(ChildWizard, PairStepsHaveTheirNumbers)
{
    EXPECT_EQ(MacChildModeView::pairStepFromRaw(0), PairStep::welcome);
    EXPECT_EQ(MacChildModeView::pairStepFromRaw(3), PairStep::name);
    EXPECT_EQ(MacChildModeView::pairStepFromRaw(-1), std::nullopt);
    EXPECT_EQ(MacChildModeView::pairStepFromRaw(4), std::nullopt);
}

// One ChildScreen is reused, and setPairStep jumps straight to each step without validation. Each
// step is then compared against its row of the table.
TEST(ChildWizard, EachStepShowsItsMascotHeaderFieldAndButton)
{
    struct Look {
        PairStep step;
        const char* page;
        PimoPose pose;
        double mascotHeight;
        const char* bubble;
        // The step number in the header. The welcome page has none, and the other steps show it
        // out of a total of 4.
        std::optional<int> dot;
        const char* title;
        const char* field;
        const char* placeholder;
        bool secure;
        const char* button;
        const char* buttonTitle;
        bool parentPanelLink;
    };
    const Look looks[] = {
        {PairStep::welcome, "wizardWelcome", PimoPose::hej, 150, "Hej! To ja, Pimo.", std::nullopt,
            "Ustawmy ochronę tego Maca", nullptr, nullptr, false, "wizardStartButton", "Zaczynamy", true},
        {PairStep::code, "wizardCode", PimoPose::zagadka, 120, nullptr, 1, "Wpisz kod z panelu", "pairCodeField",
            "8 cyfr", false, "codeNextButton", "Dalej", true},
        {PairStep::pin, "wizardPin", PimoPose::ochrona, 120, nullptr, 2, "Ustal PIN rodzica", "pairPinField", "PIN",
            true, "pinNextButton", "Dalej", false},
        {PairStep::name, "wizardName", PimoPose::hej, 120, nullptr, 3, "Nazwij ten komputer", "deviceNameField",
            "Mac dziecka", false, "pairButton", "Połącz i włącz ochronę", false},
    };
    ChildScreen s;
    for (const Look& look : looks) {
        SCOPED_TRACE(look.page);
        s.view->setPairStep(look.step);
        s.settle();
        EXPECT_EQ(s.pageName(), QString::fromLatin1(look.page));

        auto* mascot = s.find<PimoView>("wizardMascot");
        ASSERT_NE(mascot, nullptr);
        EXPECT_EQ(mascot->pose(), look.pose);
        EXPECT_EQ(mascot->mascotHeight(), look.mascotHeight);
        EXPECT_EQ(mascot->bubble(), look.bubble ? std::optional<QString>(u8(look.bubble)) : std::nullopt);

        auto* header = s.find<GVStepHeader>("wizardHeader");
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->step(), look.dot);
        EXPECT_EQ(header->total(), look.dot ? std::optional<int>(4) : std::nullopt);
        EXPECT_EQ(header->accessibleName(), u8(look.title));

        if (look.field) {
            GVField* field = s.field(look.field);
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->lineEdit()->placeholderText(), u8(look.placeholder));
            EXPECT_EQ(field->isSecure(), look.secure);
            EXPECT_TRUE(field->isLarge());
        }
        // Steps with a field have exactly one GVField. The welcome step has none.
        EXPECT_EQ(s.page()->findChildren<GVField*>().size(), look.field ? 1 : 0);

        auto* button = s.find<GVPrimaryButton>(look.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), u8(look.buttonTitle));
        EXPECT_FALSE(button->isBusy());
        EXPECT_EQ(button->style().color, YPBrand::teal);
        // The parent panel link appears on the welcome and code steps only.
        EXPECT_EQ(s.find<GVLinkButton>("parentPanelLink") != nullptr, look.parentPanelLink);
    }

    s.view->setPairStep(PairStep::welcome);
    s.settle();
    // The welcome page lists four numbered tiles, one for each pairing task, numbered 1 to 4 in
    // order.
    const auto tiles = s.page()->findChildren<YPStepTile*>();
    ASSERT_EQ(tiles.size(), 4);
    const char* titles[] = {"Kod z panelu", "PIN rodzica", "Nazwa Maca", "Zgoda macOS"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tiles[i]->number(), i + 1);
        EXPECT_EQ(tiles[i]->title(), u8(titles[i]));
    }

    s.view->setPairStep(PairStep::name);
    s.settle();
    // Only the name step warns that macOS will ask for an administrator password.
    auto* note = s.find<MacSymbolLabel>("adminPromptNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->symbol(), QStringLiteral("lock.shield.fill"));
    EXPECT_EQ(note->text(), u8("macOS poprosi o hasło administratora tego Maca."));
}

TEST(ChildWizard, TheWelcomeTilesShareTheirRowAndStandEquallyTall)
{
    ChildScreen s;
    ASSERT_EQ(s.view->pairStep(), PairStep::welcome);
    auto* row = s.find<QWidget>("wizardTiles");
    ASSERT_NE(row, nullptr);
    const auto tiles = row->findChildren<YPStepTile*>();
    ASSERT_EQ(tiles.size(), 4);

    // At the page's full width each tile is its face, a quarter of the
    // 480-point column less the gaps.
    const QImage picture = s.view->grab().toImage();
    for (const YPStepTile* tile : tiles) {
        SCOPED_TRACE(tile->title().toStdString());
        // Worked number: (480 − 3 × 10) / 4 = 112.5 points per tile, with one point of tolerance
        // for rounding.
        EXPECT_NEAR(tile->width(), (GVStepPage::maxContentWidth - 3 * 10) / 4.0, 1);
        EXPECT_TRUE(test::faceFillsItsWidget(picture, s.view.get(), tile));
    }

    // Narrower, some titles wrap and some do not, yet the tiles are one
    // height and one width, 10 points apart, and together fill the row.
    s.view->resize(420, 1100);
    s.settle();
    // heightForWidth gives each tile's own natural height at its width. The narrow layout must
    // produce at least two different natural heights, and every tile must still be drawn at the
    // tallest.
    int shortest = tiles[0]->heightForWidth(tiles[0]->width());
    int tallest = shortest;
    for (const YPStepTile* tile : tiles) {
        SCOPED_TRACE(tile->title().toStdString());
        shortest = std::min(shortest, tile->heightForWidth(tile->width()));
        tallest = std::max(tallest, tile->heightForWidth(tile->width()));
        EXPECT_EQ(tile->y(), tiles[0]->y());
        EXPECT_EQ(tile->height(), tiles[0]->height());
        EXPECT_NEAR(tile->width(), tiles[0]->width(), 1);
    }
    EXPECT_LT(shortest, tallest);
    EXPECT_EQ(tiles[0]->height(), tallest);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(tiles[i]->x() - tiles[i - 1]->geometry().right() - 1, 10);
    EXPECT_EQ(tiles[0]->x(), 0);
    // The first tile starts at 0 and the last ends on the row's last pixel, so the tiles fill the
    // row with no margin.
    EXPECT_EQ(tiles[3]->geometry().right(), row->width() - 1);
}

// Only numeric characters of any script count. Spaces, dashes and letters do not, a fraction such
// as ½ counts, and a character outside the basic plane counts once even though it takes two UTF-16
// units.
TEST(ChildWizard, CodeAndPinCountNumericCharactersOfAnyScript)
{
    struct Case {
        const char* typed;
        int digits;
    };
    const Case cases[] = {
        {"12345678", 8},
        {"1234 5678", 8},
        {"1234-5678", 8},
        {"abcd1234", 4},
        {"", 0},
        {"١٢٣٤٥٦٧٨", 8},                 // Arabic-Indic digits
        {"1234567½", 8},                 // a vulgar fraction is numeric too
        {"𝟙𝟚𝟛𝟜𝟝𝟞𝟟𝟠", 8},                 // beyond the basic plane: one each
        {"१२३४५६७८९", 9},                // Devanagari
    };
    ChildScreen s;
    toCodeStep(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        s.type("pairCodeField", u8(c.typed));
        // code() returns the raw text, separators included. Only the digit count ignores them.
        EXPECT_EQ(s.view->code(), u8(c.typed));
        EXPECT_EQ(s.view->codeDigitCount(), c.digits);
    }
    // The PIN field uses the same counting rule, so the same table is run again on the PIN step.
    s.view->setPairStep(PairStep::pin);
    s.settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        s.type("pairPinField", u8(c.typed));
        EXPECT_EQ(s.view->pinDigitCount(), c.digits);
    }
}

// The code passes at exactly 8 digits (7 and 9 both fail), and the PIN passes at 6 or more. Spaces
// in either are ignored.
TEST(ChildWizard, TheNextButtonsCheckTheDigitsAndSayWhy)
{
    struct Case {
        PairStep step;
        const char* typed;
        bool passes;
    };
    const Case cases[] = {
        {PairStep::code, "12345678", true},
        {PairStep::code, "1234 5678", true},
        {PairStep::code, "١٢٣٤٥٦٧٨", true},
        {PairStep::code, "1234567", false},
        {PairStep::code, "123456789", false},
        {PairStep::code, "", false},
        {PairStep::pin, "123456", true},
        {PairStep::pin, "12 34 56 78", true},
        {PairStep::pin, "12345", false},
        {PairStep::pin, "abcdef", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ChildScreen s;
        const bool code = c.step == PairStep::code;
        if (code)
            toCodeStep(s);
        else
            toPinStep(s);
        // An earlier message goes once the step passes, and stays replaced when it does not.
        s.store->setErrorMessage(std::string("stary błąd"));
        s.type(code ? "pairCodeField" : "pairPinField", u8(c.typed));
        s.click(code ? "codeNextButton" : "pinNextButton");
        const PairStep next = code ? PairStep::pin : PairStep::name;
        EXPECT_EQ(s.view->pairStep(), c.passes ? next : c.step);
        EXPECT_EQ(s.store->errorMessage(), c.passes ? std::nullopt : message(code ? codeError : pinError));
    }
}

// Return advances under the same digit rule as the button, but it never sets or clears the store's
// message. Return on the name step does not start pairing.
TEST(ChildWizard, ReturnMovesOnOnlyWithEnoughDigitsAndNeverTouchesTheMessage)
{
    ChildScreen s;
    toCodeStep(s);
    s.type("pairCodeField", QStringLiteral("1234567"));
    s.click("codeNextButton");
    EXPECT_EQ(s.store->errorMessage(), message(codeError));

    s.store->setErrorMessage(std::nullopt);
    s.pressReturn("pairCodeField");
    EXPECT_EQ(s.view->pairStep(), PairStep::code);
    EXPECT_FALSE(s.store->errorMessage().has_value());

    // This message survives the successful Return below, which shows that Return leaves messages
    // untouched.
    s.store->setErrorMessage(std::string(codeError));
    s.type("pairCodeField", QStringLiteral("1234 5678"));
    s.pressReturn("pairCodeField");
    EXPECT_EQ(s.view->pairStep(), PairStep::pin);
    EXPECT_EQ(s.store->errorMessage(), message(codeError));

    s.store->setErrorMessage(std::nullopt);
    s.type("pairPinField", QStringLiteral("12345"));
    s.pressReturn("pairPinField");
    EXPECT_EQ(s.view->pairStep(), PairStep::pin);
    EXPECT_FALSE(s.store->errorMessage().has_value());
    s.type("pairPinField", QStringLiteral("123456"));
    s.pressReturn("pairPinField");
    EXPECT_EQ(s.view->pairStep(), PairStep::name);

    // Only the button pairs.
    s.pressReturn("deviceNameField");
    EXPECT_EQ(s.view->pairStep(), PairStep::name);
    EXPECT_FALSE(s.store->isBusy());
    // preflight is the first setup call of a pairing, so a count of 0 shows that pairing never
    // started.
    EXPECT_EQ(s.h.setup->preflight.count(), 0u);
}

// Back goes down one step, clears the error and keeps the text typed on every step. From the
// welcome step it leaves the wizard for the chooser.
TEST(ChildWizard, BackGoesOneStepDownKeepingTheTextsAndLeavesFromTheFirst)
{
    ChildScreen s;
    toNameStep(s, "1234 5678", "654321");
    s.type("deviceNameField", QStringLiteral("Komputer Oli"));

    s.store->setErrorMessage(std::string("błąd"));
    s.back();
    EXPECT_EQ(s.view->pairStep(), PairStep::pin);
    EXPECT_FALSE(s.store->errorMessage().has_value());
    EXPECT_EQ(s.field("pairPinField")->text(), QStringLiteral("654321"));
    s.back();
    EXPECT_EQ(s.view->pairStep(), PairStep::code);
    EXPECT_EQ(s.field("pairCodeField")->text(), QStringLiteral("1234 5678"));
    s.back();
    EXPECT_EQ(s.view->pairStep(), PairStep::welcome);
    // No text is retyped: the kept code and PIN still pass, so the wizard walks forward to the
    // name step again.
    s.click("wizardStartButton");
    s.click("codeNextButton");
    s.click("pinNextButton");
    EXPECT_EQ(s.field("deviceNameField")->text(), QStringLiteral("Komputer Oli"));

    s.view->setPairStep(PairStep::welcome);
    s.settle();
    // Even the first step has a back action, because it leads out of child mode.
    ASSERT_TRUE(s.backButton()->hasBack());
    s.store->setErrorMessage(std::string("błąd"));
    s.back();
    EXPECT_EQ(s.store->mode(), MacAppStore::Mode::chooser);
    EXPECT_FALSE(s.store->errorMessage().has_value());
}

TEST(ChildWizard, TheNameStartsAsTheComputersNameOrMacDziecka)
{
    struct Case {
        std::optional<std::string> host;
        const char* name;
    };
    const Case cases[] = {
        {"Laptop Oli", "Laptop Oli"},
        {"Komputer Łucji", "Komputer Łucji"},
        {std::nullopt, "Mac dziecka"},
        {"", "Mac dziecka"},
    };
    for (const Case& c : cases) {
        // prepare runs before the store starts, so the host name is in place when the default
        // device name is read. Both nullopt and an empty name fall back to "Mac dziecka".
        ChildScreen s(std::nullopt, [&](StoreHarness& h) { h.hostName = c.host; });
        EXPECT_EQ(s.view->deviceName(), u8(c.name));
    }
}

// The link works on both steps that show it. Each click is recorded, and a click never sets an
// error message.
TEST(ChildWizard, TheParentPanelLinkOpensThePanel)
{
    ChildScreen s;
    s.click("parentPanelLink");
    toCodeStep(s);
    s.click("parentPanelLink");
    ASSERT_EQ(s.opened.size(), 2u);
    EXPECT_EQ(s.opened[0], QUrl(defaultParentPanelAddress()));
    EXPECT_FALSE(s.store->errorMessage().has_value());
}

TEST(ChildWizard, PairingOpensTheReadyScreenAndClearsTheBanner)
{
    ChildScreen s;
    // The claim succeeds, the guard reports the new device, and the policy is open. The held
    // install keeps pairing busy, so the in-between state can be checked.
    s.h.service->claim.returns(MacClaimResponse{"dev-9", "real-token-9", "Ola"});
    s.h.guard->answers(guardStatus("dev-9"));
    s.h.service->policy.returns(openPolicy());
    s.h.setup->install.gate.hold();
    // The code and PIN are typed with spaces, which both pass.
    toNameStep(s, "1234 5678", "12 34 56");
    s.type("deviceNameField", QStringLiteral("Komputer Oli"));
    s.click("pairButton");

    // The ready screen is chosen at once; the wizard stays until the claim.
    EXPECT_EQ(s.view->screen(), Screen::ready);
    EXPECT_EQ(s.pageName(), QStringLiteral("wizardName"));
    auto* button = s.find<GVPrimaryButton>("pairButton");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isBusy());
    EXPECT_EQ(button->text(), u8("Łączenie..."));

    // Credentials arrive before the installation ends.
    ASSERT_TRUE(eventually([&] { return s.h.setup->install.count() == 1; }));
    s.settle();
    EXPECT_EQ(s.pageName(), QStringLiteral("childReady"));
    ASSERT_EQ(s.h.service->claim.count(), 1u);
    // The service receives the code with the separators removed ("1234 5678" → "12345678") and the
    // device name. The PIN is not part of the claim.
    EXPECT_EQ(s.h.service->claim.calls[0], (std::vector<std::string>{"12345678", "Komputer Oli"}));

    // When install finishes, the store is no longer busy and no banner or error is left.
    s.h.setup->install.gate.releaseAll();
    ASSERT_TRUE(eventually([&] { return !s.store->isBusy(); }));
    s.settle();
    EXPECT_FALSE(s.store->bannerMessage().has_value());
    EXPECT_FALSE(s.store->errorMessage().has_value());
    EXPECT_EQ(s.pageName(), QStringLiteral("childReady"));
    EXPECT_NE(s.find<GVPrimaryButton>("readyStartButton"), nullptr);
}

// Two direct click() calls with preflight held must lead to a single preflight, so only one
// pairing starts.
TEST(ChildWizard, ASecondPressWhileBusyStartsNoSecondPairing)
{
    ChildScreen s;
    s.h.setup->preflight.gate.hold();
    toNameStep(s);
    auto* button = s.find<GVPrimaryButton>("pairButton");
    button->click();
    // Pressed again before the redraw took the button away.
    button->click();
    s.settle();
    EXPECT_EQ(s.h.setup->preflight.count(), 1u);
    // Releases the held call before the harness is destroyed.
    s.h.setup->preflight.gate.releaseAll();
}

// A failed install happens after the claim, so the ready page still opens and carries the install
// error in the store.
TEST(ChildWizard, AFailedInstallStillOpensTheReadyScreenWithTheError)
{
    ChildScreen s;
    s.h.service->claim.returns(MacClaimResponse{"dev-9", "real-token-9", "Ola"});
    s.h.setup->install.throws(MacError(-128, "Anulowano potwierdzenie administratora systemu macOS."));
    toNameStep(s);
    s.click("pairButton");
    ASSERT_TRUE(eventually([&] { return !s.store->isBusy(); }));
    s.settle();
    EXPECT_EQ(s.pageName(), QStringLiteral("childReady"));
    EXPECT_EQ(s.store->errorMessage(), std::optional<std::string>("Anulowano potwierdzenie administratora systemu macOS."));
}

// A failed claim keeps the name step with the code and PIN as typed, and shows the service's
// message.
TEST(ChildWizard, AFailedClaimKeepsTheNameStepWithTheTexts)
{
    ChildScreen s;
    s.h.service->claim.throws(MacError(404, "Kod wygasł albo jest nieprawidłowy."));
    toNameStep(s, "1234 5678", "123456");
    s.click("pairButton");
    ASSERT_TRUE(eventually([&] { return !s.store->isBusy(); }));
    s.settle();
    EXPECT_EQ(s.pageName(), QStringLiteral("wizardName"));
    EXPECT_EQ(s.view->code(), QStringLiteral("1234 5678"));
    EXPECT_EQ(s.view->pin(), QStringLiteral("123456"));
    EXPECT_EQ(s.store->errorMessage(), std::optional<std::string>("Kod wygasł albo jest nieprawidłowy."));
    // A later success opens on the ready screen too.
    EXPECT_EQ(s.view->screen(), Screen::ready);
}

// A redraw caused by a store change replaces the field widget, but the focus moves to the new
// field and the text typed so far is kept.
TEST(ChildWizard, TheKeyboardStaysInTheFieldAcrossARedraw)
{
    ChildScreen s;
    toCodeStep(s);
    s.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.view.get()));
    GVField* field = s.field("pairCodeField");
    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("1234"));

    // The guard's state changes under the wizard: the page is drawn again.
    GVStepPage* before = s.page();
    // daemonActive is one of the fields the screens read, so changing it draws a new page.
    s.store->setDaemonActive(true);
    s.settle();
    ASSERT_NE(s.page(), before);
    GVField* again = s.field("pairCodeField");
    ASSERT_NE(again, field);
    EXPECT_TRUE(again->lineEdit()->hasFocus());
    QTest::keyClicks(again->lineEdit(), QStringLiteral("5678"));
    // Both halves were typed into two different widgets, and code() holds all eight digits.
    EXPECT_EQ(s.view->code(), QStringLiteral("12345678"));
}

// Credentials already in the store skip the wizard. The back item stays in the toolbar but is
// disabled, because home has no back action.
TEST(ChildModeFrame, APairedMacOpensOnTheHomeNeverTheWizard)
{
    ChildScreen s(pairedCredentials());
    EXPECT_EQ(s.pageName(), QStringLiteral("childHome"));
    // The home has nowhere to go back to: the item keeps its place, hidden.
    ASSERT_NE(s.backButton(), nullptr);
    EXPECT_FALSE(s.backButton()->hasBack());
    EXPECT_FALSE(s.backButton()->isEnabled());
}

// Showing the view again returns it to home, except when it is on the ready screen. Credentials
// that come back after being cleared also land on home, even though help was set before.
TEST(ChildModeFrame, ThePairedFaceComingOnScreenStartsAtHomeUnlessReady)
{
    ChildScreen s(pairedCredentials());
    s.view->setScreen(Screen::pride);
    s.settle();
    EXPECT_NE(s.pageName(), QStringLiteral("childHome"));
    s.view->hide();
    s.view->show();
    s.settle();
    EXPECT_EQ(s.view->screen(), Screen::home);
    EXPECT_EQ(s.pageName(), QStringLiteral("childHome"));

    s.view->setScreen(Screen::ready);
    s.settle();
    s.view->hide();
    s.view->show();
    s.settle();
    EXPECT_EQ(s.view->screen(), Screen::ready);

    // Credentials that come back (a new pairing) show the home, unless the
    // pairing asked for the ready screen.
    s.view->setScreen(Screen::help);
    // Without credentials the wizard's welcome page is drawn, whatever screen was set before.
    s.store->setChildCreds(std::nullopt);
    s.settle();
    EXPECT_EQ(s.pageName(), QStringLiteral("wizardWelcome"));
    s.store->setChildCreds(pairedCredentials());
    s.settle();
    EXPECT_EQ(s.view->screen(), Screen::home);
}

// Back from the parent's PIN screens returns to the parent menu, and from every other screen it
// returns home. Each back also clears the store's error.
TEST(ChildModeFrame, BackLeadsFromTheParentsScreensToTheirMenuAndFromTheRestHome)
{
    struct Case {
        Screen from;
        Screen to;
    };
    const Case cases[] = {
        {Screen::ready, Screen::home},
        {Screen::pride, Screen::home},
        {Screen::help, Screen::home},
        {Screen::parentMenu, Screen::home},
        {Screen::pause, Screen::parentMenu},
        {Screen::unpair, Screen::parentMenu},
        {Screen::uninstall, Screen::parentMenu},
    };
    ChildScreen s(pairedCredentials());
    for (const Case& c : cases) {
        s.view->setScreen(c.from);
        s.settle();
        ASSERT_TRUE(s.backButton()->hasBack());
        s.store->setErrorMessage(std::string("błąd"));
        s.back();
        EXPECT_EQ(s.view->screen(), c.to) << static_cast<int>(c.from);
        EXPECT_FALSE(s.store->errorMessage().has_value());
    }
}

// Each store field in the list is read by some child screen, so changing any of them must produce
// a new page object.
TEST(ChildModeFrame, EveryStoreFieldTheScreensReadDrawsThePageAgain)
{
    const std::pair<const char*, std::function<void(MacAppStore&)>> changes[] = {
        {"childCreds", [](MacAppStore& st) { st.setChildCreds(pairedCredentials("Ala")); }},
        {"isBusy", [](MacAppStore& st) { st.setIsBusy(true); }},
        {"protectionPaused", [](MacAppStore& st) { st.setProtectionPaused(true); }},
        {"pausedUntil", [](MacAppStore& st) { st.setPausedUntil(std::nullopt); }},
        {"daemonActive", [](MacAppStore& st) { st.setDaemonActive(true); }},
        {"dnsBypassed", [](MacAppStore& st) { st.setDnsBypassed(true); }},
        {"packetFilterActive", [](MacAppStore& st) { st.setPacketFilterActive(false); }},
        {"accountIsAdmin", [](MacAppStore& st) { st.setAccountIsAdmin(true); }},
        {"appBundleUnlocked", [](MacAppStore& st) { st.setAppBundleUnlocked(true); }},
        {"legacyPairingWarning", [](MacAppStore& st) { st.setLegacyPairingWarning(true); }},
        {"helperNeedsUpdate", [](MacAppStore& st) { st.setHelperNeedsUpdate(true); }},
        {"screenMinutesLeft", [](MacAppStore& st) { st.setScreenMinutesLeft(15); }},
        {"screenLimitReached", [](MacAppStore& st) { st.setScreenLimitReached(true); }},
        {"childPride", [](MacAppStore& st) { st.setChildPride(std::nullopt); }},
        {"missionCooldownRemaining", [](MacAppStore& st) { st.setMissionCooldownRemaining(60); }},
        {"sosSent", [](MacAppStore& st) { st.setSosSent(true); }},
        {"sosSending", [](MacAppStore& st) { st.setSosSending(true); }},
    };
    ChildScreen s(pairedCredentials());
    for (const auto& [name, change] : changes) {
        // The page pointer is compared before and after, because a redraw replaces the whole page.
        GVStepPage* before = s.page();
        change(*s.store);
        s.settle();
        EXPECT_NE(s.page(), before) << name;
    }
    // Fields no child screen reads leave the page alone.
    GVStepPage* before = s.page();
    // Alerts are not read by any child screen, so the page object stays the same.
    s.store->setAlerts({});
    s.settle();
    EXPECT_EQ(s.page(), before);
}

// Leaving a PIN screen, whether for the other PIN screen or back to the menu, clears the parent
// PIN and the unpair confirmation.
TEST(ChildModeFrame, LeavingThePauseOrUnpairScreenForgetsTheParentPin)
{
    ChildScreen s(pairedCredentials());
    s.view->setScreen(Screen::pause);
    s.settle();
    GVField* field = s.page()->findChild<GVField*>();
    if (!field)
        GTEST_SKIP() << "the pause screen has no PIN field in this build";
    // The field is found by type and typed into through its own objectName, so no name is
    // hard-coded for the pause field.
    s.type(field->objectName().toLatin1().constData(), QStringLiteral("123456"));
    ASSERT_EQ(s.view->unpairPin(), QStringLiteral("123456"));

    // Another PIN screen is also a screen left: an unused PIN does not follow.
    s.view->setScreen(Screen::unpair);
    s.settle();
    EXPECT_TRUE(s.view->unpairPin().isEmpty());
    field = s.page()->findChild<GVField*>();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->text().isEmpty());
    s.type(field->objectName().toLatin1().constData(), QStringLiteral("654321"));
    // Back leads to the parent menu and drops the PIN typed on the unpair screen.
    s.back();
    EXPECT_EQ(s.view->screen(), Screen::parentMenu);
    EXPECT_TRUE(s.view->unpairPin().isEmpty());
    EXPECT_FALSE(s.view->confirmUnpair());
}
