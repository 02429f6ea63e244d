/*
 * Runs the parent's side of the app: a two-step sign-in (address, then password) worded either for
 * login or for registration, and after it the home, alerts, add-child, child, code and device
 * screens. A screen change or a store signal only calls scheduleRender, which merges all requests
 * made in one event loop turn into a single render. render rebuilds a whole page, swaps it in for
 * the old one, restores focus and sets the toolbar's back action. The screen to draw comes from
 * resolve, which looks the screen's id up in the store's current children and falls back to home
 * when the entry is gone.
 */
#include "screens/parent-mode-view.h"

#include <QLineEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "GorvanMacSettings.h"
#include "app-state/action-texts.h"
#include "app-state/app-store.h"
#include "brand/back-toolbar-item.h"
#include "brand/brand.h"
#include "brand/field.h"
#include "brand/link-button.h"
#include "brand/pimo-view.h"
#include "brand/primary-button.h"
#include "brand/step-header.h"
#include "brand/step-page.h"
#include "screens/page-focus.h"
#include "screens/window-toolbar.h"

namespace gorvan {

namespace {

// steps is the total shown in the sign-in header: step 1 is the address, step 2 the password.
struct Style {
    static constexpr int steps = 2;
    static constexpr double emailMascotHeight = 130;
    static constexpr double passwordMascotHeight = 120;
    static constexpr QColor button = YPBrand::teal;
    static constexpr QColor link = YPBrand::darkTeal;
};

// The login and the registration word the same page differently.
struct Wording {
    // Each field is UTF-8 text, converted with text() where the page is built.
    const char* bubble;
    const char* emailTitle;
    const char* toggle;
    const char* passwordTitle;
    const char* placeholder;
    const char* button;
};
// Two fixed wordings; the pages pick one by m_isRegister and never build their own.
constexpr Wording logIn{"Hej! Dobrze Cię widzieć.", "Zaloguj się", "Nie masz konta? Załóż je", "Wpisz hasło", "Hasło",
    "Zaloguj się"};
constexpr Wording registering{"Hej! Zaczynamy?", "Załóż konto rodzica", "Masz już konto? Zaloguj się", "Ustal hasło",
    "Co najmniej 10 znaków", "Załóż konto"};

const Wording& wordingFor(bool isRegister)
{
    return isRegister ? registering : logIn;
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Keeps a value for as long as the page lives, so whatever the page's
// controls hold on to stays valid when the store replaces its lists.
template <class T>
class PageHeld final : public QObject {
public:
    // The page becomes the parent, so Qt deletes the held value together with the page. The value
    // is const and never changes after construction.
    PageHeld(T value, QObject* page)
        : QObject(page)
        , value(std::move(value))
    {
    }
    const T value;
};

// Both characters anywhere and in any order: the service checks the rest.
bool looksLikeEmail(std::string_view text)
{
    // For example "a@b" fails for lack of a dot, while "x.y@" passes.
    return text.find('@') != std::string_view::npos && text.find('.') != std::string_view::npos;
}

} // namespace

// The store is held by reference and must outlive the view; the toolbar may be null, and render
// checks it.
MacParentModeView::MacParentModeView(MacAppStore& store, MacWindowToolbar* toolbar, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_toolbar(toolbar)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("parentMode"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Every store field a parent screen reads; error texts are the root
    // view's banner, so errorMessage is not among them.
    for (auto signal : {&MacAppStore::guardianChanged, &MacAppStore::childrenChanged, &MacAppStore::alertsChanged,
             &MacAppStore::activeCodesChanged, &MacAppStore::selectedAgesChanged, &MacAppStore::isBusyChanged})
        connect(&m_store, signal, this, &MacParentModeView::scheduleRender);
    // Drawn at once, so the view has a page before the first event loop turn.
    render();
}

QString MacParentModeView::defaultPasswordResetAddress()
{
    // Built from pointer and length, so the settings text needs no terminating null.
    return QString::fromUtf8(settings::passwordResetAddress.data(),
        static_cast<qsizetype>(settings::passwordResetAddress.size()));
}

void MacParentModeView::setScreen(Screen screen)
{
    // Only records the screen; the page changes at the next scheduled render.
    m_screen = std::move(screen);
    scheduleRender();
}

// Screens without an id resolve to themselves. Child and code screens look the child up by id, and
// a device screen searches every child's devices. When nothing matches, home is returned with no
// entry, so a stale id never reaches a builder.
MacParentModeView::Resolved MacParentModeView::resolve(const Screen& screen, const std::vector<MacChild>& children)
{
    const std::string id = screen.id.toStdString();
    switch (screen.kind) {
    case Screen::Kind::home:
    case Screen::Kind::alerts:
    case Screen::Kind::addChild:
        return {screen.kind, std::nullopt, std::nullopt};
    case Screen::Kind::child:
    case Screen::Kind::code:
        for (const MacChild& child : children) {
            if (child.id == id)
                return {screen.kind, child, std::nullopt};
        }
        break;
    case Screen::Kind::device:
        for (const MacChild& child : children) {
            for (const MacDeviceSummary& device : child.devices) {
                if (device.id == id)
                    return {screen.kind, std::nullopt, device};
            }
        }
        break;
    }
    return {Screen::Kind::home, std::nullopt, std::nullopt};
}

// Several calls in one turn, e.g. an error cleared and a screen set, lead to a single render.
void MacParentModeView::scheduleRender()
{
    if (m_renderScheduled)
        return;
    m_renderScheduled = true;
    // The timer's context is the view, so the callback does not run after the view is destroyed.
    QTimer::singleShot(0, this, [this] {
        m_renderScheduled = false;
        render();
    });
}

void MacParentModeView::render()
{
    // Focus is taken from the old page before it is replaced.
    const FocusMark focus = focusOn(m_page);
    auto* page = new GVStepPage;
    const QPointer<MacParentModeView> self(this);
    std::function<void()> back;
    // Without a guardian, sign-in is drawn whatever m_screen holds.
    if (!m_store.guardian()) {
        buildSignIn(page);
        back = [self] {
            if (self)
                self->signInBack();
        };
    } else {
        // The page keeps its own copy of the entry it shows.
        const auto& shown = (new PageHeld<Resolved>(resolve(m_screen, m_store.children()), page))->value;
        switch (shown.kind) {
        case Screen::Kind::child: buildChild(page, *shown.child); break;
        case Screen::Kind::code: buildCode(page, *shown.child); break;
        case Screen::Kind::device: buildDevice(page, *shown.device); break;
        case Screen::Kind::home: buildHome(page); break;
        case Screen::Kind::alerts: buildAlerts(page); break;
        case Screen::Kind::addChild: buildAddChild(page); break;
        }
        // Chosen by what `screen` says, not by what was drawn: a screen whose
        // entry is gone shows home but still goes back through goBack.
        if (m_screen == Screen::home())
            back = [self] {
                if (self)
                    self->leaveParentMode();
            };
        else
            back = [self] {
                if (self)
                    self->goBack();
            };
    }

    // The new page goes in and shows before the old one leaves. The old one is only hidden and
    // deleted later, because render can run from one of its own handlers, and deleting it at once
    // would destroy the object still emitting the signal.
    m_layout->addWidget(page);
    page->show();
    if (m_page) {
        m_layout->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = page;
    restoreFocus(page, focus);
    // The back action is rebuilt at every render, so it always matches the page just drawn.
    if (m_toolbar)
        m_toolbar->setItem(backToolbarItem(std::move(back)));
}

// Trims spaces and tabs, checks for "@" and ".", and only then stores the trimmed address and
// moves to the password step.
void MacParentModeView::submitEmail()
{
    const std::string typed = m_email.toStdString();
    const std::string_view trimmed = trimSpacesAndTabs(typed);
    if (!looksLikeEmail(trimmed)) {
        // What was typed stays for the parent to correct.
        m_store.setErrorMessage(std::string("Wpisz adres e-mail."));
        return;
    }
    m_store.setErrorMessage(std::nullopt);
    // trimmed views typed, so it is turned into a QString while typed still exists.
    m_email = QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size()));
    m_loginStep = LoginStep::password;
    scheduleRender();
}

// Clears any error and flips the wording; the typed address stays.
void MacParentModeView::toggleRegister()
{
    m_store.setErrorMessage(std::nullopt);
    m_isRegister = !m_isRegister;
    scheduleRender();
}

void MacParentModeView::signIn()
{
    // No guard against a second start: Return in the password field starts
    // another one even while the button shows the first as busy.
    (void)runSignIn(m_email.toStdString(), m_password.toStdString(), m_isRegister);
}

// The arguments are taken by value, so later typing cannot change a running attempt. Success is
// recognised only by a guardian being set after the wait.
QCoro::Task<> MacParentModeView::runSignIn(std::string email, std::string password, bool registering)
{
    const QPointer<MacParentModeView> self(this);
    auto action = m_store.loginOrRegister(std::move(email), std::move(password), registering);
    co_await action;
    if (!self)
        co_return;
    // A failure keeps the typed password for another try.
    if (!m_store.guardian())
        co_return;
    // The password is cleared only on success.
    m_password.clear();
    setScreen(Screen::home());
}

// Does nothing when the address is empty, fails strict parsing, or no opener was set.
void MacParentModeView::openPasswordReset()
{
    // Strict parsing: text with spaces or stray characters is not an address.
    const QUrl url(m_passwordResetAddress, QUrl::StrictMode);
    if (m_passwordResetAddress.isEmpty() || !url.isValid() || !m_openUrl)
        return;
    m_openUrl(url);
}

// From the password step it returns to the address step; from the address step it leaves parent
// mode for the chooser.
void MacParentModeView::signInBack()
{
    m_store.setErrorMessage(std::nullopt);
    if (m_loginStep == LoginStep::password) {
        m_loginStep = LoginStep::email;
        scheduleRender();
        return;
    }
    m_store.setMode(MacAppStore::Mode::chooser);
}

// Back from a code screen goes to its child, from a device screen to the device's child, and from
// everything else to home. Any error shown is cleared first.
void MacParentModeView::goBack()
{
    m_store.setErrorMessage(std::nullopt);
    switch (m_screen.kind) {
    case Screen::Kind::code:
        setScreen(Screen::child(m_screen.id));
        return;
    case Screen::Kind::device: {
        // To the child the device names, even when that child has gone (the
        // child screen then falls back to home by itself).
        const Resolved found = resolve(m_screen, m_store.children());
        if (found.device)
            setScreen(Screen::child(QString::fromStdString(found.device->childId)));
        else
            setScreen(Screen::home());
        return;
    }
    case Screen::Kind::child:
    case Screen::Kind::home:
    case Screen::Kind::alerts:
    case Screen::Kind::addChild:
        setScreen(Screen::home());
        return;
    }
}

// Only the mode changes; the guardian and the current screen stay in place.
void MacParentModeView::leaveParentMode()
{
    // The parent stays signed in: coming back shows the home screen.
    m_store.setMode(MacAppStore::Mode::chooser);
}

// Picks the step by m_loginStep, which submitEmail, signInBack and logout set.
void MacParentModeView::buildSignIn(GVStepPage* page)
{
    if (m_loginStep == LoginStep::email)
        buildEmailStep(page);
    else
        buildPasswordStep(page);
}

// The address page: mascot and bubble, step 1 header, the field, the next button and the
// login/register toggle.
void MacParentModeView::buildEmailStep(GVStepPage* page)
{
    const Wording& words = wordingFor(m_isRegister);

    auto* mascot = new PimoView(PimoPose::hej, Style::emailMascotHeight, text(words.bubble));
    mascot->setObjectName(QStringLiteral("signInMascot"));
    page->contentLayout()->addWidget(mascot, 0, Qt::AlignHCenter);

    auto* header = new GVStepHeader(1, Style::steps, text(words.emailTitle),
        QStringLiteral("To samo konto co w Panelu Rodzica."));
    header->setObjectName(QStringLiteral("signInHeader"));
    page->addWidget(header);

    auto* field = new GVField(QStringLiteral("Adres e-mail"), false, true);
    field->setObjectName(QStringLiteral("emailField"));
    field->setText(m_email);
    // Typing only keeps the text; it never redraws the page.
    connect(field, &GVField::textChanged, this, [this](const QString& typed) { m_email = typed; });
    // Return in the field and the button both run the same check.
    connect(field->lineEdit(), &QLineEdit::returnPressed, this, &MacParentModeView::submitEmail);
    page->addWidget(field);

    auto* next = new GVPrimaryButton(QStringLiteral("Dalej"), false, Style::button);
    next->setObjectName(QStringLiteral("emailNextButton"));
    connect(next, &QAbstractButton::clicked, this, &MacParentModeView::submitEmail);
    page->addWidget(next);

    auto* toggle = new GVLinkButton(text(words.toggle), std::nullopt, Style::link);
    toggle->setObjectName(QStringLiteral("registerToggle"));
    connect(toggle, &QAbstractButton::clicked, this, &MacParentModeView::toggleRegister);
    page->contentLayout()->addWidget(toggle, 0, Qt::AlignHCenter);
}

// The password page: the header's subtitle shows the address typed on step 1.
void MacParentModeView::buildPasswordStep(GVStepPage* page)
{
    const Wording& words = wordingFor(m_isRegister);

    auto* mascot = new PimoView(PimoPose::ochrona, Style::passwordMascotHeight);
    mascot->setObjectName(QStringLiteral("signInMascot"));
    page->contentLayout()->addWidget(mascot, 0, Qt::AlignHCenter);

    auto* header = new GVStepHeader(2, Style::steps, text(words.passwordTitle), m_email);
    header->setObjectName(QStringLiteral("signInHeader"));
    page->addWidget(header);

    // Only a hint: the length rule is the store's.
    auto* field = new GVField(text(words.placeholder), true, true);
    field->setObjectName(QStringLiteral("passwordField"));
    field->setText(m_password);
    // Like the address, the password is only kept on typing, so redraws refill it.
    connect(field, &GVField::textChanged, this, [this](const QString& typed) { m_password = typed; });
    connect(field->lineEdit(), &QLineEdit::returnPressed, this, &MacParentModeView::signIn);
    page->addWidget(field);

    // It shows the store's busy flag while a sign-in runs.
    auto* button = new GVPrimaryButton(text(words.button), m_store.isBusy(), Style::button);
    button->setObjectName(QStringLiteral("signInButton"));
    connect(button, &QAbstractButton::clicked, this, &MacParentModeView::signIn);
    page->addWidget(button);

    // The reset link appears only for login, never while registering.
    if (!m_isRegister) {
        auto* reset = new GVLinkButton(QStringLiteral("Nie pamiętasz hasła?"), std::nullopt, Style::link);
        reset->setObjectName(QStringLiteral("passwordResetLink"));
        connect(reset, &QAbstractButton::clicked, this, &MacParentModeView::openPasswordReset);
        page->contentLayout()->addWidget(reset, 0, Qt::AlignHCenter);
    }
}

} // namespace gorvan
