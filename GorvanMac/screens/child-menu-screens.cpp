// The paired child's pride, help and parent-menu screens. Pride shows the
// time spent away from the screen, the parent's latest praise and the three
// missions (or how long until the next may be logged); help asks the parent
// for a talk and leads to the children's helpline; the parent menu leads to
// the PIN-protected screens.

#include "screens/child-mode-view.h"

#include <algorithm>

#include <QPainter>
#include <QVBoxLayout>

#include "GorvanMacSettings.h"
#include "app-state/app-store.h"
#include "brand/brand.h"
#include "brand/choice-row.h"
#include "brand/link-button.h"
#include "brand/painting.h"
#include "brand/pimo-view.h"
#include "brand/primary-button.h"
#include "brand/status-pill.h"
#include "brand/step-header.h"
#include "brand/step-page.h"
#include "brand/theme.h"
#include "screens/rounded-surface.h"
#include "screens/screen-text.h"
#include "screens/store-actions.h"
#include "screens/symbol-label.h"

namespace gorvan {

namespace {

// Sizes, fonts and colours for the three screens in one place; the fonts and the praise fill are
// functions because they are built by calls rather than as constants.
struct Style {
    static constexpr int rowSpacing = 10;

    // Pride.
    static constexpr PimoPose prideMascot = PimoPose::zabawa;
    static constexpr double prideMascotHeight = 130;
    static QColor praiseFill() { return ypOpacity(YPBrand::green, 0.14); }
    static constexpr double praiseRadius = 18;
    static constexpr int praisePadding = 14;
    static constexpr int praiseSpacing = 4;
    static constexpr const char* praiseSymbol = "star.fill";
    static QFont praiseTitleFont() { return YPBrand::font(13, YPBrand::heavy); }
    static constexpr QColor praiseTitleColor = GVTheme::green;
    static QFont praiseMessageFont() { return YPBrand::font(17, YPBrand::heavy); }
    static constexpr QColor praiseMessageColor = YPBrand::ink;
    static QFont praiseIdeaFont() { return YPBrand::font(14, YPBrand::semibold); }
    static constexpr QColor praiseIdeaColor = YPBrand::slate;
    static QFont cooldownFont() { return YPBrand::font(15, YPBrand::bold); }
    static constexpr QColor cooldownColor = YPBrand::slate;

    // Help.
    static constexpr PimoPose helpMascot = PimoPose::przytul;
    static constexpr double helpMascotHeight = 140;
    static constexpr QColor sosColor = YPBrand::coral;
    static constexpr QColor sosSentColor = GVTheme::green;
    static constexpr QColor helplineColor = YPBrand::darkTeal;

    // Parent menu.
    static constexpr const char* tileSymbol = "lock.shield.fill";
    static constexpr double tileSymbolSize = 34;
    static constexpr int tileSymbolWeight = YPBrand::bold;
    static constexpr double tileSide = 76;
    static constexpr double tileRadius = 24;
    static constexpr QColor tileFill = YPBrand::navy;
    static constexpr QColor tileSymbolColor{255, 255, 255};
};

// One button on the pride screen; `activityKind` is the text handed to
// `StoreActions::logOfflineMinutes` when the row is clicked, and `objectName` names the row.
struct Mission {
    const char* icon;
    const char* title;
    QColor color;
    const char* activityKind;
    const char* objectName;
};

// The pride screen shows these in this order, and only while no cooldown is left.
constexpr Mission missions[] = {
    {"figure.run", "Sport", YPBrand::green, "sport", "missionSport"},
    {"paintpalette.fill", "Hobby", YPBrand::violet, "creative", "missionHobby"},
    {"book.fill", "Znajomi lub książka", YPBrand::amber, "friends", "missionFriends"},
};

// One row of the parent menu; clicking it calls `setScreen` with `screen`.
struct MenuRow {
    const char* icon;
    const char* title;
    const char* subtitle;
    QColor color;
    MacChildModeView::Screen screen;
    const char* objectName;
};

// Each of the three rows leads to a screen that asks for the parent PIN itself; the two red ones
// end protection for good.
constexpr MenuRow menuRows[] = {
    {"pause.circle.fill", "Wstrzymaj ochronę", "Na wybrany czas.", GVTheme::amber, MacChildModeView::Screen::pause,
        "parentMenuPauseRow"},
    {"minus.circle.fill", "Odłącz ten Mac", "Ochrona wyłączy się na stałe.", GVTheme::red,
        MacChildModeView::Screen::unpair, "parentMenuUnpairRow"},
    {"trash.fill", "Usuń YoPimo", "Usuwa aplikację i przywraca ustawienia sieci.", GVTheme::red,
        MacChildModeView::Screen::uninstall, "parentMenuUninstallRow"},
};

// Every literal in this file is UTF-8 (Polish letters, typographic quotes), so it goes through
// `fromUtf8` rather than Latin-1.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The parent menu's emblem: a white symbol on a navy rounded square.
class IconTile final : public QWidget {
public:
    explicit IconTile(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // A fixed square, so the layout centres it at its full size instead of stretching it.
        setFixedSize(static_cast<int>(Style::tileSide), static_cast<int>(Style::tileSide));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(0, 0, Style::tileSide, Style::tileSide);
        ypPaintSymbolBadge(painter, tile, text(Style::tileSymbol), Style::tileSymbolSize, Style::tileSymbolWeight,
            Style::tileSymbolColor, Style::tileFill, Style::tileRadius);
    }
};

// A column of rows closer together than the page's own items.
QVBoxLayout* addRowStack(GVStepPage* page)
{
    auto* rows = new QVBoxLayout;
    rows->setSpacing(Style::rowSpacing);
    page->contentLayout()->addLayout(rows);
    return rows;
}

// Whole minutes until the next mission may be logged: rounded down, but
// never 0 while some wait is left.
std::int64_t cooldownMinutes(std::int64_t seconds)
{
    // Only called with a positive wait, so the 1 covers 1 to 59 seconds; 59 s gives 1 min, 125 s
    // gives 2 min, 3600 s gives 60 min.
    return seconds < 60 ? 1 : seconds / 60;
}

} // namespace

QString MacChildModeView::defaultHelplineAddress()
{
    // The length is passed explicitly, so the setting does not need a terminating null.
    return QString::fromUtf8(settings::helplinePageAddress.data(),
        static_cast<qsizetype>(settings::helplinePageAddress.size()));
}

void MacChildModeView::buildPride(GVStepPage* page)
{
    page->setObjectName(QStringLiteral("childPride"));
    // The figures as they are now; the frame draws the page again when the
    // store brings new ones.
    const auto& pride = m_store.childPride();
    // Read once per draw; a changed pride or cooldown emits a signal that the view connects to a
    // redraw, which rebuilds this page.
    const std::int64_t offlineMinutes = prideProgress(pride).minutes;
    const std::int64_t cooldownLeft = m_store.missionCooldownRemaining();

    auto* mascot = new PimoView(Style::prideMascot, Style::prideMascotHeight, text("Co robimy bez ekranu?"));
    mascot->setObjectName(QStringLiteral("prideMascot"));
    page->contentLayout()->addWidget(mascot, 0, Qt::AlignHCenter);

    auto* header = new GVStepHeader(std::nullopt, std::nullopt,
        text("Czas bez ekranu: ") + QString::number(offlineMinutes) + text(" min"),
        text("Co było przez ostatnie 30 minut? Rodzic zobaczy ten czas."));
    header->setObjectName(QStringLiteral("prideHeader"));
    page->addWidget(header);

    // The card appears only when the store holds pride data with at least one praise; with none,
    // the page goes straight from the header to the cooldown line or the missions.
    if (pride && !pride->praises.empty()) {
        // The service lists the latest praise first.
        const MacOfflinePraise& praise = pride->praises.front();
        auto* column = new QVBoxLayout;
        column->setSpacing(Style::praiseSpacing);
        auto* card = new MacRoundedSurface({.radius = Style::praiseRadius, .fill = Style::praiseFill()}, column,
            QMargins(Style::praisePadding, Style::praisePadding, Style::praisePadding, Style::praisePadding));
        card->setObjectName(QStringLiteral("pridePraiseCard"));
        MacSymbolLabelStyle titleStyle{Style::praiseTitleFont(), Style::praiseTitleColor};
        titleStyle.leading = true;
        auto* title = new MacSymbolLabel(text(Style::praiseSymbol), text("Pochwała od rodzica"), titleStyle);
        title->setObjectName(QStringLiteral("pridePraiseTitle"));
        column->addWidget(title);
        // The parent's message is wrapped in typographic quotation marks and shown as given.
        auto* message = new MacText(text("\u201E") + QString::fromStdString(praise.message) + text("\u201D"),
            Style::praiseMessageFont(), Style::praiseMessageColor);
        message->setObjectName(QStringLiteral("pridePraiseMessage"));
        column->addWidget(message);
        // An idea that is present but empty gets no line.
        if (praise.ritualIdea && !praise.ritualIdea->empty()) {
            auto* idea = new MacText(text("Pomysł na wspólny czas: ") + QString::fromStdString(*praise.ritualIdea),
                Style::praiseIdeaFont(), Style::praiseIdeaColor);
            idea->setObjectName(QStringLiteral("pridePraiseIdea"));
            column->addWidget(idea);
        }
        page->addWidget(card);
    }

    // While a cooldown is running, the page shows the approximate wait and no mission rows, so no
    // further minutes can be logged until the store reports zero.
    if (cooldownLeft > 0) {
        auto* line = new MacText(text("Kolejne 30 minut zapiszesz za około %1 min.")
                                     .arg(cooldownMinutes(cooldownLeft)),
            Style::cooldownFont(), Style::cooldownColor, Qt::AlignHCenter);
        line->setObjectName(QStringLiteral("prideCooldown"));
        page->addWidget(line);
        return;
    }
    QVBoxLayout* rows = addRowStack(page);
    for (const Mission& mission : missions) {
        auto* row = new GVChoiceRow(text(mission.icon), text(mission.title), std::nullopt, mission.color);
        row->setObjectName(QString::fromLatin1(mission.objectName));
        // A `std::string` copy is made here so the click handler owns its kind.
        const std::string kind = mission.activityKind;
        connect(row, &GVChoiceRow::clicked, this, [this, kind] { StoreActions::logOfflineMinutes(m_store, kind); });
        rows->addWidget(row);
    }
}

void MacChildModeView::buildHelp(GVStepPage* page)
{
    page->setObjectName(QStringLiteral("childHelp"));
    auto* mascot = new PimoView(Style::helpMascot, Style::helpMascotHeight,
        text("Jestem obok. Dobrze, że dajesz znać."));
    mascot->setObjectName(QStringLiteral("helpMascot"));
    page->contentLayout()->addWidget(mascot, 0, Qt::AlignHCenter);

    auto* header = new GVStepHeader(std::nullopt, std::nullopt, text("Coś Cię zaniepokoiło?"),
        text("Ktoś obcy pisze, coś Cię przestraszyło albo chcesz pogadać. Rodzic dostanie powiadomienie."));
    header->setObjectName(QStringLiteral("helpHeader"));
    page->addWidget(header);

    // Both states use the title from `StoreActions::sosButtonTitle`, so the store decides the
    // wording before and after sending.
    const QString sosTitle = QString::fromStdString(StoreActions::sosButtonTitle(m_store));
    // Once sent, a pill replaces the button, so this page gives no way to send a second SOS; while
    // sending, the button shows its busy state.
    if (m_store.sosSent()) {
        auto* pill = new YPStatusPill(text("checkmark.circle.fill"), sosTitle, Style::sosSentColor);
        pill->setObjectName(QStringLiteral("helpSOSPill"));
        page->contentLayout()->addWidget(pill, 0, Qt::AlignHCenter);
    } else {
        auto* button = new GVPrimaryButton(sosTitle, m_store.sosSending(), Style::sosColor);
        button->setObjectName(QStringLiteral("helpSOSButton"));
        connect(button, &GVPrimaryButton::clicked, this, [this] { StoreActions::sendSOS(m_store); });
        page->addWidget(button);
    }

    // The link is shown whether or not an SOS was sent; clicking it goes through `openHelpline`.
    auto* helpline = new GVLinkButton(text("116 111 - telefon zaufania, za darmo"), text("phone.fill"),
        Style::helplineColor);
    helpline->setObjectName(QStringLiteral("helplineLink"));
    connect(helpline, &GVLinkButton::clicked, this, &MacChildModeView::openHelpline);
    page->contentLayout()->addWidget(helpline, 0, Qt::AlignHCenter);
}

void MacChildModeView::openHelpline()
{
    // Strict parsing: an address with spaces or stray characters is not one.
    const QUrl url(m_helplineAddress, QUrl::StrictMode);
    // Does nothing when the address is empty, fails strict parsing, or no URL opener was given;
    // otherwise the opener gets the parsed URL.
    if (m_helplineAddress.isEmpty() || !url.isValid() || !m_openUrl)
        return;
    m_openUrl(url);
}

void MacChildModeView::buildParentMenu(GVStepPage* page)
{
    page->setObjectName(QStringLiteral("childParentMenu"));
    auto* tile = new IconTile;
    tile->setObjectName(QStringLiteral("parentMenuTile"));
    page->contentLayout()->addWidget(tile, 0, Qt::AlignHCenter);

    auto* header = new GVStepHeader(std::nullopt, std::nullopt, text("Dla rodzica"),
        text("Każda zmiana wymaga PIN-u rodzica."));
    header->setObjectName(QStringLiteral("parentMenuHeader"));
    page->addWidget(header);

    // The PIN is asked on the screens these lead to, not here.
    QVBoxLayout* rows = addRowStack(page);
    // `target` is copied into the handler, so each row keeps its own screen after the table loop
    // ends.
    for (const MenuRow& entry : menuRows) {
        auto* row = new GVChoiceRow(text(entry.icon), text(entry.title), text(entry.subtitle), entry.color);
        row->setObjectName(QString::fromLatin1(entry.objectName));
        const Screen target = entry.screen;
        connect(row, &GVChoiceRow::clicked, this, [this, target] { setScreen(target); });
        rows->addWidget(row);
    }
}

} // namespace gorvan
