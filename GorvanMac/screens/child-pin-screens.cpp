// The parent's screens on a paired Mac: pause protection for a while, unpair
// this Mac (both with the parent PIN, which the guard checks), and remove the
// app (the administrator password, asked by the system).
//
// The guard counts wrong PINs towards a lockout, so one press spends one
// attempt: while a pause or unpair call is on its way, both screens refuse a
// second one.

#include "screens/child-mode-view.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app-state/app-store.h"
#include "brand/brand.h"
#include "brand/field.h"
#include "brand/filled-button.h"
#include "brand/primary-button.h"
#include "brand/step-header.h"
#include "brand/step-page.h"
#include "brand/theme.h"
#include "screens/rounded-surface.h"
#include "screens/store-actions.h"

namespace gorvan {

namespace {

// Shared look of the pause and unpair screens: the framed list of duration choices, the pause
// button's colour and the red filled style used by both the unpair and the uninstall buttons.
struct Style {
    static QFont choiceFont() { return YPBrand::font(16, YPBrand::bold); }
    static constexpr QColor choiceColor = YPBrand::ink;
    static constexpr QColor choiceFill = GVTheme::card;
    static constexpr double choiceRadius = 18;
    static constexpr int choicePadding = 16;
    static constexpr int choiceSpacing = 8;
    static constexpr QColor pauseColor = YPBrand::amber;
    static constexpr GVFilledStyle destructive{GVTheme::red, true, false};
};

// Turns a UTF-8 literal into a QString. Every Polish string shown to the person goes through it,
// so letters such as ę and ł come out whole.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Gives the radio label for each of the three pause durations. Any other value the enum could hold
// gets an empty label.
QString durationLabel(MacPauseDuration duration)
{
    switch (duration) {
    case MacPauseDuration::oneHour: return text("Na 1 godzinę");
    case MacPauseDuration::endOfDay: return text("Do końca dnia");
    case MacPauseDuration::indefinite: return text("Do włączenia przez rodzica");
    }
    return {};
}

// Used both by the unpair page's header and by the confirmation dialog's informative text, so the
// two warnings always match.
constexpr const char* unpairWarning =
    "Użyj tylko, gdy oddajesz albo sprzedajesz urządzenie. Potem trzeba połączyć je od nowa kodem.";

// The field shows the PIN kept in the view and writes every keystroke back
// without redrawing the page.
GVField* addPinField(GVStepPage* page, const QString& objectName, QString& pin)
{
    auto* field = new GVField(text("PIN rodzica"), true, true);
    field->setObjectName(objectName);
    field->setText(pin);
    // The lambda keeps a reference to the caller's QString, so that string must outlive the field;
    // here it is a member of the view. Because the field is the connection's context, the
    // connection ends when the field is destroyed.
    QObject::connect(field, &GVField::textChanged, field, [&pin](const QString& typed) { pin = typed; });
    page->addWidget(field);
    return field;
}

} // namespace

void MacChildModeView::buildPause(GVStepPage* page)
{
    page->setObjectName(QStringLiteral("childPause"));
    auto* header = new GVStepHeader(std::nullopt, std::nullopt, text("Wstrzymaj ochronę"),
        text("Strony nie są blokowane, a ten Mac zostaje połączony z kontem rodzica. Gdy rodzic kliknie w Panelu "
             "Rodzica „Włącz ochronę”, Mac włączy ją sam w ciągu około pół minuty."));
    header->setObjectName(QStringLiteral("pauseHeader"));
    page->addWidget(header);

    // "Na jak długo": the group's name for assistive technology, not shown.
    auto* column = new QVBoxLayout;
    column->setSpacing(Style::choiceSpacing);
    auto* choices = new MacRoundedSurface({.radius = Style::choiceRadius, .fill = Style::choiceFill}, column,
        QMargins(Style::choicePadding, Style::choicePadding, Style::choicePadding, Style::choicePadding));
    choices->setObjectName(QStringLiteral("pauseDurationChoice"));
    choices->setAccessibleName(text("Na jak długo"));
    auto* group = new QButtonGroup(choices);
    // One radio button per duration. Each one's object name ends in that duration's raw value.
    // Only the button that matches m_pauseDuration starts checked, and the exclusive QButtonGroup
    // keeps exactly one checked after that.
    for (const MacPauseDuration duration : PauseDurations::all()) {
        auto* option = new QRadioButton(durationLabel(duration));
        // The name is built from the raw value's data and size, so the value needs no terminating
        // null.
        option->setObjectName(QStringLiteral("pauseDuration_")
            + QString::fromLatin1(PauseDurations::rawValue(duration).data(),
                static_cast<qsizetype>(PauseDurations::rawValue(duration).size())));
        option->setFont(Style::choiceFont());
        QPalette palette = option->palette();
        palette.setColor(QPalette::WindowText, Style::choiceColor);
        option->setPalette(palette);
        option->setChecked(duration == m_pauseDuration);
        group->addButton(option);
        // The choice is what the buttons show already: no redraw.
        connect(option, &QRadioButton::toggled, this, [this, duration](bool on) {
            if (on)
                m_pauseDuration = duration;
        });
        column->addWidget(option, 0, Qt::AlignLeft);
    }
    page->addWidget(choices);

    // The pause field reads and writes the same m_unpairPin as the unpair screen. A PIN typed on
    // one screen therefore shows on the other, and both runs clear it.
    addPinField(page, QStringLiteral("pausePinField"), m_unpairPin);

    // The page is rebuilt on each render, so the render scheduled in pauseWithPin rebuilds this
    // button with its flag set. The flag is set while the store is busy or a PIN call is on its
    // way.
    auto* button = new GVPrimaryButton(text("Wstrzymaj ochronę"), m_store.isBusy() || m_pinActionRunning,
        Style::pauseColor);
    button->setObjectName(QStringLiteral("pauseButton"));
    connect(button, &GVPrimaryButton::clicked, this, &MacChildModeView::pauseWithPin);
    page->addWidget(button);
}

// The flag is set and a render is scheduled before the call starts, so the rebuilt button already
// shows the wait. The PIN is copied into a std::string for the coroutine, and the returned task is
// not kept.
void MacChildModeView::pauseWithPin()
{
    if (m_pinActionRunning)
        return;
    m_pinActionRunning = true;
    scheduleRender();
    (void)runPause(this, m_unpairPin.toStdString(), m_pauseDuration);
}

// The PIN and duration are taken by value because the coroutine outlives this call's frame. The
// view is used directly only before the first suspension. After it, the QPointer tells whether the
// view was destroyed while the guard answered.
QCoro::Task<> MacChildModeView::runPause(QPointer<MacChildModeView> view, std::string pin, MacPauseDuration duration)
{
    auto call = view->m_store.pauseProtection(std::move(pin), duration);
    co_await call;
    if (!view)
        co_return;
    // The flag is cleared before the branch, so both outcomes let the person press again.
    view->m_pinActionRunning = false;
    // Used once, whatever the guard said.
    view->m_unpairPin.clear();
    // The result is read from the store's paused state after the call, not from a return value. If
    // paused, the screen goes home; otherwise the page is redrawn with an empty PIN field for
    // another try.
    if (view->m_store.protectionPaused())
        view->setScreen(Screen::home);
    else
        view->scheduleRender();
}

void MacChildModeView::buildUnpair(GVStepPage* page)
{
    page->setObjectName(QStringLiteral("childUnpair"));
    auto* header = new GVStepHeader(std::nullopt, std::nullopt, text("Odłącz ten Mac"), text(unpairWarning));
    header->setObjectName(QStringLiteral("unpairHeader"));
    page->addWidget(header);

    GVField* field = addPinField(page, QStringLiteral("unpairPinField"), m_unpairPin);

    auto* button = new GVFilledButton(text("Odłącz ten Mac"), Style::destructive);
    button->setObjectName(QStringLiteral("unpairButton"));
    // The button starts enabled only if a PIN is already kept. After that the textChanged
    // connection below follows each keystroke without redrawing the page.
    button->setActionEnabled(!m_unpairPin.isEmpty());
    button->setBusy(m_pinActionRunning);
    connect(field, &GVField::textChanged, button,
        [button](const QString& typed) { button->setActionEnabled(!typed.isEmpty()); });
    // The pending confirmation is recorded first, because showUnpairDialog opens nothing without
    // it.
    connect(button, &GVFilledButton::clicked, this, [this] {
        m_confirmUnpair = true;
        showUnpairDialog();
    });
    page->addWidget(button);
}

QMessageBox* MacChildModeView::unpairDialog() const
{
    return m_unpairDialog;
}

void MacChildModeView::showUnpairDialog()
{
    // Opens at most one dialog, and only while a confirmation is pending, so extra calls are
    // harmless.
    if (m_unpairDialog || !m_confirmUnpair)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("unpairDialog"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("YoPimo"));
    box->setText(text("Odłączyć ten Mac od konta rodzica?"));
    box->setInformativeText(text(unpairWarning));
    QPushButton* confirm = box->addButton(text("Odłącz"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("unpairConfirmButton"));
    QPushButton* cancel = box->addButton(text("Anuluj"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("unpairCancelButton"));
    // Return must not unpair by accident.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Window-modal and opened with open(), so this returns at once; the answer arrives through
    // finished.
    box->setWindowModality(Qt::WindowModal);
    m_unpairDialog = box;
    // However the dialog goes away, it is no longer asking.
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        const bool confirmed = box->clickedButton() == confirm;
        m_confirmUnpair = false;
        // deleteLater rather than delete, because this handler runs inside the box's own signal.
        box->deleteLater();
        if (confirmed)
            unpairWithPin();
    });
    box->open();
}

void MacChildModeView::unpairWithPin()
{
    // Same one-call-at-a-time guard as pause: a second confirmation while a call is on its way
    // spends no attempt.
    if (m_pinActionRunning)
        return;
    m_pinActionRunning = true;
    scheduleRender();
    (void)runUnpair(this, m_unpairPin.toStdString());
}

// Works like runPause, except that it never changes the screen itself. Whatever the guard
// answered, the PIN is cleared and the page is redrawn.
QCoro::Task<> MacChildModeView::runUnpair(QPointer<MacChildModeView> view, std::string pin)
{
    auto call = view->m_store.unpairThisMac(std::move(pin));
    co_await call;
    if (!view)
        co_return;
    view->m_pinActionRunning = false;
    view->m_unpairPin.clear();
    view->scheduleRender();
}

void MacChildModeView::buildUninstall(GVStepPage* page)
{
    page->setObjectName(QStringLiteral("childUninstall"));
    auto* header = new GVStepHeader(std::nullopt, std::nullopt, text("Usuń YoPimo"),
        text("Przeniesienie aplikacji do Kosza nie wyłącza ochrony. Ten przycisk usuwa YoPimo i przywraca ustawienia "
             "sieci. macOS poprosi o hasło administratora."));
    header->setObjectName(QStringLiteral("uninstallHeader"));
    page->addWidget(header);

    // No PIN and no confirmation: the system asks for the administrator's
    // password, and the store refuses a second removal while one runs.
    auto* button = new GVFilledButton(text("Usuń YoPimo z tego Maca"), Style::destructive);
    button->setObjectName(QStringLiteral("uninstallButton"));
    // Disabled while the store is busy, including while a removal is already running.
    button->setActionEnabled(!m_store.isBusy());
    connect(button, &GVFilledButton::clicked, this, [this] { StoreActions::uninstallFromThisMac(m_store); });
    page->addWidget(button);
}

} // namespace gorvan
