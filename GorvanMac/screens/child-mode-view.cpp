/*
 * Runs child mode: before pairing, a four-step wizard (welcome, code, PIN, device name); after
 * pairing, one of the child's screens chosen by `m_screen`. Every change (the store's signals,
 * `setScreen`, `setPairStep`) goes through `scheduleRender`, which merges changes made in one
 * event-loop turn into a single `render`. `render` builds a new page, swaps it for the old one,
 * carries the keyboard focus across and sets the toolbar's back action. Text typed into the wizard
 * fields is copied into `m_code`, `m_pin` and `m_deviceName` on every change, so a redraw refills
 * the new fields from those members. Pairing runs as a coroutine that starts only from the name
 * step's button.
 */
#include "screens/child-mode-view.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <QStringView>
#include <QTimer>
#include <QVBoxLayout>

#include "app-state/app-store.h"
#include "brand/back-toolbar-item.h"
#include "brand/brand.h"
#include "brand/field.h"
#include "brand/link-button.h"
#include "brand/pimo-view.h"
#include "brand/primary-button.h"
#include "brand/step-header.h"
#include "brand/step-page.h"
#include "brand/step-tile.h"
#include "screens/symbol-label.h"
#include "screens/page-focus.h"
#include "screens/window-toolbar.h"

namespace gorvan {

namespace {

// Used both as the name-field placeholder and as the initial name when the host has none.
constexpr const char* fallbackDeviceName = "Mac dziecka";
// The code must have exactly this many numeric characters; the PIN must have at least
// `shortestPin`.
constexpr int codeDigits = 8;
constexpr int shortestPin = 6;
constexpr const char* codeError = "Kod ma 8 cyfr.";
constexpr const char* pinError = "PIN musi mieć co najmniej 6 cyfr.";

struct Style {
    // Passed as the header's step total on numbered steps only; the welcome step has no number.
    static constexpr int steps = 4;
    static constexpr QColor buttonColor = YPBrand::teal;
    static constexpr int tileSpacing = 10;
    static constexpr QColor linkColor = YPBrand::darkTeal;
    static MacSymbolLabelStyle adminNote() { return {YPBrand::font(14, YPBrand::bold), YPBrand::slate}; }
};

// One step of the wizard: its mascot and header.
struct StepLook {
    PimoPose pose;
    double mascotHeight;
    const char* bubble; // null: none
    std::optional<int> step;
    const char* title;
    const char* subtitle;
    const char* objectName;
};

// The name step's look is returned after the switch, so every path through the function returns a
// value.
StepLook lookOf(MacChildModeView::PairStep step)
{
    using PairStep = MacChildModeView::PairStep;
    switch (step) {
    case PairStep::welcome:
        return {PimoPose::hej, 150, "Hej! To ja, Pimo.", std::nullopt, "Ustawmy ochronę tego Maca",
            "Potrzebny rodzic, kod z Panelu Rodzica i hasło administratora Maca.", "wizardWelcome"};
    case PairStep::code:
        return {PimoPose::zagadka, 120, nullptr, 1, "Wpisz kod z panelu",
            "W Panelu Rodzica wybierz dziecko i kliknij „Dodaj urządzenie”.", "wizardCode"};
    case PairStep::pin:
        return {PimoPose::ochrona, 120, nullptr, 2, "Ustal PIN rodzica",
            "Co najmniej 6 cyfr. Nie podawaj go dziecku: bez PIN-u nikt nie wyłączy ochrony.", "wizardPin"};
    case PairStep::name:
        break;
    }
    return {PimoPose::hej, 120, nullptr, 3, "Nazwij ten komputer", "Tak zobaczysz go w Panelu Rodzica.",
        "wizardName"};
}

struct Tile {
    int number;
    const char* icon;
    const char* title;
    QColor color;
};
// The four items shown on the welcome step.
constexpr Tile welcomeTiles[] = {
    {1, "number", "Kod z panelu", YPBrand::teal},
    {2, "lock.fill", "PIN rodzica", YPBrand::navy},
    {3, "laptopcomputer", "Nazwa Maca", YPBrand::violet},
    {4, "checkmark.shield.fill", "Zgoda macOS", YPBrand::green},
};

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Code points, not UTF-16 units: digits beyond the basic plane (mathematical
// or other scripts' digits) count once each.
int numericCount(const QString& value)
{
    // For example, "1234-5678" counts 8 and "12 ab 3" counts 3.
    int count = 0;
    for (const char32_t c : QStringView(value).toUcs4())
        if (QChar::isNumber(c))
            ++count;
    return count;
}

QString initialDeviceName(MacAppStore& store)
{
    // `hostName` is optional; when it is unset, returns nothing or returns an empty name, the
    // fallback is used.
    const auto& hostName = store.dependencies().hostName;
    const std::optional<std::string> name = hostName ? hostName() : std::nullopt;
    return name && !name->empty() ? QString::fromStdString(*name) : text(fallbackDeviceName);
}

// Pairing goes on when the view is gone; only the view's own follow-up waits
// for it. The store outlives every view.
QCoro::Task<> pairThisMac(QPointer<MacChildModeView> view, MacAppStore* store, std::string code,
    std::string deviceName, std::string pin)
{
    // Code, name and PIN are taken by value, so the coroutine owns them for the whole wait.
    co_await store->pairThisMac(std::move(code), std::move(deviceName), std::move(pin));
    // The `QPointer` becomes null if the view was destroyed during the wait; the store, reached by
    // a raw pointer, is not checked.
    if (!view)
        co_return;
    // The banner is cleared only when pairing left credentials in the store.
    if (store->childCreds())
        store->setBannerMessage(std::nullopt);
}

} // namespace

std::optional<MacChildModeView::PairStep> MacChildModeView::pairStepFromRaw(int raw)
{
    // 0 to 3 map to the enumerators in declaration order: 2 gives `pin`, while -1 or 4 give
    // nothing.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<PairStep>(raw);
}

MacChildModeView::MacChildModeView(MacAppStore& store, MacWindowToolbar* toolbar, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_toolbar(toolbar)
    , m_layout(new QVBoxLayout(this))
    , m_deviceName(initialDeviceName(store))
{
    setObjectName(QStringLiteral("childMode"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Every field that one of the child's screens reads.
    for (const auto signal : {&MacAppStore::childCredsChanged, &MacAppStore::isBusyChanged,
             &MacAppStore::protectionPausedChanged, &MacAppStore::pausedUntilChanged,
             &MacAppStore::daemonActiveChanged, &MacAppStore::dnsBypassedChanged,
             &MacAppStore::packetFilterActiveChanged, &MacAppStore::accountIsAdminChanged,
             &MacAppStore::appBundleUnlockedChanged, &MacAppStore::legacyPairingWarningChanged,
             &MacAppStore::helperNeedsUpdateChanged, &MacAppStore::screenMinutesLeftChanged,
             &MacAppStore::screenLimitReachedChanged, &MacAppStore::childPrideChanged,
             &MacAppStore::missionCooldownRemainingChanged, &MacAppStore::sosSentChanged,
             &MacAppStore::sosSendingChanged})
        connect(&m_store, signal, this, &MacChildModeView::scheduleRender);
    // Drawn at once rather than scheduled, so `page()` is set as soon as the constructor returns.
    render();
}

int MacChildModeView::codeDigitCount() const
{
    return numericCount(m_code);
}

int MacChildModeView::pinDigitCount() const
{
    return numericCount(m_pin);
}

// Changes the screen without drawing; `render` calls it directly, so drawing does not schedule a
// second draw.
void MacChildModeView::changeScreen(Screen screen)
{
    // A parent PIN typed on the pause or unpair screen and left there must
    // not wait for whoever comes to the keyboard next.
    const bool holdsPin = m_screen == Screen::pause || m_screen == Screen::unpair;
    if (holdsPin && screen != m_screen) {
        m_unpairPin.clear();
        m_confirmUnpair = false;
    }
    m_screen = screen;
}

void MacChildModeView::setScreen(Screen screen)
{
    changeScreen(screen);
    scheduleRender();
}

void MacChildModeView::setPairStep(PairStep step)
{
    m_pairStep = step;
    scheduleRender();
}

void MacChildModeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The paired face comes on screen: it opens on the home, unless pairing
    // has just asked for the ready screen. A window brought back from the
    // Dock is not a new appearance.
    if (!event->spontaneous() && m_store.childCreds() && m_screen != Screen::ready && m_screen != Screen::home)
        setScreen(Screen::home);
}

void MacChildModeView::scheduleRender()
{
    if (m_renderScheduled)
        return;
    // The flag is cleared before `render` runs, so changes made during the render schedule one
    // more draw.
    m_renderScheduled = true;
    // With `this` as context, the queued draw is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_renderScheduled = false;
        render();
    });
}

void MacChildModeView::render()
{
    const bool paired = m_store.childCreds().has_value();
    // Credentials have just appeared: the paired face comes on screen.
    if (paired && !m_pairedFaceOn && m_screen != Screen::ready)
        changeScreen(Screen::home);
    // Remembers whether the last draw was paired, so home is forced only on the change from
    // unpaired to paired; the ready screen set by `startPairing` survives that change.
    m_pairedFaceOn = paired;

    auto* page = new GVStepPage;
    if (!paired) {
        buildWizardStep(page);
    } else {
        switch (m_screen) {
        case Screen::home: buildHome(page); break;
        case Screen::ready: buildReady(page); break;
        case Screen::pride: buildPride(page); break;
        case Screen::help: buildHelp(page); break;
        case Screen::parentMenu: buildParentMenu(page); break;
        case Screen::pause: buildPause(page); break;
        case Screen::unpair: buildUnpair(page); break;
        case Screen::uninstall: buildUninstall(page); break;
        }
    }

    // The focus is recorded from the old page before it is removed, then restored on the new page.
    const FocusMark focus = focusOn(m_page);
    if (m_page) {
        m_layout->removeWidget(m_page);
        m_page->hide();
        // `hide` takes the old page off screen at once; deletion is left to the event loop.
        m_page->deleteLater();
    }
    m_page = page;
    m_layout->addWidget(page);
    // If the view is hidden, the new page is shown when the view is shown.
    if (isVisible())
        page->show();
    restoreFocus(page, focus);

    // `m_toolbar` is a `QPointer` and may be null; on the paired home the back action is left
    // empty.
    if (m_toolbar) {
        std::function<void()> back;
        if (!paired)
            back = [this] { wizardBack(); };
        else if (m_screen != Screen::home)
            back = [this] { pairedBack(); };
        m_toolbar->setItem(backToolbarItem(std::move(back)));
    }
}

void MacChildModeView::wizardBack()
{
    // Any message from the step being left is cleared first.
    m_store.setErrorMessage(std::nullopt);
    switch (m_pairStep) {
    case PairStep::welcome:
        // Back to the role chooser; this view goes with child mode.
        m_store.setMode(MacAppStore::Mode::chooser);
        return;
    case PairStep::code: setPairStep(PairStep::welcome); return;
    case PairStep::pin: setPairStep(PairStep::code); return;
    case PairStep::name: setPairStep(PairStep::pin); return;
    }
}

void MacChildModeView::pairedBack()
{
    m_store.setErrorMessage(std::nullopt);
    // The three PIN screens go back to the parent menu; every other paired screen goes back to
    // home.
    const bool parentScreen = m_screen == Screen::pause || m_screen == Screen::unpair || m_screen == Screen::uninstall;
    setScreen(parentScreen ? Screen::parentMenu : Screen::home);
}

void MacChildModeView::codeNext()
{
    // Exact count: "1234 5678" passes, while "123456789" and "1234567" both show the error.
    if (codeDigitCount() != codeDigits) {
        m_store.setErrorMessage(std::string(codeError));
        return;
    }
    m_store.setErrorMessage(std::nullopt);
    setPairStep(PairStep::pin);
}

void MacChildModeView::submitCode()
{
    // Return only moves on; it neither shows nor clears a message.
    if (codeDigitCount() == codeDigits)
        setPairStep(PairStep::pin);
}

void MacChildModeView::pinNext()
{
    // A minimum: 6 or more numeric characters pass, for example "12345678".
    if (pinDigitCount() < shortestPin) {
        m_store.setErrorMessage(std::string(pinError));
        return;
    }
    m_store.setErrorMessage(std::nullopt);
    setPairStep(PairStep::name);
}

void MacChildModeView::submitPin()
{
    // Same rule as `pinNext`, without touching the message.
    if (pinDigitCount() >= shortestPin)
        setPairStep(PairStep::name);
}

void MacChildModeView::startPairing()
{
    // The button is busy meanwhile; a press that beat the redraw is ignored.
    if (m_store.isBusy())
        return;
    // The paired face will open on the ready screen.
    setScreen(Screen::ready);
    // As typed: the store reduces the code and the PIN to their digits itself.
    (void)pairThisMac(QPointer<MacChildModeView>(this), &m_store, m_code.toStdString(), m_deviceName.toStdString(),
        m_pin.toStdString());
}

void MacChildModeView::buildWizardStep(GVStepPage* page)
{
    const StepLook look = lookOf(m_pairStep);
    page->setObjectName(QString::fromLatin1(look.objectName));
    QVBoxLayout* layout = page->contentLayout();

    auto* mascot = new PimoView(look.pose, look.mascotHeight,
        look.bubble ? std::optional<QString>(text(look.bubble)) : std::nullopt);
    mascot->setObjectName(QStringLiteral("wizardMascot"));
    layout->addWidget(mascot, 0, Qt::AlignHCenter);

    // The step total appears only when the step has a number.
    auto* header = new GVStepHeader(look.step, look.step ? std::optional<int>(Style::steps) : std::nullopt,
        text(look.title), text(look.subtitle));
    header->setObjectName(QStringLiteral("wizardHeader"));
    layout->addWidget(header);

    // A field shows the typed text and keeps every change without a redraw.
    auto addField = [&](const char* placeholder, bool secure, const char* name, QString& value) {
        auto* field = new GVField(text(placeholder), secure, true);
        field->setObjectName(QString::fromLatin1(name));
        field->setText(value);
        // The handler keeps a reference to one of the view's string members; the field lives on a
        // page owned by this view, so the reference outlives every change.
        connect(field, &GVField::textChanged, this, [&value](const QString& typed) { value = typed; });
        layout->addWidget(field);
        return field;
    };
    auto addButton = [&](QString title, bool busy, const char* name, std::function<void()> action) {
        auto* button = new GVPrimaryButton(std::move(title), busy, Style::buttonColor);
        button->setObjectName(QString::fromLatin1(name));
        // The action is moved into the click handler, which owns it for the button's lifetime.
        connect(button, &GVPrimaryButton::clicked, this, [action = std::move(action)] { action(); });
        layout->addWidget(button);
    };
    // Used on the welcome and code steps, where a parent without an account may still be.
    auto addParentPanelLink = [&] {
        auto* link = new GVLinkButton(text("Nie masz jeszcze konta? Otwórz Panel Rodzica"), std::nullopt,
            Style::linkColor);
        link->setObjectName(QStringLiteral("parentPanelLink"));
        connect(link, &GVLinkButton::clicked, this, [this] { openParentPanel(defaultParentPanelAddress(), m_openUrl); });
        layout->addWidget(link, 0, Qt::AlignHCenter);
    };

    switch (m_pairStep) {
    case PairStep::welcome: {
        // Tiles get stretch 1 each, so they share the row's width equally.
        auto* tiles = new QWidget;
        tiles->setObjectName(QStringLiteral("wizardTiles"));
        auto* row = new QHBoxLayout(tiles);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(Style::tileSpacing);
        // Unaligned, the tiles share the row's width and all take the height
        // of the one whose title wraps furthest.
        for (const Tile& tile : welcomeTiles)
            row->addWidget(new YPStepTile(tile.number, QString::fromLatin1(tile.icon), text(tile.title), tile.color),
                1);
        // The row is as tall as its tallest tile, whatever room the page has.
        layout->addWidget(tiles, 0, Qt::AlignTop);
        // Clears any message left from an earlier attempt before the first numbered step.
        addButton(text("Zaczynamy"), false, "wizardStartButton", [this] {
            m_store.setErrorMessage(std::nullopt);
            setPairStep(PairStep::code);
        });
        addParentPanelLink();
        break;
    }
    case PairStep::code: {
        GVField* field = addField("8 cyfr", false, "pairCodeField", m_code);
        // Return here is handled by `submitCode`, while the button goes through `codeNext`.
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, &MacChildModeView::submitCode);
        addButton(text("Dalej"), false, "codeNextButton", [this] { codeNext(); });
        addParentPanelLink();
        break;
    }
    case PairStep::pin: {
        GVField* field = addField("PIN", true, "pairPinField", m_pin);
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, &MacChildModeView::submitPin);
        addButton(text("Dalej"), false, "pinNextButton", [this] { pinNext(); });
        break;
    }
    case PairStep::name: {
        // Return in the name field starts nothing: only the button pairs.
        addField(fallbackDeviceName, false, "deviceNameField", m_deviceName);
        // `isBusyChanged` triggers a redraw, so the title and busy state follow the store while
        // pairing runs.
        const bool busy = m_store.isBusy();
        addButton(busy ? text("Łączenie...") : text("Połącz i włącz ochronę"), busy, "pairButton",
            [this] { startPairing(); });
        auto* note = new MacSymbolLabel(QStringLiteral("lock.shield.fill"),
            text("macOS poprosi o hasło administratora tego Maca."), Style::adminNote());
        note->setObjectName(QStringLiteral("adminPromptNote"));
        layout->addWidget(note, 0, Qt::AlignHCenter);
        break;
    }
    }
}

} // namespace gorvan
