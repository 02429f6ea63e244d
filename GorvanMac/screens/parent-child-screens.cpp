// One child of the family, the pairing code for a new device of that child,
// and one device with its remote controls. Every action here is a store
// action; the screens send nothing themselves and add no messages of their
// own (the store reports through its banner and error fields).

#include "screens/parent-mode-view.h"

#include <algorithm>
#include <string>

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>

#include "api/api-models.h"
#include "app-state/app-store.h"
#include "brand/brand.h"
#include "brand/choice-row.h"
#include "brand/link-button.h"
#include "brand/pimo-view.h"
#include "brand/primary-button.h"
#include "brand/status-pill.h"
#include "brand/step-header.h"
#include "brand/step-page.h"
#include "brand/theme.h"
#include "screens/rounded-surface.h"
#include "screens/screen-text.h"
#include "screens/store-actions.h"
#include "screens/symbol-badge.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr int rowSpacing = 10;
    static constexpr QColor appliedColor = YPBrand::green;
    static constexpr QColor waitingColor = YPBrand::amber;
    static constexpr QColor addDeviceColor = YPBrand::navy;

    // Pairing code.
    static constexpr double codeMascotHeight = 110;
    // Nunito's default digits are already tabular: the code's digits line up.
    static QFont codeFont()
    {
        QFont font = YPBrand::font(50, YPBrand::black);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 6);
        return font;
    }
    static constexpr QColor codeColor = YPBrand::navy;
    static constexpr int codePaddingY = 20;
    static MacRoundedSurface::Look codeBox()
    {
        return {24, QColor(255, 255, 255), {ypOpacity(YPBrand::navy, 0.08), 14, 0, 6}, YPBrand::teal, 2.5};
    }
    static QFont expiredFont() { return YPBrand::font(17, YPBrand::bold); }
    static constexpr QColor expiredColor = YPBrand::slate;
    static constexpr QColor buttonColor = YPBrand::teal;

    // Device: the four remote controls.
    struct Control {
        const char* objectName;
        const char* icon;
        const char* title;
        const char* subtitle; // none when null
        QColor color;
    };
    static constexpr Control lockNow{"lockNowRow", "lock.fill", "Zablokuj teraz", "Internet zablokowany do odwołania.",
        YPBrand::coral};
    static constexpr Control endLock{"endLockRow", "lock.open.fill", "Zakończ blokadę", nullptr, YPBrand::teal};
    static constexpr Control moreTime{"moreTimeRow", "plus.circle.fill", "30 minut więcej", nullptr, YPBrand::violet};
    static constexpr Control praise{"praiseRow", "star.fill", "Wyślij pochwałę", nullptr, YPBrand::amber};
    static constexpr std::int64_t moreTimeMinutes = 30;

    // Device: the age row.
    static MacRoundedSurface::Look ageRow() { return {22, GVTheme::card, {ypOpacity(YPBrand::navy, 0.07), 10, 0, 4}, {}, 0}; }
    static constexpr int agePadding = 14;
    static constexpr double cakeSide = 48;
    static constexpr double cakeRadius = 15;
    static constexpr double cakeSymbolSize = 18;
    static constexpr QColor cakeColor = YPBrand::green;
    static QFont ageTitleFont() { return YPBrand::font(18, YPBrand::heavy); }
    static constexpr QColor ageTitleColor = YPBrand::ink;
    static constexpr int pickerWidth = 120;

    static constexpr QColor unpairColor = GVTheme::red;
};

// Ages the parent can choose, and the age shown while none was chosen.
constexpr int youngestAge = 4;
constexpr int oldestAge = 17;
constexpr std::int64_t unchosenAge = 11;

const QString unpairDialogName = QStringLiteral("unpairDialog");

QString qstring(const std::string& text)
{
    return QString::fromStdString(text);
}

// Exactly "applied": any other text, in any letter case, still waits.
bool applied(const MacDeviceSummary& device)
{
    return device.syncState == "applied";
}

QString ageLabel(int years)
{
    return QStringLiteral("%1 %2").arg(years).arg(years < 5 ? QStringLiteral("lata") : QStringLiteral("lat"));
}

QString unpairTitle(const MacDeviceSummary& device)
{
    return QStringLiteral("Odłączyć ") + qstring(device.name) + QStringLiteral("?");
}

} // namespace

// Coroutines of the child screens: ids by value, the view checked after the wait.
struct MacParentModeView::ChildWork {
    static QCoro::Task<> requestPairingCode(QPointer<MacParentModeView> view, MacAppStore& store, std::string childId)
    {
        QPointer<MacAppStore> alive(&store);
        auto creating = store.createPairingCode(childId);
        co_await creating;
        // A code kept from an earlier request opens the screen too.
        if (!view || !alive || !store.activeCodes().contains(childId))
            co_return;
        view->setScreen(Screen::code(qstring(childId)));
    }

    static QCoro::Task<> confirmRemoteUnpair(QPointer<MacParentModeView> view, MacAppStore& store,
        std::string deviceId, std::string childId)
    {
        auto unpairing = store.remoteUnpair(std::move(deviceId));
        co_await unpairing;
        // Back to the device's child whatever came of it.
        if (!view)
            co_return;
        view->setScreen(Screen::child(qstring(childId)));
    }

};

void MacParentModeView::requestPairingCode(const MacChild& child)
{
    (void)ChildWork::requestPairingCode(this, m_store, child.id);
}

void MacParentModeView::finishPairingCode(const MacChild& child)
{
    // The reload goes on by itself; the child screen shows at once.
    StoreActions::reloadParentData(m_store);
    setScreen(Screen::child(qstring(child.id)));
}

void MacParentModeView::setAge(const MacDeviceSummary& device, int years)
{
    // Kept at once, so the picker shows the choice whatever the service says.
    auto ages = m_store.selectedAges();
    ages.insert_or_assign(device.id, years);
    m_store.setSelectedAges(std::move(ages));
    (void)m_store.setChildAge(device.id, years);
}

void MacParentModeView::confirmRemoteUnpair(const MacDeviceSummary& device)
{
    (void)ChildWork::confirmRemoteUnpair(this, m_store, device.id, device.childId);
}

void MacParentModeView::buildChild(GVStepPage* page, const MacChild& child)
{
    auto* header = new GVStepHeader(std::nullopt, std::nullopt, qstring(child.label),
        child.devices.empty() ? QStringLiteral("Nie ma jeszcze żadnego urządzenia.")
                              : QStringLiteral("Wybierz urządzenie."));
    header->setObjectName(QStringLiteral("childHeader"));
    page->addWidget(header);

    auto* rows = new QVBoxLayout;
    rows->setSpacing(Style::rowSpacing);
    for (const MacDeviceSummary& device : child.devices) {
        const bool ready = applied(device);
        auto* row = new GVChoiceRow(ready ? QStringLiteral("checkmark.shield.fill") : QStringLiteral("clock.fill"),
            qstring(device.name),
            ready ? QStringLiteral("Ochrona działa") : QStringLiteral("Jeszcze nie odebrało ustawień"),
            ready ? Style::appliedColor : Style::waitingColor);
        row->setObjectName(QStringLiteral("deviceRow:") + qstring(device.id));
        connect(row, &GVChoiceRow::clicked, this,
            [this, id = qstring(device.id)] { setScreen(Screen::device(id)); });
        rows->addWidget(row);
    }
    auto* add = new GVChoiceRow(QStringLiteral("plus"), QStringLiteral("Dodaj urządzenie"),
        QStringLiteral("Dostajesz kod do wpisania na urządzeniu dziecka."), Style::addDeviceColor);
    add->setObjectName(QStringLiteral("addDeviceRow"));
    // A copy: the press may come after a reload replaced the list.
    connect(add, &GVChoiceRow::clicked, this, [this, child] { requestPairingCode(child); });
    rows->addWidget(add);
    page->contentLayout()->addLayout(rows);
}

void MacParentModeView::buildCode(GVStepPage* page, const MacChild& child)
{
    auto* mascot = new PimoView(PimoPose::zagadka, Style::codeMascotHeight);
    mascot->setObjectName(QStringLiteral("codeMascot"));
    page->addWidget(mascot);
    auto* header = new GVStepHeader(std::nullopt, std::nullopt, QStringLiteral("Kod dla urządzenia"),
        QStringLiteral("Wpisz go w aplikacji YoPimo na urządzeniu dziecka. Kod jest ważny 10 minut."));
    header->setObjectName(QStringLiteral("codeHeader"));
    page->addWidget(header);

    // Valid only while it expires strictly later than now; decided afresh at
    // every redraw (the periodic reload draws the screen again).
    const auto& codes = m_store.activeCodes();
    const auto held = codes.find(child.id);
    if (held != codes.end() && held->second.expiresAt > m_store.dependencies().clock->now()) {
        auto* text = new MacText(qstring(held->second.code), Style::codeFont(), Style::codeColor, Qt::AlignHCenter);
        text->setObjectName(QStringLiteral("pairingCode"));
        text->setWordWrap(false);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        auto* layout = new QVBoxLayout;
        layout->addWidget(text);
        auto* box = new MacRoundedSurface(Style::codeBox(), layout, QMargins(0, Style::codePaddingY, 0, Style::codePaddingY));
        box->setObjectName(QStringLiteral("codeBox"));
        page->addWidget(box);
    } else {
        auto* expired = new MacText(QStringLiteral("Kod wygasł."), Style::expiredFont(), Style::expiredColor,
            Qt::AlignHCenter);
        expired->setObjectName(QStringLiteral("codeExpired"));
        page->addWidget(expired);
    }

    auto* done = new GVPrimaryButton(QStringLiteral("Gotowe"), false, Style::buttonColor);
    done->setObjectName(QStringLiteral("codeDoneButton"));
    connect(done, &GVPrimaryButton::clicked, this, [this, child] { finishPairingCode(child); });
    page->addWidget(done);
}

void MacParentModeView::buildDevice(GVStepPage* page, const MacDeviceSummary& device)
{
    const bool ready = applied(device);
    auto* pill = ready ? new YPStatusPill(QStringLiteral("checkmark.shield.fill"), QStringLiteral("Ochrona działa"),
                             GVTheme::green)
                       : new YPStatusPill(QStringLiteral("clock.fill"), QStringLiteral("Czeka na ustawienia"),
                             GVTheme::amber);
    pill->setObjectName(QStringLiteral("deviceStatus"));
    page->contentLayout()->addWidget(pill, 0, Qt::AlignHCenter);
    auto* header = new GVStepHeader(std::nullopt, std::nullopt, qstring(device.name),
        ready ? std::nullopt : std::optional(QStringLiteral("Urządzenie jeszcze nie odebrało ustawień.")));
    header->setObjectName(QStringLiteral("deviceHeader"));
    page->addWidget(header);

    // Always all four: the screen does not know whether the device is locked.
    // Each press starts its own store task, which copies the id and outlives
    // the page; the screen does nothing after it.
    const std::string id = device.id;
    auto* rows = new QVBoxLayout;
    rows->setSpacing(Style::rowSpacing);
    auto addControl = [&](const Style::Control& control, auto action) {
        auto* row = new GVChoiceRow(QString::fromLatin1(control.icon), QString::fromUtf8(control.title),
            control.subtitle ? std::optional(QString::fromUtf8(control.subtitle)) : std::nullopt, control.color);
        row->setObjectName(QString::fromLatin1(control.objectName));
        connect(row, &GVChoiceRow::clicked, this, action);
        rows->addWidget(row);
    };
    addControl(Style::lockNow, [this, id] { (void)m_store.setLockNow(id, true); });
    addControl(Style::endLock, [this, id] { (void)m_store.setLockNow(id, false); });
    addControl(Style::moreTime, [this, id] { (void)m_store.unlockTemporarily(id, Style::moreTimeMinutes); });
    addControl(Style::praise, [this, id] { (void)m_store.sendPraise(id); });
    page->contentLayout()->addLayout(rows);

    auto* ageLayout = new QHBoxLayout;
    ageLayout->addWidget(new MacSymbolBadge(QStringLiteral("birthday.cake.fill"), Style::cakeSymbolSize, YPBrand::bold,
                             Qt::white, Style::cakeColor, Style::cakeSide, Style::cakeRadius),
        0, Qt::AlignVCenter);
    ageLayout->addWidget(new MacText(QStringLiteral("Wiek dziecka"), Style::ageTitleFont(), Style::ageTitleColor),
        0, Qt::AlignVCenter);
    ageLayout->addStretch(1);
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("agePicker"));
    picker->setAccessibleName(QStringLiteral("Wiek dziecka"));
    picker->setFixedWidth(Style::pickerWidth);
    for (int years = youngestAge; years <= oldestAge; ++years)
        picker->addItem(ageLabel(years), years);
    const auto& ages = m_store.selectedAges();
    const auto chosen = ages.find(device.id);
    const std::int64_t shown = chosen != ages.end() ? chosen->second : unchosenAge;
    picker->setCurrentIndex(picker->findData(static_cast<int>(shown)));
    // Only a choice of the user sends: `activated` is not emitted for the
    // selection set while drawing.
    connect(picker, &QComboBox::activated, this, [this, device, picker](int index) {
        setAge(device, picker->itemData(index).toInt());
    });
    ageLayout->addWidget(picker, 0, Qt::AlignVCenter);
    auto* ageRow = new MacRoundedSurface(Style::ageRow(), ageLayout,
        QMargins(Style::agePadding, Style::agePadding, Style::agePadding, Style::agePadding));
    ageRow->setObjectName(QStringLiteral("ageRow"));
    page->addWidget(ageRow);

    auto* unpair = new GVLinkButton(QStringLiteral("Odłącz urządzenie"), QStringLiteral("minus.circle"),
        Style::unpairColor);
    unpair->setObjectName(QStringLiteral("unpairDeviceLink"));
    connect(unpair, &GVLinkButton::clicked, this, [this, id = qstring(device.id)] {
        m_deviceToUnpair = id;
        scheduleRender();
    });
    page->contentLayout()->addWidget(unpair, 0, Qt::AlignHCenter);

    showUnpairDialog(page, device);
}

void MacParentModeView::showUnpairDialog(GVStepPage* page, const MacDeviceSummary& device)
{
    // The dialog belongs to the view, so redraws of the page leave it open.
    auto* dialog = findChild<QMessageBox*>(unpairDialogName, Qt::FindDirectChildrenOnly);
    const bool presented = m_deviceToUnpair && *m_deviceToUnpair == qstring(device.id);
    if (!presented) {
        if (dialog)
            dialog->reject();
        return;
    }
    if (!dialog) {
        dialog = new QMessageBox(this);
        dialog->setObjectName(unpairDialogName);
        dialog->setIcon(QMessageBox::Warning);
        dialog->setInformativeText(QStringLiteral("Ochrona na tym urządzeniu wyłączy się. Żeby ją przywrócić, trzeba "
                                                  "będzie połączyć je ponownie kodem."));
        auto* confirm = dialog->addButton(QStringLiteral("Odłącz"), QMessageBox::DestructiveRole);
        confirm->setObjectName(QStringLiteral("unpairConfirmButton"));
        // The app carries no translations of the platform's own buttons.
        auto* cancel = dialog->addButton(QStringLiteral("Anuluj"), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("unpairCancelButton"));
        dialog->setDefaultButton(cancel);
        dialog->setEscapeButton(cancel);
        // Closed in any way: no dialog is wanted any more. Only "Odłącz" unpairs.
        connect(dialog, &QMessageBox::finished, this, [this, dialog, confirm, device] {
            // Once only: a dialog already closed may be told to close again.
            if (dialog->objectName().isEmpty())
                return;
            dialog->setObjectName(QString());
            dialog->deleteLater();
            m_deviceToUnpair.reset();
            scheduleRender();
            if (dialog->clickedButton() == confirm)
                confirmRemoteUnpair(device);
        });
        dialog->open();
    }
    // Named as the device is called at this drawing.
    dialog->setText(unpairTitle(device));
    dialog->setWindowTitle(unpairTitle(device));
    // Leaving the device screen (a reload took the device away) closes it;
    // a later drawing of the screen takes it over.
    dialog->setProperty("page", QVariant::fromValue(static_cast<QObject*>(page)));
    connect(page, &QObject::destroyed, dialog, [dialog, page] {
        if (dialog->isVisible() && dialog->property("page").value<QObject*>() == page)
            dialog->reject();
    });
}

} // namespace gorvan
