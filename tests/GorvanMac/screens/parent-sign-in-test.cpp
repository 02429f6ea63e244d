/*
 * Drives the parent-mode view through its two-step sign-in (e-mail, then password), its back item
 * and its signed-in screen routing, on a store harness whose fakes stand in for the service and
 * the account storage. The ParentMode fixture builds a started store, optionally signed in with
 * the family fixture, and owns the view and the toolbar that holds its back item. Its helpers
 * settle the store before every lookup, because the view redraws in a coalesced pass that replaces
 * the page, so widgets must be found again by object name after each change. Table-driven cases
 * then check step, store mode, remembered e-mail, error state and how often signIn was called.
 */
#include <functional>
#include <memory>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "GorvanMac/app-state/store-fakes.h"
#include "GorvanMacSettings.h"
#include "brand/back-toolbar-item.h"
#include "brand/field.h"
#include "brand/link-button.h"
#include "brand/pimo-view.h"
#include "brand/primary-button.h"
#include "brand/step-header.h"
#include "brand/step-page.h"
#include "screens/parent-mode-view.h"
#include "screens/root-view.h"
#include "screens/window-toolbar.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

using Screen = MacParentModeView::Screen;
using LoginStep = MacParentModeView::LoginStep;

// Builds a device summary whose name comes from its id, e.g. id "d-1" gives "Laptop d-1"; childId
// is set apart from the id, so a device can name a child that no list holds.
MacDeviceSummary device(const std::string& id, const std::string& childId)
{
    MacDeviceSummary summary;
    summary.id = id;
    summary.childId = childId;
    summary.name = "Laptop " + id;
    summary.syncState = "applied";
    return summary;
}

// Two children; the second holds a device that still names a child the
// service has since removed.
std::vector<MacChild> family()
{
    // Each child carries its devices inline; the resolve and back tests look devices up by id
    // across both children.
    return {
        MacChild{"c-1", "Ola", {device("d-1", "c-1")}},
        MacChild{"c-2", "Kuba", {device("d-2", "c-2"), device("d-orphan", "c-gone")}},
    };
}

// Parent mode over a started store, with its own toolbar; pages it opens are
// recorded instead of reaching a browser.
struct ParentMode {
    // With signedIn, the cookie goes into the fake account storage before the store is started, so
    // the start sees it; guardian and children are then set on the started store. Mode parent is
    // forced either way, so the unsigned fixture opens on the e-mail step.
    explicit ParentMode(bool signedIn = false)
    {
        if (signedIn)
            h.accounts().storeParentCookie("gv_session=abc");
        // The fixture keeps only a pointer into the harness, valid as long as h lives.
        store = &h.started();
        if (signedIn) {
            store->setGuardian(MacGuardian{"g-1", "rodzic@example.pl"});
            store->setChildren(family());
        }
        store->setMode(MacAppStore::Mode::parent);
        // The view is handed the fixture's toolbar, so back() can find the back item there instead
        // of on a root window.
        view = std::make_unique<MacParentModeView>(*store, &toolbar);
        // Every URL the view asks to open is appended to opened, which the password-reset test
        // counts.
        view->setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
        view->resize(720, 900);
    }

    // Lets the coalesced redraw happen.
    void settle() { StoreHarness::settle(); }

    // Settles first so the lookup sees the current page; a lookup before the redraw would return a
    // widget from a page about to be replaced. Returns null when the current page has no child of
    // that name, e.g. passwordField after a successful sign-in.
    template <class Widget>
    Widget* find(const char* name)
    {
        settle();
        return view->page()->findChild<Widget*>(QString::fromLatin1(name));
    }
    GVField* field(const char* name) { return find<GVField>(name); }

    // Sets the text directly rather than by key presses, so only the line edit's text change
    // reaches the view. ASSERT_NE in a void helper leaves only the helper, so the calling test
    // carries on after such a failure.
    void type(const char* fieldName, const QString& text)
    {
        GVField* typed = field(fieldName);
        ASSERT_NE(typed, nullptr) << fieldName;
        typed->lineEdit()->setText(text);
    }
    void pressReturn(const char* fieldName)
    {
        GVField* typed = field(fieldName);
        ASSERT_NE(typed, nullptr) << fieldName;
        QTest::keyClick(typed->lineEdit(), Qt::Key_Return);
    }
    // Looking the widget up as QAbstractButton finds primary and link buttons alike; click() does
    // nothing on a disabled button, which the busy-button check relies on.
    void click(const char* name)
    {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    // Settles before reading the toolbar so the item matches the current step or screen, and after
    // clicking so the result is drawn. hasBack() must be true here; on the role chooser it is
    // false.
    void back()
    {
        settle();
        // qobject_cast gives null if the toolbar holds anything other than a back button, which
        // the assertion then catches.
        auto* item = qobject_cast<GVBackButton*>(toolbar.item());
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->hasBack());
        item->click();
        settle();
    }
    // Types an e-mail and moves on to the password step.
    void toPasswordStep(const char* email = "rodzic@example.pl")
    {
        type("emailField", QString::fromUtf8(email));
        pressReturn("emailField");
        // Settling after Return draws the password page before the caller looks for passwordField.
        settle();
    }

    // h is declared before store, which points into it.
    StoreHarness h;
    MacAppStore* store = nullptr;
    MacWindowToolbar toolbar;
    std::vector<QUrl> opened;
    // Declared last, so the view is destroyed first, before the recorded URLs, the toolbar and the
    // harness it refers to.
    std::unique_ptr<MacParentModeView> view;
};

} // namespace

// Each case starts from a fresh e-mail step, runs arrange, plants a stale error, then runs act.
// Back on the password step returns to the e-mail step inside parent mode; back on the e-mail step
// leaves for the chooser while the view keeps the typed e-mail. No case gets as far as calling
// signIn.
TEST(MacParentModeView, SignInStepsAndTheirBackItem)
{
    struct Case {
        const char* name;
        std::function<void(ParentMode&)> arrange; // from a fresh e-mail step
        std::function<void(ParentMode&)> act;
        LoginStep step;
        MacAppStore::Mode mode;
        const char* email;
    };
    // The fourth case shows back keeps even an address the e-mail step would refuse: "a@b" has no
    // dot, yet it stays in the view.
    const Case cases[] = {
        {"Return in the e-mail field", [](ParentMode&) {},
            [](ParentMode& p) {
                p.type("emailField", QStringLiteral("rodzic@example.pl"));
                p.pressReturn("emailField");
            },
            LoginStep::password, MacAppStore::Mode::parent, "rodzic@example.pl"},
        {"the Dalej button", [](ParentMode&) {},
            [](ParentMode& p) {
                p.type("emailField", QStringLiteral("rodzic@example.pl"));
                p.click("emailNextButton");
            },
            LoginStep::password, MacAppStore::Mode::parent, "rodzic@example.pl"},
        {"back on the password step", [](ParentMode& p) { p.toPasswordStep(); },
            [](ParentMode& p) { p.back(); }, LoginStep::email, MacAppStore::Mode::parent, "rodzic@example.pl"},
        {"back on the e-mail step", [](ParentMode& p) { p.type("emailField", QStringLiteral("a@b")); },
            [](ParentMode& p) { p.back(); }, LoginStep::email, MacAppStore::Mode::chooser, "a@b"},
        {"back on the e-mail step after coming back to it",
            [](ParentMode& p) {
                p.toPasswordStep();
                p.back();
            },
            [](ParentMode& p) { p.back(); }, LoginStep::email, MacAppStore::Mode::chooser, "rodzic@example.pl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case, so no step, mode or error carries over from the previous one.
        ParentMode p;
        c.arrange(p);
        // A stale error goes away with any step that succeeds or goes back.
        p.store->setErrorMessage(std::string("Stary błąd"));
        c.act(p);
        p.settle();
        // email() is checked in every case, including those that left parent mode, since the view
        // still holds the last address.
        EXPECT_EQ(p.view->loginStep(), c.step);
        EXPECT_EQ(p.store->mode(), c.mode);
        EXPECT_EQ(p.view->email(), QString::fromUtf8(c.email));
        EXPECT_FALSE(p.store->errorMessage().has_value());
        // Field and header checks apply only while the view is still in parent mode; after leaving
        // for the chooser the page is not inspected.
        if (c.mode == MacAppStore::Mode::parent) {
            const char* fieldName = c.step == LoginStep::email ? "emailField" : "passwordField";
            ASSERT_NE(p.field(fieldName), nullptr);
            if (c.step == LoginStep::email) {
                // Only the e-mail field is expected to show the remembered address; the password
                // page has no e-mail field to compare.
                EXPECT_EQ(p.field(fieldName)->text(), QString::fromUtf8(c.email));
            }
            auto* header = p.find<GVStepHeader>("signInHeader");
            ASSERT_NE(header, nullptr);
            // The header numbers the e-mail step 1 and the password step 2, out of a total of 2.
            EXPECT_EQ(header->step(), c.step == LoginStep::email ? 1 : 2);
            EXPECT_EQ(header->total(), 2);
        }
        // None of these moves between steps contacts the service.
        EXPECT_EQ(p.h.service->signIn.count(), 0u);
    }
}

// Uses a real root view, which owns and swaps the mode screen, instead of the fixture. After
// leaving parent mode and entering it again, the root's screen must be a fresh e-mail step with
// neither the old address in the view nor text in its field.
TEST(MacParentModeView, ComingBackToParentModeStartsFromAnEmptyEmailStep)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    store.setMode(MacAppStore::Mode::parent);
    MacRootView root(store);
    auto* first = qobject_cast<MacParentModeView*>(root.modeScreen());
    ASSERT_NE(first, nullptr);
    // Fills the field through GVField::setText rather than its line edit, then calls the view's
    // own methods in place of Return and the back item.
    first->page()->findChild<GVField*>(QStringLiteral("emailField"))->setText(QStringLiteral("rodzic@example.pl"));
    // submitEmail moves to the password step, the first signInBack returns to the e-mail step and
    // the second leaves parent mode, as in the back cases above.
    first->submitEmail();
    first->signInBack();
    first->signInBack();
    ASSERT_EQ(store.mode(), MacAppStore::Mode::chooser);

    store.setMode(MacAppStore::Mode::parent);
    auto* again = qobject_cast<MacParentModeView*>(root.modeScreen());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->loginStep(), LoginStep::email);
    EXPECT_TRUE(again->email().isEmpty());
    EXPECT_TRUE(again->page()->findChild<GVField*>(QStringLiteral("emailField"))->text().isEmpty());
}

// Each case types into the e-mail field and presses Return. The cases bear out the rule: spaces,
// tabs, no-break space (U+00A0) and ideographic space (U+3000) are trimmed from both ends, and
// what remains needs an @ and a dot anywhere, in either order, so ".@" and "a.b@c" pass and an
// inner space is kept. A refused address sets the error message and changes nothing else.
TEST(MacParentModeView, EmailIsTrimmedOfSpacesAndTabsAndNeedsAnAtSignAndADot)
{
    struct Case {
        const char* typed;
        const char* stored; // absent: refused
    };
    const Case cases[] = {
        {"  rodzic@example.pl  ", "rodzic@example.pl"},
        {"\trodzic@example.pl\t ", "rodzic@example.pl"},
        {"\u00A0rodzic@example.pl\u3000", "rodzic@example.pl"},
        {"a.b@c", "a.b@c"},
        {".@", ".@"},
        {"mama kuby@example.pl", "mama kuby@example.pl"},
        {"rodzic@example", nullptr},
        {"rodzic.example.pl", nullptr},
        {"", nullptr},
        {" \t ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ParentMode p;
        p.store->setErrorMessage(std::string("Stary błąd"));
        p.type("emailField", QString::fromUtf8(c.typed));
        p.pressReturn("emailField");
        p.settle();
        if (c.stored) {
            EXPECT_EQ(p.view->loginStep(), LoginStep::password);
            EXPECT_EQ(p.view->email(), QString::fromUtf8(c.stored));
            EXPECT_FALSE(p.store->errorMessage().has_value());
        } else {
            EXPECT_EQ(p.view->loginStep(), LoginStep::email);
            // A refused address stays exactly as typed in both view and field, untrimmed, so " \t
            // " keeps its whitespace.
            EXPECT_EQ(p.view->email(), QString::fromUtf8(c.typed));
            EXPECT_EQ(p.field("emailField")->text(), QString::fromUtf8(c.typed));
            EXPECT_EQ(p.store->errorMessage(), "Wpisz adres e-mail.");
        }
        EXPECT_EQ(p.h.service->signIn.count(), 0u);
    }
}

// Compares the wording of both steps with and without the register toggle. The toggle is clicked
// while the field holds "rodzic", which the e-mail step would refuse, to show the toggle neither
// validates nor advances. Mascot pose, height and bubble change between the steps, and only login
// offers the password-reset link.
TEST(MacParentModeView, RegisteringAndLoggingInWordTheStepsDifferently)
{
    struct Case {
        bool registering;
        const char* bubble;
        const char* emailTitle;
        const char* toggle;
        const char* passwordTitle;
        const char* placeholder;
        const char* button;
        bool resetLink;
    };
    const Case cases[] = {
        {false, "Hej! Dobrze Cię widzieć.", "Zaloguj się", "Nie masz konta? Załóż je", "Wpisz hasło", "Hasło",
            "Zaloguj się", true},
        {true, "Hej! Zaczynamy?", "Załóż konto rodzica", "Masz już konto? Zaloguj się", "Ustal hasło",
            "Co najmniej 10 znaków", "Załóż konto", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registering ? "registering" : "logging in");
        ParentMode p;
        if (c.registering) {
            p.store->setErrorMessage(std::string("Stary błąd"));
            p.type("emailField", QStringLiteral("rodzic"));
            p.click("registerToggle");
            // The toggle only flips the flag and clears the error.
            EXPECT_FALSE(p.store->errorMessage().has_value());
            EXPECT_EQ(p.view->loginStep(), LoginStep::email);
            EXPECT_EQ(p.view->email(), QStringLiteral("rodzic"));
        }
        // Checked in both cases: a fresh fixture starts in login mode.
        EXPECT_EQ(p.view->isRegister(), c.registering);

        auto* mascot = p.find<PimoView>("signInMascot");
        ASSERT_NE(mascot, nullptr);
        EXPECT_EQ(mascot->pose(), PimoPose::hej);
        EXPECT_EQ(mascot->mascotHeight(), 130);
        EXPECT_EQ(mascot->bubble(), QString::fromUtf8(c.bubble));
        EXPECT_EQ(p.find<GVStepHeader>("signInHeader")->accessibleName(), QString::fromUtf8(c.emailTitle));
        EXPECT_EQ(p.field("emailField")->lineEdit()->placeholderText(), QStringLiteral("Adres e-mail"));
        EXPECT_FALSE(p.field("emailField")->isSecure());
        EXPECT_EQ(p.find<GVPrimaryButton>("emailNextButton")->text(), QStringLiteral("Dalej"));
        EXPECT_EQ(p.find<GVLinkButton>("registerToggle")->text(), QString::fromUtf8(c.toggle));

        p.toPasswordStep();
        // Looked up again because the password step is a new page with its own mascot.
        mascot = p.find<PimoView>("signInMascot");
        EXPECT_EQ(mascot->pose(), PimoPose::ochrona);
        EXPECT_EQ(mascot->mascotHeight(), 120);
        EXPECT_FALSE(mascot->bubble().has_value());
        EXPECT_EQ(p.find<GVStepHeader>("signInHeader")->accessibleName(), QString::fromUtf8(c.passwordTitle));
        GVField* password = p.field("passwordField");
        EXPECT_TRUE(password->isSecure());
        EXPECT_EQ(password->lineEdit()->placeholderText(), QString::fromUtf8(c.placeholder));
        EXPECT_EQ(p.find<GVPrimaryButton>("signInButton")->text(), QString::fromUtf8(c.button));
        // Presence is compared rather than text, since while registering the reset link is not on
        // the page at all.
        EXPECT_EQ(p.find<GVLinkButton>("passwordResetLink") != nullptr, c.resetLink);
    }
}

// First a 409 from the fake signIn leaves the view on the password step, keeps the password in
// view and field, and shows the service's message as the store error. Then the screen is switched
// to alerts, the next call is held at its gate to observe the busy button, and once released the
// sign-in must set the guardian, clear the password and land on home regardless of the screen
// chosen meanwhile.
TEST(MacParentModeView, ThePasswordStaysAfterAFailureAndGoesAfterASuccess)
{
    ParentMode p;
    p.toPasswordStep();
    p.type("passwordField", QStringLiteral("złe hasło"));
    // The next signIn call fails with this error instead of returning a response.
    p.h.service->signIn.throws(MacError(409, "Nieprawidłowy e-mail lub hasło."));
    p.pressReturn("passwordField");
    p.settle();
    ASSERT_EQ(p.h.service->signIn.count(), 1u);
    // The fake records each call as strings: the flow ("login" or "register"), the e-mail and the
    // password.
    EXPECT_EQ(p.h.service->signIn.calls[0], (std::vector<std::string>{"login", "rodzic@example.pl", "złe hasło"}));
    EXPECT_EQ(p.store->errorMessage(), "Nieprawidłowy e-mail lub hasło.");
    EXPECT_EQ(p.view->loginStep(), LoginStep::password);
    EXPECT_EQ(p.view->password(), QStringLiteral("złe hasło"));
    EXPECT_EQ(p.field("passwordField")->text(), QStringLiteral("złe hasło"));

    // A parent who moved elsewhere meanwhile still lands on home.
    p.view->setScreen(Screen::alerts());
    p.type("passwordField", QStringLiteral("dobre hasło"));
    p.h.service->signIn.returns(MacMeResponse{MacGuardian{"g-1", "rodzic@example.pl"}, "f-1"});
    // While held, calls to signIn stay in flight until releaseAll, so the busy state can be seen.
    p.h.service->signIn.gate.hold();
    p.click("signInButton");
    p.settle();
    EXPECT_TRUE(p.find<GVPrimaryButton>("signInButton")->isBusy());
    // Return starts another sign-in while the first runs; the button does not.
    p.pressReturn("passwordField");
    p.click("signInButton");
    // The failed one, the button's and Return's.
    EXPECT_EQ(p.h.service->signIn.count(), 3u);
    p.h.service->signIn.gate.releaseAll();
    p.settle();

    EXPECT_EQ(p.store->guardian(), (MacGuardian{"g-1", "rodzic@example.pl"}));
    EXPECT_TRUE(p.view->password().isEmpty());
    EXPECT_EQ(p.view->screen(), Screen::home());
    // The step stays password after success, yet the sign-in page is gone, so passwordField is no
    // longer found.
    EXPECT_EQ(p.view->loginStep(), LoginStep::password);
    EXPECT_EQ(p.field("passwordField"), nullptr);
}

// Clicking the register toggle before moving on changes only the first recorded argument, from
// "login" to "register"; the password is cleared after success as in login.
TEST(MacParentModeView, RegisteringSendsTheRegisterFlag)
{
    ParentMode p;
    p.click("registerToggle");
    p.toPasswordStep();
    p.type("passwordField", QStringLiteral("0123456789"));
    p.h.service->signIn.returns(MacMeResponse{MacGuardian{"g-1", "rodzic@example.pl"}, "f-1"});
    p.click("signInButton");
    p.settle();
    ASSERT_EQ(p.h.service->signIn.count(), 1u);
    EXPECT_EQ(p.h.service->signIn.calls[0], (std::vector<std::string>{"register", "rodzic@example.pl", "0123456789"}));
    EXPECT_TRUE(p.view->password().isEmpty());
}

// The default reset address is the service origin from settings with "/#/forgot" appended. The
// link opens it once; then an empty address, one with a space in the host and one with an unclosed
// IPv6 bracket are each set and opened directly, and none may be recorded or raise an error.
TEST(MacParentModeView, PasswordResetOpensTheServicePageOnlyForAnAddress)
{
    EXPECT_EQ(MacParentModeView::defaultPasswordResetAddress(),
        QString::fromUtf8(std::string(settings::serviceOrigin) + "/#/forgot"));

    ParentMode p;
    p.toPasswordStep();
    p.click("passwordResetLink");
    ASSERT_EQ(p.opened.size(), 1u);
    EXPECT_EQ(p.opened[0], QUrl(MacParentModeView::defaultPasswordResetAddress()));
    // QUrl takes everything after the # as the fragment, without the hash itself.
    EXPECT_EQ(p.opened[0].fragment(), QStringLiteral("/forgot"));

    for (const char* bad : {"", "https://exa mple.pl/#/forgot", "https://[::1/#/forgot"}) {
        SCOPED_TRACE(bad);
        p.view->setPasswordResetAddress(QString::fromUtf8(bad));
        p.view->openPasswordReset();
    }
    EXPECT_EQ(p.opened.size(), 1u);
    EXPECT_FALSE(p.store->errorMessage().has_value());
}

// resolve is static over a screen and a child list, so it is tested without a view. Child and code
// screens match the first child whose id is equal, case included ("C-1" misses "c-1"); a device
// screen matches the first device with that id across all children and reports that device's own
// childId, even one no child has. A wrong-kind id, an unknown id or an empty one falls back to
// home with neither child nor device.
TEST(MacParentModeView, ScreensResolveToTheFirstEntryWithTheirId)
{
    std::vector<MacChild> children = family();
    // Ids repeated further down the list lose to the first.
    children.push_back(MacChild{"c-1", "Druga Ola", {device("d-1", "c-3")}});

    struct Case {
        Screen screen;
        Screen::Kind kind;
        const char* child;  // label of the child drawn
        const char* device; // childId of the device drawn
    };
    const Case cases[] = {
        {Screen::home(), Screen::Kind::home, nullptr, nullptr},
        {Screen::alerts(), Screen::Kind::alerts, nullptr, nullptr},
        {Screen::addChild(), Screen::Kind::addChild, nullptr, nullptr},
        {Screen::child(QStringLiteral("c-1")), Screen::Kind::child, "Ola", nullptr},
        {Screen::code(QStringLiteral("c-2")), Screen::Kind::code, "Kuba", nullptr},
        {Screen::device(QStringLiteral("d-1")), Screen::Kind::device, nullptr, "c-1"},
        {Screen::device(QStringLiteral("d-orphan")), Screen::Kind::device, nullptr, "c-gone"},
        {Screen::child(QStringLiteral("c-gone")), Screen::Kind::home, nullptr, nullptr},
        {Screen::code(QStringLiteral("C-1")), Screen::Kind::home, nullptr, nullptr},
        {Screen::child(QStringLiteral("d-1")), Screen::Kind::home, nullptr, nullptr},
        {Screen::device(QStringLiteral("c-1")), Screen::Kind::home, nullptr, nullptr},
        {Screen::device(QString()), Screen::Kind::home, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.id.toStdString() + " of kind " + std::to_string(static_cast<int>(c.screen.kind)));
        const auto shown = MacParentModeView::resolve(c.screen, children);
        EXPECT_EQ(shown.kind, c.kind);
        // Device screens are expected with no child attached, only the device.
        EXPECT_EQ(shown.child.has_value(), c.child != nullptr);
        if (c.child && shown.child) {
            EXPECT_EQ(shown.child->label, c.child);
        }
        EXPECT_EQ(shown.device.has_value(), c.device != nullptr);
        if (c.device && shown.device) {
            EXPECT_EQ(shown.device->childId, c.device);
        }
    }
}

// Back from alerts, add-child and a child screen goes home; from a code screen it goes to the
// child named by the screen's id, and from a device screen to the device's own child. A device id
// that no child lists goes home. Every case stays in parent mode and clears the stale error.
TEST(MacParentModeView, BackFromASignedInScreen)
{
    struct Case {
        Screen from;
        Screen to;
    };
    const Case cases[] = {
        {Screen::alerts(), Screen::home()},
        {Screen::addChild(), Screen::home()},
        {Screen::child(QStringLiteral("c-1")), Screen::home()},
        {Screen::code(QStringLiteral("c-2")), Screen::child(QStringLiteral("c-2"))},
        {Screen::device(QStringLiteral("d-2")), Screen::child(QStringLiteral("c-2"))},
        // The device's own child, even when it is no longer listed.
        {Screen::device(QStringLiteral("d-orphan")), Screen::child(QStringLiteral("c-gone"))},
        // Screens whose entry is gone show home, but their back item still
        // runs goBack instead of leaving parent mode.
        {Screen::device(QStringLiteral("d-gone")), Screen::home()},
        {Screen::child(QStringLiteral("c-gone")), Screen::home()},
        {Screen::code(QStringLiteral("c-gone")), Screen::child(QStringLiteral("c-gone"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.id.toStdString() + " of kind " + std::to_string(static_cast<int>(c.from.kind)));
        // Signed in with the family fixture, so the screens have children and devices to resolve
        // against.
        ParentMode p(true);
        p.view->setScreen(c.from);
        p.store->setErrorMessage(std::string("Stary błąd"));
        p.back();
        EXPECT_EQ(p.view->screen(), c.to);
        EXPECT_EQ(p.store->mode(), MacAppStore::Mode::parent);
        EXPECT_FALSE(p.store->errorMessage().has_value());
    }
}

// Uses a root view, whose toolbar holds the back item. Leaving parent mode from home must switch
// to the chooser while keeping guardian, children, alerts and the stored cookie, without calling
// logout. Coming back builds a new view, which opens straight on home instead of the sign-in
// steps.
TEST(MacParentModeView, BackOnHomeLeavesParentModeAndKeepsTheSession)
{
    StoreHarness h;
    h.accounts().storeParentCookie("gv_session=abc");
    MacAppStore& store = h.started();
    store.setGuardian(MacGuardian{"g-1", "rodzic@example.pl"});
    store.setChildren(family());
    store.setAlerts({MacAlert{}});
    // No setMode here: with the cookie stored before the start, the started store is expected to
    // be in parent mode already.
    ASSERT_EQ(store.mode(), MacAppStore::Mode::parent);
    MacRootView root(store);
    auto* view = qobject_cast<MacParentModeView*>(root.modeScreen());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->screen(), Screen::home());

    auto* item = qobject_cast<GVBackButton*>(root.toolbar().item());
    ASSERT_NE(item, nullptr);
    item->click();
    EXPECT_EQ(store.mode(), MacAppStore::Mode::chooser);
    EXPECT_EQ(store.guardian(), (MacGuardian{"g-1", "rodzic@example.pl"}));
    EXPECT_EQ(store.children(), family());
    EXPECT_EQ(store.alerts().size(), 1u);
    EXPECT_TRUE(h.accounts().keychainRead(AccountStorage::parentCookieKey).has_value());
    EXPECT_EQ(h.service->logout.count(), 0u);

    store.setMode(MacAppStore::Mode::parent);
    auto* again = qobject_cast<MacParentModeView*>(root.modeScreen());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, view);
    EXPECT_EQ(again->screen(), Screen::home());
    // No e-mail field on the page shows the new view skipped the sign-in steps.
    EXPECT_EQ(again->page()->findChild<GVField*>(QStringLiteral("emailField")), nullptr);
}

TEST(MacParentModeView, EveryStoreFieldAScreenReadsRedrawsThePage)
{
    // Each entry names a store field and a setter that gives it a value different from the one the
    // signed-in fixture starts with.
    const std::pair<const char*, std::function<void(MacAppStore&)>> changes[] = {
        {"guardian", [](MacAppStore& s) { s.setGuardian(MacGuardian{"g-2", "inny@example.pl"}); }},
        {"children", [](MacAppStore& s) { s.setChildren({}); }},
        {"alerts", [](MacAppStore& s) { s.setAlerts({MacAlert{}}); }},
        {"activeCodes", [](MacAppStore& s) { s.setActiveCodes({{"c-1", MacPairingCode{}}}); }},
        {"selectedAges", [](MacAppStore& s) { s.setSelectedAges({{"d-1", 9}}); }},
        {"isBusy", [](MacAppStore& s) { s.setIsBusy(true); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        ParentMode p(true);
        // A device screen is used for every field, so each change has to redraw even that screen.
        p.view->setScreen(Screen::device(QStringLiteral("d-1")));
        p.settle();
        const GVStepPage* before = p.view->page();
        change(*p.store);
        p.settle();
        // A redraw is detected by the page pointer, since each redraw builds a new page.
        EXPECT_NE(p.view->page(), before);
    }
}

// Focus and cursor must carry over when the page is rebuilt. The window is shown and must become
// active, since focus only reaches widgets in an active window; qWaitForWindowActive returns false
// on timeout, so the assertion fails instead of the test hanging.
TEST(MacParentModeView, FocusStaysInTheFieldThroughARedraw)
{
    ParentMode p;
    p.toPasswordStep();
    p.view->show();
    p.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.view.get()));
    GVField* field = p.field("passwordField");
    field->setFocus();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("tajne"));
    // Cursor at 2 in "tajne", so text typed after the redraw lands between "ta" and "jne".
    field->lineEdit()->setCursorPosition(2);

    // The sign-in starting redraws the page (the button turns busy).
    p.h.service->signIn.gate.hold();
    // Called directly with the gate held, so the sign-in stays in flight and its busy redraw
    // happens before the checks.
    p.view->signIn();
    p.settle();
    GVField* redrawn = p.field("passwordField");
    ASSERT_NE(redrawn, field);
    EXPECT_TRUE(redrawn->lineEdit()->hasFocus());
    EXPECT_EQ(redrawn->text(), QStringLiteral("tajne"));
    EXPECT_EQ(redrawn->lineEdit()->cursorPosition(), 2);
    QTest::keyClicks(redrawn->lineEdit(), QStringLiteral("!"));
    // The "!" typed into the redrawn field reaches the view's password at the kept cursor: "tajne"
    // becomes "ta!jne".
    EXPECT_EQ(p.view->password(), QStringLiteral("ta!jne"));
    // Released at the end so the held call does not outlive the test's checks.
    p.h.service->signIn.gate.releaseAll();
}
