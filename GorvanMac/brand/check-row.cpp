/*
 * Draws one checklist row: a round tinted badge, a title and detail placed by YPRowLine, and an
 * optional action button set into the line's trailing slot, all over a card face painted by a
 * YPFaceLayer beneath the widget. setState keeps the old state in m_previous and springs m_change
 * from 0 to 1. paintEvent and badgeTint read that value to cross-fade tint and mark. When the
 * spring settles, the previous state catches up with the current one. The spinner stands in for
 * the mark while waiting, and it keeps running through any fade into or out of waiting.
 */
#include "brand/check-row.h"

#include <QPainter>

#include "brand/activity-indicator.h"
#include "brand/brand.h"
#include "brand/face-layer.h"
#include "brand/filled-button.h"
#include "brand/motion.h"
#include "brand/painting.h"
#include "brand/row-line.h"
#include "brand/symbols.h"
#include "brand/theme.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr double badgeSide = 40;
    static constexpr double tintOpacity = 0.14;
    static constexpr double markSize = 16;
    static constexpr int markWeight = YPBrand::heavy;
    static QFont titleFont() { return YPBrand::font(17, YPBrand::heavy); }
    static constexpr QColor titleColor = YPBrand::ink;
    static QFont detailFont() { return YPBrand::font(14, YPBrand::semibold); }
    static constexpr QColor detailColor = YPBrand::slate;
    static constexpr QColor actionColor = YPBrand::teal;
    static YPShadow shadow() { return {ypOpacity(YPBrand::navy, 0.07), 10, 0, 4}; }
    static YPCardFace face() { return {.radius = 20, .surface = Qt::white, .shadow = shadow()}; }

    // Gives the badge colour for each state; the return after the switch covers a value outside
    // the three enumerators.
    static QColor tint(YPCheckState state)
    {
        switch (state) {
        case YPCheckState::done: return GVTheme::green;
        case YPCheckState::waiting: return YPBrand::darkTeal;
        case YPCheckState::problem: return GVTheme::amber;
        }
        return YPBrand::darkTeal;
    }
    // Waiting has no symbol; the null mark makes paintMark draw the spinner instead.
    static const char* mark(YPCheckState state)
    {
        return state == YPCheckState::done ? "checkmark" : state == YPCheckState::problem ? "exclamationmark" : nullptr;
    }
};

} // namespace

YPCheckRow::YPCheckRow(QString title, QString detail, YPCheckState state, std::optional<QString> actionTitle,
    std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_detail(std::move(detail))
    , m_state(state)
    , m_previous(state)
    , m_action(std::move(action))
    , m_change(new YPAnimatedValue(this, 1, [this] { update(); }))
    , m_spinner(new YPActivityIndicator(this))
{
    // The layout places the row itself; its face and shadow are painted
    // under it.
    new YPFaceLayer(this, Style::shadow().margins(),
        [](QPainter& painter, const QRectF& row) { ypPaintCardFace(painter, row, Style::face()); });
    // Both a title and a callback are needed; with either missing, m_button stays null and line()
    // reserves no trailing slot.
    if (actionTitle && m_action) {
        m_button = new GVFilledButton(*actionTitle, GVFilledStyle{Style::actionColor, false, true}, this);
        m_button->setObjectName(QStringLiteral("ypCheckRowAction"));
        connect(m_button, &GVFilledButton::clicked, this, [this] { m_action(); });
    }
    m_spinner->setRunning(state == YPCheckState::waiting);
    // Once the spring settles the fade is over: previous catches up with state, and the spinner
    // keeps running only if the row is now waiting.
    connect(m_change, &YPAnimatedValue::settled, this, [this] {
        m_previous = m_state;
        m_spinner->setRunning(m_state == YPCheckState::waiting);
    });
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height depends on how the title and detail wrap, so the layout has to ask heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_title + QStringLiteral(", ") + m_detail);
}

void YPCheckRow::setState(YPCheckState state)
{
    if (state == m_state)
        return;
    m_previous = m_state;
    m_state = state;
    // The spinner must run while either side of the fade is waiting; going from waiting to done
    // keeps it turning as it fades out.
    m_spinner->setRunning(m_previous == YPCheckState::waiting || m_state == YPCheckState::waiting);
    // Restarting at 0 shows the previous state in full, then the brand spring carries it to the
    // new one.
    m_change->setValue(0);
    m_change->animateTo(1, YPBrand::spring);
}

QColor YPCheckRow::badgeTint() const
{
    // The clamp keeps the mix between the two tints whatever value the animation reports; at 0.5
    // from done to problem it is half green, half amber.
    return ypMix(Style::tint(m_previous), Style::tint(m_state), std::clamp(m_change->value(), 0.0, 1.0));
}

bool YPCheckRow::showsActivity() const
{
    return m_spinner->isRunning();
}

YPRowLine YPCheckRow::line() const
{
    return {.badgeSide = Style::badgeSide,
        .title = m_title,
        .titleFont = Style::titleFont(),
        .detail = m_detail,
        .detailFont = Style::detailFont(),
        .trailing = m_button ? std::optional<QSizeF>(m_button->sizeHint()) : std::nullopt};
}

// All geometry comes from the width alone, so sizing, resizing and painting agree on where things
// go.
YPCheckRow::Geometry YPCheckRow::layoutFor(double width) const
{
    const YPRowLine line = this->line();
    Geometry g;
    g.height = line.height(width);
    g.row = QRectF(0, 0, width, g.height);
    g.line = line.place(g.row);
    return g;
}

QSize YPCheckRow::sizeHint() const
{
    const int width = 480;
    return QSize(width, heightForWidth(width));
}

QSize YPCheckRow::minimumSizeHint() const
{
    const int width = line().minimumWidth();
    return QSize(width, heightForWidth(width));
}

int YPCheckRow::heightForWidth(int width) const
{
    return static_cast<int>(layoutFor(width).height);
}

void YPCheckRow::resizeEvent(QResizeEvent*)
{
    // The button is a real child widget, so it is moved into the trailing slot here rather than
    // painted.
    if (m_button)
        m_button->setGeometry(layoutFor(width()).line.trailing.toAlignedRect());
}

void YPCheckRow::paintMark(QPainter& painter, YPCheckState state, const QRectF& badge, double opacity)
{
    if (opacity <= 0)
        return;
    painter.save();
    // The fade is multiplied into the painter's opacity, so it combines with any opacity already
    // set.
    painter.setOpacity(painter.opacity() * opacity);
    if (const char* mark = Style::mark(state))
        ypPaintSymbol(painter, QString::fromLatin1(mark), badge.center(), Style::markSize, Style::markWeight,
            Style::tint(state));
    else
        m_spinner->paint(painter, badge.center(), YPActivityIndicator::standardColor);
    painter.restore();
}

void YPCheckRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Geometry g = layoutFor(width());

    QPainterPath badge;
    badge.addEllipse(g.line.badge);
    painter.fillPath(badge, ypOpacity(badgeTint(), Style::tintOpacity));
    const double change = std::clamp(m_change->value(), 0.0, 1.0);
    // Mid-change both marks are drawn: at change 0.3 the old mark shows at 0.7 and the new one at
    // 0.3.
    if (m_previous != m_state)
        paintMark(painter, m_previous, g.line.badge, 1 - change);
    paintMark(painter, m_state, g.line.badge, m_previous != m_state ? change : 1);

    ypDrawText(painter, g.line.title, m_title, Style::titleFont(), Style::titleColor, Qt::AlignLeft | Qt::AlignTop);
    ypDrawText(painter, g.line.detail, m_detail, Style::detailFont(), Style::detailColor, Qt::AlignLeft | Qt::AlignTop);
}

} // namespace gorvan
