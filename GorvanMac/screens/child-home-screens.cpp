#include "screens/child-mode-view.h"

#include <QVBoxLayout>

#include "app-state/app-store.h"
#include "brand/brand.h"
#include "brand/check-row.h"
#include "brand/choice-row.h"
#include "brand/link-button.h"
#include "brand/painting.h"
#include "brand/pimo-view.h"
#include "brand/primary-button.h"
#include "brand/status-pill.h"
#include "brand/step-header.h"
#include "brand/step-page.h"
#include "screens/child-home-status.h"
#include "screens/note-row.h"
#include "screens/store-actions.h"
#include "screens/symbol-label.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr int statusSpacing = 12;
    static constexpr double homeMascotHeight = 150;
    static MacSymbolLabelStyle screenTime()
    {
        MacSymbolLabelStyle style{YPBrand::font(15, YPBrand::heavy), YPBrand::navy};
        style.fill = ypOpacity(YPBrand::amber, 0.18);
        style.paddingX = 14;
        style.paddingY = 8;
        return style;
    }
    static constexpr QColor installColor = YPBrand::teal;
    static MacNoteRowStyle warning()
    {
        MacNoteRowStyle style;
        style.symbol = QStringLiteral("exclamationmark.triangle.fill");
        style.badgeColor = YPBrand::amber;
        style.badgeSide = 32;
        style.symbolSize = 15;
        style.symbolWeight = YPBrand::bold;
        style.font = YPBrand::font(14, YPBrand::semibold);
        style.textColor = YPBrand::ink;
        style.fill = ypOpacity(YPBrand::amber, 0.16);
        style.radius = 18;
        style.padding = 14;
        style.spacing = 12;
        return style;
    }
    static constexpr int rowSpacing = 10;

    static constexpr double readyMascotHeight = 140;
    static constexpr int steps = 4;
    static constexpr QColor startColor = YPBrand::teal;
    static constexpr QColor skipColor = YPBrand::slate;
};

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A column of its own inside the page, `spacing` apart.
QVBoxLayout* addColumn(GVStepPage* page, const char* objectName, int spacing)
{
    auto* column = new QWidget;
    column->setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    page->addWidget(column);
    return layout;
}

} // namespace

void MacChildModeView::buildHome(GVStepPage* page)
{
    page->setObjectName(QStringLiteral("childHome"));
    const MacChildHomeStatus status = childHomeStatus(m_store);
    const QString childLabel = QString::fromStdString(m_store.childCreds() ? m_store.childCreds()->childLabel : "");

    QVBoxLayout* top = addColumn(page, "homeStatus", Style::statusSpacing);
    auto* mascot = new PimoView(status.pose, Style::homeMascotHeight, status.bubble);
    mascot->setObjectName(QStringLiteral("homeMascot"));
    top->addWidget(mascot, 0, Qt::AlignHCenter);
    auto* pill = new YPStatusPill(status.icon, status.text, status.color);
    pill->setObjectName(QStringLiteral("homeStatusPill"));
    top->addWidget(pill, 0, Qt::AlignHCenter);
    auto* header = new GVStepHeader(std::nullopt, std::nullopt, childLabel, status.subtitle);
    header->setObjectName(QStringLiteral("homeHeader"));
    top->addWidget(header);
    if (const auto line = childScreenTimeLine(m_store)) {
        auto* label = new MacSymbolLabel(QStringLiteral("hourglass"), *line, Style::screenTime());
        label->setObjectName(QStringLiteral("screenTimeLabel"));
        top->addWidget(label, 0, Qt::AlignHCenter);
    }

    if (const auto title = childInstallButtonTitle(m_store, status.notWorking)) {
        auto* install = new GVPrimaryButton(*title, m_store.isBusy(), Style::installColor);
        install->setObjectName(QStringLiteral("installButton"));
        connect(install, &GVPrimaryButton::clicked, this, [this] { StoreActions::enableProtection(m_store); });
        page->addWidget(install);
    }

    for (const MacChildWarning& warning : childHomeWarnings(m_store)) {
        auto* row = new MacNoteRow(warning.text, Style::warning());
        row->setObjectName(warning.id);
        page->addWidget(row);
    }

    QVBoxLayout* rows = addColumn(page, "homeRows", Style::rowSpacing);
    struct Row {
        const char* icon;
        QString title;
        QString subtitle;
        QColor color;
        Screen screen;
        const char* objectName;
    };
    const Row choices[] = {
        {"figure.run", text("Czas bez ekranu"),
            QString::number(childOfflineMinutes(m_store)) + text(" min. Zapisz, co robisz zamiast komputera."),
            YPBrand::green, Screen::pride, "prideRow"},
        {"heart.fill", text("Coś mnie zaniepokoiło"), text("Daj znać rodzicowi."), YPBrand::coral, Screen::help,
            "helpRow"},
        {"lock.fill", text("Dla rodzica"), text("Wstrzymanie, odłączenie. Potrzebny PIN."), YPBrand::navy,
            Screen::parentMenu, "parentMenuRow"},
    };
    for (const Row& choice : choices) {
        auto* row = new GVChoiceRow(QString::fromLatin1(choice.icon), choice.title, choice.subtitle, choice.color);
        row->setObjectName(QString::fromLatin1(choice.objectName));
        const Screen screen = choice.screen;
        connect(row, &GVChoiceRow::clicked, this, [this, screen] { setScreen(screen); });
        rows->addWidget(row);
    }
}

void MacChildModeView::buildReady(GVStepPage* page)
{
    page->setObjectName(QStringLiteral("childReady"));
    const bool ready = childReadyFlag(m_store);

    auto* mascot = ready ? new PimoView(PimoPose::radosc, Style::readyMascotHeight, text("Gotowe! Pimo czuwa."))
                         : new PimoView(PimoPose::ochrona, Style::readyMascotHeight);
    mascot->setObjectName(QStringLiteral("readyMascot"));
    page->contentLayout()->addWidget(mascot, 0, Qt::AlignHCenter);
    auto* header = ready ? new GVStepHeader(Style::steps, Style::steps, text("Ochrona działa"),
                               text("Ten Mac jest pod opieką YoPimo."))
                         : new GVStepHeader(Style::steps, Style::steps, text("Zgoda macOS"),
                               text("macOS poprosi o hasło administratora, żeby włączyć ochronę."));
    header->setObjectName(QStringLiteral("readyHeader"));
    page->addWidget(header);

    QVBoxLayout* checks = addColumn(page, "readyChecks", Style::rowSpacing);
    const MacServiceCheck service = childServiceCheck(m_store);
    std::function<void()> enable;
    if (service.offersEnable)
        enable = [this] { StoreActions::enableProtection(m_store); };
    auto* serviceRow = new YPCheckRow(text("Usługa ochrony"), service.detail, service.state,
        service.offersEnable ? std::optional<QString>(text("Włącz")) : std::nullopt, std::move(enable));
    serviceRow->setObjectName(QStringLiteral("serviceCheck"));
    checks->addWidget(serviceRow);
    const bool admin = m_store.accountIsAdmin();
    auto* accountRow = new YPCheckRow(text("Konto dziecka"),
        admin ? text("To konto macOS ma uprawnienia administratora. Dziecku załóż zwykłe konto.")
              : text("Zwykłe konto, bez uprawnień administratora."),
        admin ? YPCheckState::problem : YPCheckState::done);
    accountRow->setObjectName(QStringLiteral("childAccountCheck"));
    checks->addWidget(accountRow);
    auto* parentRow = new YPCheckRow(text("Konto rodzica"), text("Mac połączony z Panelem Rodzica."),
        YPCheckState::done);
    parentRow->setObjectName(QStringLiteral("parentAccountCheck"));
    checks->addWidget(parentRow);

    if (ready) {
        auto* start = new GVPrimaryButton(text("Zaczynamy"), false, Style::startColor);
        start->setObjectName(QStringLiteral("readyStartButton"));
        connect(start, &GVPrimaryButton::clicked, this, [this] { setScreen(Screen::home); });
        page->addWidget(start);
    } else {
        auto* skip = new GVLinkButton(text("Przejdź dalej"), std::nullopt, Style::skipColor);
        skip->setObjectName(QStringLiteral("readySkipLink"));
        skip->setEnabled(!m_store.isBusy());
        connect(skip, &GVLinkButton::clicked, this, [this] { setScreen(Screen::home); });
        page->contentLayout()->addWidget(skip, 0, Qt::AlignHCenter);
    }
}

} // namespace gorvan
