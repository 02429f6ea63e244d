/*
 * Builds the full-screen pause shield once, then keeps its changing parts in step with the store.
 * The constructor lays out a fixed column of logo, mascot, title, message and action row, and
 * wires the three buttons to store actions. follow runs once at the end of construction and again
 * on every changed signal from the store. It picks the texts, enables the buttons and swaps the
 * SOS button for a status pill. paintEvent draws the backdrop behind all of it.
 */
#include "screens/pause-shield-overlay-view.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "app-state/app-store.h"
#include "brand/brand.h"
#include "brand/filled-button.h"
#include "brand/logo.h"
#include "brand/painting.h"
#include "brand/pimo-view.h"
#include "brand/status-pill.h"
#include "screens/screen-text.h"
#include "screens/store-actions.h"

namespace gorvan {

namespace {

// The shield's fixed look; every value is read while building or painting, and none changes at run
// time.
struct Style {
    // The backdrop: navy deepening downwards, a teal glow from the top edge.
    static constexpr QColor topColor = YPBrand::navy;
    static constexpr QColor bottomColor{16, 42, 76}; // #102A4C
    static constexpr QColor glowColor = YPBrand::teal;
    static constexpr double glowOpacity = 0.35;
    static constexpr double glowStartRadius = 10;
    static constexpr double glowEndRadius = 700;

    static constexpr int padding = 40;
    static constexpr int spacing = 20;
    static constexpr double logoSize = 30;
    static constexpr QColor logoColor{255, 255, 255};
    static constexpr PimoPose pose = PimoPose::zabawa;
    static constexpr double mascotHeight = 210;
    static QFont titleFont() { return YPBrand::font(40, YPBrand::black); }
    static constexpr QColor titleColor{255, 255, 255};
    static QFont messageFont() { return YPBrand::font(19, YPBrand::semibold); }
    static QColor messageColor() { return ypOpacity(QColor(255, 255, 255), 0.85); }
    static constexpr int messageMaxWidth = 640;
    static constexpr int actionSpacing = 14;
    static constexpr int actionsTop = 8;

    static constexpr GVFilledStyle sport{YPBrand::green, false, false};
    static constexpr GVFilledStyle moreTime{YPBrand::teal, false, false};
    static constexpr GVFilledStyle sos{YPBrand::coral, false, false};
    static constexpr const char* sentSymbol = "checkmark.circle.fill";
    static constexpr QColor sentColor{255, 255, 255};
};

struct Texts {
    const char* bubble;
    const char* title;
};
constexpr Texts limitReached{"Na dziś koniec ekranu. Czas na ruch!",
    "Limit dzienny wykorzystany. Nowy limit od północy."};
constexpr Texts locked{"Teraz przerwa od ekranu. Co robimy?", "Komputer jest teraz zablokowany."};

constexpr const char* message = "Jeśli potrzebujesz więcej czasu, poproś rodzica. Gdy w tym czasie robisz coś bez "
                                 "ekranu, możesz to zapisać.";

} // namespace

MacPauseShieldOverlayView::MacPauseShieldOverlayView(MacAppStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("pauseShield"));
    // paintEvent fills every pixel with the gradients, so Qt need not clear the widget before
    // painting it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Style::padding, Style::padding, Style::padding, Style::padding);
    layout->setSpacing(Style::spacing);
    // This stretch and the one added last split the spare height equally, keeping the whole column
    // centred vertically.
    layout->addStretch(1);

    layout->addWidget(new YPLogo(Style::logoSize, Style::logoColor), 0, Qt::AlignHCenter);
    // Starts with the locked texts; the follow call at the end of the constructor switches them if
    // the daily limit is already reached.
    m_mascot = new PimoView(Style::pose, Style::mascotHeight, QString::fromUtf8(locked.bubble));
    m_mascot->setObjectName(QStringLiteral("shieldMascot"));
    layout->addWidget(m_mascot, 0, Qt::AlignHCenter);
    m_title = new MacText(QString::fromUtf8(locked.title), Style::titleFont(), Style::titleColor, Qt::AlignHCenter);
    m_title->setObjectName(QStringLiteral("shieldTitle"));
    layout->addWidget(m_title);
    auto* text = new MacText(QString::fromUtf8(message), Style::messageFont(), Style::messageColor(),
        Qt::AlignHCenter);
    text->setObjectName(QStringLiteral("shieldMessage"));
    text->setMaximumWidth(Style::messageMaxWidth);
    QSizePolicy textPolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    textPolicy.setHeightForWidth(true);
    text->setSizePolicy(textPolicy);
    // At most 640 points wide, centred: the text takes the room first, what
    // is left goes to both sides alike.
    auto* textRow = new QHBoxLayout;
    textRow->setSpacing(0);
    // Example: in a row 1000 points wide, the Expanding text takes its 640-point maximum and the
    // two Minimum spacers get 180 points each.
    textRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    textRow->addWidget(text);
    textRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    layout->addLayout(textRow);

    m_actions = new QHBoxLayout;
    m_actions->setContentsMargins(0, Style::actionsTop, 0, 0);
    m_actions->setSpacing(Style::actionSpacing);
    m_sport = new GVFilledButton(QStringLiteral("Zapisz 30 min sportu"), Style::sport);
    m_sport->setObjectName(QStringLiteral("shieldSportButton"));
    m_moreTime = new GVFilledButton(QStringLiteral("Poproś rodzica o więcej czasu"), Style::moreTime);
    m_moreTime->setObjectName(QStringLiteral("shieldMoreTimeButton"));
    // Created without a title; follow sets it from sosButtonTitle before the constructor returns.
    m_sos = new GVFilledButton(QString(), Style::sos);
    m_sos->setObjectName(QStringLiteral("shieldSOSButton"));
    // The stretches on both sides centre the buttons, and a pill placed between the SOS button and
    // the right stretch stays centred with them.
    m_actions->addStretch(1);
    m_actions->addWidget(m_sport, 0, Qt::AlignVCenter);
    m_actions->addWidget(m_moreTime, 0, Qt::AlignVCenter);
    m_actions->addWidget(m_sos, 0, Qt::AlignVCenter);
    m_actions->addStretch(1);
    layout->addLayout(m_actions);
    layout->addStretch(1);

    // Each press starts its own task and returns at once; the store reports
    // the outcome through its fields.
    connect(m_sport, &GVFilledButton::clicked, this, [this] { StoreActions::logOfflineMinutes(m_store, "sport"); });
    connect(m_moreTime, &GVFilledButton::clicked, this, [this] { StoreActions::requestMoreTime(m_store); });
    connect(m_sos, &GVFilledButton::clicked, this, [this] { StoreActions::sendSOS(m_store); });

    // Every store change reruns follow, and the direct call below gives the same state before the
    // first change arrives.
    connect(&m_store, &MacAppStore::changed, this, &MacPauseShieldOverlayView::follow);
    follow();
}

void MacPauseShieldOverlayView::follow()
{
    // When screenLimitReached is true the daily-limit texts are used; in every other case the
    // locked texts are shown.
    const Texts& texts = m_store.screenLimitReached() ? limitReached : locked;
    m_mascot->setBubble(QString::fromUtf8(texts.bubble));
    m_title->setText(QString::fromUtf8(texts.title));

    // The sport button stays disabled while any mission cooldown remains, that is, for any value
    // above zero.
    m_sport->setActionEnabled(m_store.missionCooldownRemaining() <= 0);
    m_sos->setText(QString::fromStdString(StoreActions::sosButtonTitle(m_store)));
    // Disabled while the store reports a send in progress; once sosSent is true the button is
    // hidden and the pill takes its place.
    m_sos->setActionEnabled(!m_store.sosSending());
    showSOSPill(m_store.sosSent());
}

void MacPauseShieldOverlayView::showSOSPill(bool shown)
{
    // The pill shows the same title as the button, so a new title from the store is carried over
    // by rebuilding the pill.
    const QString title = QString::fromStdString(StoreActions::sosButtonTitle(m_store));
    if (!shown) {
        if (m_sosPill) {
            // It is taken out of the layout first so the row closes the gap at once, while the
            // event loop frees the widget itself later.
            m_actions->removeWidget(m_sosPill);
            m_sosPill->deleteLater();
            m_sosPill = nullptr;
        }
        m_sos->show();
        return;
    }
    m_sos->hide();
    // When the pill already shows the current title, nothing is rebuilt, so repeated changed
    // signals do not recreate it.
    if (m_sosPill && m_sosPill->text() == title)
        return;
    if (m_sosPill) {
        m_actions->removeWidget(m_sosPill);
        m_sosPill->deleteLater();
    }
    m_sosPill = new YPStatusPill(QString::fromLatin1(Style::sentSymbol), title, Style::sentColor);
    m_sosPill->setObjectName(QStringLiteral("shieldSOSPill"));
    // Inserted right after the hidden SOS button, so it takes that button's place between the two
    // stretches.
    m_actions->insertWidget(m_actions->indexOf(m_sos) + 1, m_sosPill, 0, Qt::AlignVCenter);
}

void MacPauseShieldOverlayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF area = rect();
    QLinearGradient depth(area.topLeft(), area.bottomLeft());
    depth.setColorAt(0, Style::topColor);
    depth.setColorAt(1, Style::bottomColor);
    painter.fillRect(area, depth);
    const QPointF top(area.center().x(), area.top());
    // Focused on the midpoint of the top edge: colour 0 lies on the 10-point focal circle and
    // colour 1 on the 700-point outer circle. Painted over the linear fill, it lets the navy show
    // through where the glow fades.
    QRadialGradient glow(top, Style::glowEndRadius, top, Style::glowStartRadius);
    glow.setColorAt(0, ypOpacity(Style::glowColor, Style::glowOpacity));
    glow.setColorAt(1, ypOpacity(Style::glowColor, 0));
    painter.fillRect(area, glow);
}

} // namespace gorvan
