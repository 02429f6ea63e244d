/*
 * Tests the child's home and ready screens of the child mode view: the status derived from the
 * guard state, the warnings for the parent, the install button, the screen-time line, the
 * navigation rows and the checks on the ready step. Each case builds a fresh ChildScreen with
 * paired credentials, pushes a state into its store, settles the view, and then checks both the
 * computing functions, such as childHomeStatus and childHomeWarnings, and the widgets found by
 * object name, so the screen must agree with the functions.
 */
#include "GorvanMac/screens/child-view-harness.h"
#include "GorvanMac/screens/face-probe.h"
#include "brand/check-row.h"
#include "brand/choice-row.h"
#include "brand/filled-button.h"
#include "brand/link-button.h"
#include "brand/pimo-view.h"
#include "brand/primary-button.h"
#include "brand/status-pill.h"
#include "brand/step-header.h"
#include "brand/brand.h"
#include "brand/theme.h"
#include "screens/child-home-status.h"
#include "screens/note-row.h"
#include "screens/symbol-label.h"

using namespace gorvan;
using namespace gorvan::testing;
using Screen = MacChildModeView::Screen;

namespace {

QString u8(const char* text)
{
    // Expected texts hold non-ASCII characters, so they are decoded as UTF-8.
    return QString::fromUtf8(text);
}

// The guard's state as the store publishes it.
struct GuardState {
    // By default nothing is paused, active, bypassed or busy and the packet filter is on; each
    // case names only the fields it changes.
    bool paused = false;
    bool active = false;
    bool bypassed = false;
    bool packetFilter = true;
    bool admin = false;
    bool bundleUnlocked = false;
    bool legacy = false;
    bool needsUpdate = false;
    bool busy = false;

    // Every setter is called, so applying one state over another leaves no earlier value behind.
    void applyTo(MacAppStore& store) const
    {
        store.setProtectionPaused(paused);
        store.setDaemonActive(active);
        store.setDnsBypassed(bypassed);
        store.setPacketFilterActive(packetFilter);
        store.setAccountIsAdmin(admin);
        store.setAppBundleUnlocked(bundleUnlocked);
        store.setLegacyPairingWarning(legacy);
        store.setHelperNeedsUpdate(needsUpdate);
        store.setIsBusy(busy);
    }
};

std::vector<QString> ids(const std::vector<MacChildWarning>& warnings)
{
    // Keeps only the ids, in order, to compare against the expected list.
    std::vector<QString> out;
    for (const auto& warning : warnings)
        out.push_back(warning.id);
    return out;
}

} // namespace

TEST(ChildHome, TheFaceIsPausedThenWorkingThenBypassedThenNotWorking)
{
    struct Case {
        GuardState state;
        const char* icon;
        QColor color;
        PimoPose pose;
        const char* bubble;
        const char* text;
        const char* subtitle;
        bool notWorking;
    };
    // Shared by the bypassed and the not-working cases.
    const char* const notFiltering = "Strony nie są teraz blokowane.";
    // The order of the cases shows the precedence: a pause wins over an active or bypassed guard,
    // an active guard wins over a bypass, and only a guard that is neither paused, active nor
    // bypassed is marked notWorking.
    const Case cases[] = {
        {{.paused = true, .active = true, .bypassed = true}, "pause.circle.fill", GVTheme::amber, PimoPose::przytul,
            "Rodzic wstrzymał ochronę na chwilę.", "Ochrona wstrzymana",
            "Wstrzymanie trwa do czasu, aż rodzic włączy ją w Panelu Rodzica.", false},
        {{.paused = true}, "pause.circle.fill", GVTheme::amber, PimoPose::przytul,
            "Rodzic wstrzymał ochronę na chwilę.", "Ochrona wstrzymana",
            "Wstrzymanie trwa do czasu, aż rodzic włączy ją w Panelu Rodzica.", false},
        {{.active = true, .bypassed = true}, "checkmark.shield.fill", GVTheme::green, PimoPose::ochrona,
            "Pimo czuwa. Miłego dnia!", "Ochrona działa", "Ten Mac jest pod opieką YoPimo.", false},
        {{.bypassed = true}, "exclamationmark.triangle.fill", GVTheme::amber, PimoPose::zagadka,
            "Coś omija ochronę. Daj znać rodzicowi.", "Ochrona jest omijana", notFiltering, false},
        {{}, "exclamationmark.triangle.fill", GVTheme::amber, PimoPose::zagadka,
            "Coś mi nie działa. Zawołaj rodzica.", "Ochrona nie działa", notFiltering, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh screen per case, so no state carries over between cases.
        ChildScreen s(pairedCredentials("Ola"));
        c.state.applyTo(*s.store);
        s.settle();
        const MacChildHomeStatus expected{u8(c.icon), c.color, c.pose, u8(c.bubble), u8(c.text), u8(c.subtitle),
            c.notWorking};
        // The function's status and the drawn widgets must agree field by field.
        EXPECT_EQ(childHomeStatus(*s.store), expected);

        // What the home draws of it.
        auto* mascot = s.find<PimoView>("homeMascot");
        ASSERT_NE(mascot, nullptr);
        EXPECT_EQ(mascot->pose(), c.pose);
        EXPECT_EQ(mascot->bubble(), std::optional<QString>(u8(c.bubble)));
        // The home mascot is drawn 150 high in every state.
        EXPECT_EQ(mascot->mascotHeight(), 150);
        auto* pill = s.find<YPStatusPill>("homeStatusPill");
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->icon(), u8(c.icon));
        EXPECT_EQ(pill->text(), u8(c.text));
        EXPECT_EQ(pill->color(), c.color);
        auto* header = s.find<GVStepHeader>("homeHeader");
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->accessibleName(), QStringLiteral("Ola"));
        // The home header is named after the child and shows no step number.
        EXPECT_FALSE(header->step().has_value());
    }
}

TEST(ChildHome, APauseWithAnEndSaysUntilWhen)
{
    ChildScreen s(pairedCredentials());
    s.store->setProtectionPaused(true);
    // 2026-01-01 11:00 in Warsaw, an hour and a half on; then the next day.
    s.store->setPausedUntil(s.h.clock->at + std::chrono::minutes(90));
    // Ninety minutes on gives a time of day alone, while twenty-four hours on adds the day and
    // month.
    EXPECT_EQ(childHomeStatus(*s.store).subtitle, u8("Wstrzymanie trwa do 12:30."));
    s.store->setPausedUntil(s.h.clock->at + std::chrono::hours(24));
    EXPECT_EQ(childHomeStatus(*s.store).subtitle, u8("Wstrzymanie trwa do 2.01, 11:00."));
}

TEST(ChildHome, WarningsForTheParentFollowTheGuardAndTheAccount)
{
    struct Case {
        const char* name;
        GuardState state;
        std::vector<QString> warnings;
    };
    const QString bypass = QStringLiteral("dnsBypassWarning");
    const QString filter = QStringLiteral("packetFilterWarning");
    const QString admin = QStringLiteral("adminWarning");
    const QString folder = QStringLiteral("appFolderWarning");
    const QString legacy = QStringLiteral("legacyWarning");
    // The cases show the rules: a bypass or a disabled packet filter warns only while the guard is
    // active, a pause hides both yet keeps the admin and legacy warnings, admin replaces the
    // folder warning, and the order is bypass, filter, admin or folder, then legacy.
    const Case cases[] = {
        {"all well", {.active = true}, {}},
        {"active and bypassed", {.active = true, .bypassed = true}, {bypass}},
        {"active, packet filter off", {.active = true, .packetFilter = false}, {filter}},
        {"inactive, packet filter off", {.packetFilter = false}, {}},
        {"paused with everything wrong",
            {.paused = true, .active = true, .bypassed = true, .packetFilter = false, .admin = true, .legacy = true},
            {admin, legacy}},
        {"administrator with a writable app", {.active = true, .admin = true, .bundleUnlocked = true}, {admin}},
        {"writable app", {.active = true, .bundleUnlocked = true}, {folder}},
        {"everything at once",
            {.active = true, .bypassed = true, .packetFilter = false, .bundleUnlocked = true, .legacy = true},
            {bypass, filter, folder, legacy}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildScreen s(pairedCredentials());
        c.state.applyTo(*s.store);
        s.settle();
        const auto warnings = childHomeWarnings(*s.store);
        EXPECT_EQ(ids(warnings), c.warnings);
        // One row each, in the list's order, after the status and before the choices.
        const auto rows = s.page()->findChildren<MacNoteRow*>();
        ASSERT_EQ(rows.size(), static_cast<qsizetype>(warnings.size()));
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(rows[static_cast<qsizetype>(i)]->objectName(), warnings[i].id);
            EXPECT_EQ(rows[static_cast<qsizetype>(i)]->text(), warnings[i].text);
        }
    }
}

TEST(ChildHome, WarningTextsAreTheParentsOwn)
{
    ChildScreen s(pairedCredentials());
    // With admin set, the folder warning is absent, so the four warnings come as bypass, filter,
    // admin, legacy.
    GuardState{.active = true, .bypassed = true, .packetFilter = false, .admin = true, .legacy = true}.applyTo(
        *s.store);
    const auto warnings = childHomeWarnings(*s.store);
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0].text,
        u8("Inny program (np. VPN) albo zmienione ustawienia sieci omijają ochronę YoPimo. Wyłącz ten program, a "
           "ochrona wróci sama."));
    EXPECT_EQ(warnings[1].text,
        u8("Dodatkowe zabezpieczenie przed obchodzeniem ochrony jest wyłączone, bo zaporą systemową zarządza inny "
           "program (np. VPN) albo nie udało się go włączyć. Blokowanie stron działa dalej."));
    EXPECT_TRUE(warnings[2].text.startsWith(u8("Rodzicu: konto macOS, na którym działa teraz YoPimo")));
    EXPECT_TRUE(warnings[2].text.endsWith(u8("(Ustawienia systemowe > Użytkownicy i grupy).")));
    EXPECT_EQ(warnings[3].text,
        u8("Rodzicu: ten Mac połączono starszą wersją YoPimo. Odłącz go PIN-em i połącz ponownie nowym kodem z "
           "Panelu Rodzica."));
    // Applying a new full state drops the earlier warnings and leaves the folder warning first.
    GuardState{.active = true, .bundleUnlocked = true}.applyTo(*s.store);
    EXPECT_TRUE(childHomeWarnings(*s.store)[0].text.startsWith(
        u8("Rodzicu: z tego konta macOS można zmienić samą aplikację YoPimo w folderze Aplikacje")));
}

TEST(ChildHome, TheInstallButtonSwitchesOnOrUpdates)
{
    struct Case {
        const char* name;
        GuardState state;
        const char* title; // null: no button
    };
    // A guard that is not working gets the switch-on title even when an update is due; any other
    // state gets the update title only when an update is due, and otherwise no button.
    const Case cases[] = {
        {"not working, update due", {.needsUpdate = true}, "Włącz ochronę"},
        {"not working", {}, "Włącz ochronę"},
        {"working, update due", {.active = true, .needsUpdate = true}, "Zaktualizuj ochronę"},
        {"bypassed, update due", {.bypassed = true, .needsUpdate = true}, "Zaktualizuj ochronę"},
        {"paused, update due", {.paused = true, .needsUpdate = true}, "Zaktualizuj ochronę"},
        {"paused", {.paused = true}, nullptr},
        {"working", {.active = true}, nullptr},
        {"bypassed", {.bypassed = true}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildScreen s(pairedCredentials());
        c.state.applyTo(*s.store);
        s.settle();
        // notWorking from the status decides between the two titles.
        const auto title = childInstallButtonTitle(*s.store, childHomeStatus(*s.store).notWorking);
        EXPECT_EQ(title, c.title ? std::optional<QString>(u8(c.title)) : std::nullopt);
        auto* button = s.find<GVPrimaryButton>("installButton");
        ASSERT_EQ(button != nullptr, c.title != nullptr);
        if (button) {
            EXPECT_EQ(button->text(), u8(c.title));
            // Both titles use the same teal button.
            EXPECT_EQ(button->style().color, YPBrand::teal);
        }
    }
}

TEST(ChildHome, TheInstallButtonStartsOneInstallPerPressAndWaitsWhileBusy)
{
    ChildScreen s(pairedCredentials());
    // Holding the gate keeps the started install pending for the rest of the test.
    s.h.setup->install.gate.hold();
    s.click("installButton");
    ASSERT_EQ(s.h.setup->install.count(), 1u);
    // The paired Mac's guard holds the pairing: an install without hand-over.
    EXPECT_FALSE(s.h.setup->handedOver[0].has_value());

    s.store->setIsBusy(true);
    s.settle();
    auto* button = s.find<GVPrimaryButton>("installButton");
    ASSERT_NE(button, nullptr);
    // While busy the button shows its busy state and cannot be pressed.
    EXPECT_TRUE(button->isBusy());
    EXPECT_FALSE(button->isEnabled());
    button->click();
    // Clicking the busy button must not start a second install.
    EXPECT_EQ(s.h.setup->install.count(), 1u);
    // Released at the end so the held install can finish.
    s.h.setup->install.gate.releaseAll();
}

TEST(ChildHome, TheScreenTimeLineShowsOnlyUnderALimitAndNotWhilePaused)
{
    struct Case {
        std::optional<std::int64_t> minutesLeft;
        bool limitReached;
        bool paused;
        const char* line; // null: none
    };
    // The line shows only with minutes left or the limit reached and never while paused, and a
    // reached limit wins over a minutes count.
    const Case cases[] = {
        {std::nullopt, false, false, nullptr},
        {45, false, false, "Dziś zostało 45 min przed ekranem."},
        {0, true, false, "Limit dzienny wykorzystany. Nowy limit od północy."},
        {std::nullopt, true, false, "Limit dzienny wykorzystany. Nowy limit od północy."},
        {45, false, true, nullptr},
        {0, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "none");
        ChildScreen s(pairedCredentials());
        s.store->setProtectionPaused(c.paused);
        s.store->setScreenMinutesLeft(c.minutesLeft);
        s.store->setScreenLimitReached(c.limitReached);
        s.settle();
        auto* label = s.find<MacSymbolLabel>("screenTimeLabel");
        ASSERT_EQ(label != nullptr, c.line != nullptr);
        if (label) {
            EXPECT_EQ(label->text(), u8(c.line));
            EXPECT_EQ(label->symbol(), QStringLiteral("hourglass"));
        }
    }
}

TEST(ChildHome, TheThreeRowsLeadToPrideHelpAndTheParentMenu)
{
    ChildScreen s(pairedCredentials());
    auto* pride = s.find<GVChoiceRow>("prideRow");
    ASSERT_NE(pride, nullptr);
    // Before any pride is set, the row reads zero minutes.
    EXPECT_EQ(pride->accessibleName(), u8("Czas bez ekranu, 0 min. Zapisz, co robisz zamiast komputera."));
    // prideWith with no entries is expected to give 90 minutes in the row's name.
    s.store->setChildPride(prideWith({}));
    s.settle();
    EXPECT_EQ(s.find<GVChoiceRow>("prideRow")->accessibleName(),
        u8("Czas bez ekranu, 90 min. Zapisz, co robisz zamiast komputera."));
    EXPECT_EQ(s.find<GVChoiceRow>("helpRow")->accessibleName(), u8("Coś mnie zaniepokoiło, Daj znać rodzicowi."));
    EXPECT_EQ(s.find<GVChoiceRow>("parentMenuRow")->accessibleName(),
        u8("Dla rodzica, Wstrzymanie, odłączenie. Potrzebny PIN."));

    const std::pair<const char*, Screen> rows[] = {
        {"prideRow", Screen::pride}, {"helpRow", Screen::help}, {"parentMenuRow", Screen::parentMenu}};
    // Each row is clicked from home, and each target screen must offer a way back.
    for (const auto& [row, screen] : rows) {
        s.view->setScreen(Screen::home);
        s.settle();
        s.click(row);
        EXPECT_EQ(s.view->screen(), screen) << row;
        EXPECT_TRUE(s.backButton()->hasBack());
    }
}

TEST(ChildReady, TheServiceCheckFollowsTheGuard)
{
    struct Case {
        const char* name;
        GuardState state;
        YPCheckState check;
        const char* detail;
        bool enable;
        bool ready;
    };
    // An active guard waiting on the administrator prompt is waiting; an active guard is done and
    // ready even when bypassed; a bypass alone is a problem; a guard not running is a problem with
    // an enable button.
    const Case cases[] = {
        {"administrator prompt open", {.active = true, .busy = true}, YPCheckState::waiting,
            "Wpisz hasło administratora w okienku macOS.", false, false},
        {"guard running", {.active = true, .bypassed = true}, YPCheckState::done, "Filtr działa na tym Macu.", false,
            true},
        {"bypassed", {.bypassed = true}, YPCheckState::problem, "Inny program (np. VPN) omija ochronę.", false, false},
        {"not running", {}, YPCheckState::problem, "Ochrona jeszcze nie działa.", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildScreen s(pairedCredentials());
        s.view->setScreen(Screen::ready);
        c.state.applyTo(*s.store);
        s.settle();
        const MacServiceCheck expected{c.check, u8(c.detail), c.enable};
        EXPECT_EQ(childServiceCheck(*s.store), expected);
        EXPECT_EQ(childReadyFlag(*s.store), c.ready);

        auto* row = s.find<YPCheckRow>("serviceCheck");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->state(), c.check);
        // The row's accessible name joins its title and the detail with a comma.
        EXPECT_EQ(row->accessibleName(), u8("Usługa ochrony, ") + u8(c.detail));
        ASSERT_EQ(row->actionButton() != nullptr, c.enable);
        if (c.enable) {
            EXPECT_EQ(row->actionButton()->text(), u8("Włącz"));
        }

        auto* mascot = s.find<PimoView>("readyMascot");
        ASSERT_NE(mascot, nullptr);
        // A ready screen shows the radosc pose with a bubble, otherwise the ochrona pose with
        // none.
        EXPECT_EQ(mascot->pose(), c.ready ? PimoPose::radosc : PimoPose::ochrona);
        EXPECT_EQ(mascot->bubble(), c.ready ? std::optional<QString>(u8("Gotowe! Pimo czuwa.")) : std::nullopt);
        auto* header = s.find<GVStepHeader>("readyHeader");
        ASSERT_NE(header, nullptr);
        // The ready step is step 4 of 4 either way; only the header's name changes with readiness.
        EXPECT_EQ(header->step(), 4);
        EXPECT_EQ(header->total(), 4);
        EXPECT_EQ(header->accessibleName(), c.ready ? u8("Ochrona działa") : u8("Zgoda macOS"));

        // Exactly one of the start button and the skip link is shown, chosen by readiness.
        EXPECT_EQ(s.find<GVPrimaryButton>("readyStartButton") != nullptr, c.ready);
        auto* skip = s.find<GVLinkButton>("readySkipLink");
        ASSERT_EQ(skip != nullptr, !c.ready);
        if (skip) {
            // The skip link is disabled while busy.
            EXPECT_EQ(skip->isEnabled(), !c.state.busy);
        }
    }
}

TEST(ChildReady, TheChecksStandTenPointsApartFlushWithTheHeader)
{
    ChildScreen s(pairedCredentials());
    s.view->setScreen(Screen::ready);
    s.settle();
    // The three check rows must line up under the header, starting flush with it, 10 points apart.
    test::expectRowsFlushUnder(s.view.get(), s.find<QWidget>("readyHeader"),
        {"serviceCheck", "childAccountCheck", "parentAccountCheck"},
        [&](const char* name) { return s.find<YPCheckRow>(name); }, 10);
}

TEST(ChildReady, TheAccountChecksAndTheWayHome)
{
    ChildScreen s(pairedCredentials());
    s.view->setScreen(Screen::ready);
    s.settle();
    auto* account = s.find<YPCheckRow>("childAccountCheck");
    ASSERT_NE(account, nullptr);
    // A standard account and a paired Mac give two done checks, with no action on the child
    // account row.
    EXPECT_EQ(account->state(), YPCheckState::done);
    EXPECT_EQ(account->accessibleName(), u8("Konto dziecka, Zwykłe konto, bez uprawnień administratora."));
    EXPECT_EQ(account->actionButton(), nullptr);
    auto* parent = s.find<YPCheckRow>("parentAccountCheck");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->state(), YPCheckState::done);
    EXPECT_EQ(parent->accessibleName(), u8("Konto rodzica, Mac połączony z Panelem Rodzica."));

    // An administrator account turns the child account check into a problem; the row is looked up
    // again after settling.
    s.store->setAccountIsAdmin(true);
    s.settle();
    account = s.find<YPCheckRow>("childAccountCheck");
    EXPECT_EQ(account->state(), YPCheckState::problem);
    EXPECT_EQ(account->accessibleName(),
        u8("Konto dziecka, To konto macOS ma uprawnienia administratora. Dziecku załóż zwykłe konto."));

    // "Włącz" starts an install each time it is pressed.
    s.h.setup->install.gate.hold();
    // The enable button on the service check starts an install just as the home button does.
    s.find<YPCheckRow>("serviceCheck")->actionButton()->click();
    EXPECT_EQ(s.h.setup->install.count(), 1u);
    s.h.setup->install.gate.releaseAll();

    // Skipping leads home even while the guard is not running.
    s.click("readySkipLink");
    EXPECT_EQ(s.view->screen(), Screen::home);

    s.view->setScreen(Screen::ready);
    // Once the daemon is active the start button appears, and it also leads to the home page.
    s.store->setDaemonActive(true);
    s.settle();
    s.click("readyStartButton");
    EXPECT_EQ(s.view->screen(), Screen::home);
    EXPECT_EQ(s.pageName(), QStringLiteral("childHome"));
}
