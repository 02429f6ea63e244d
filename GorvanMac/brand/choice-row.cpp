/*
 * Draws a clickable choice row as a button: a coloured symbol square, a title with an optional
 * subtitle and a chevron, all placed by YPRowLine. The rounded face, shadow and hover border are
 * painted on a YPFaceLayer under the widget, while the widget itself paints the content. A hover
 * style and a press style drive both. Each change repaints both widgets, and both paint passes
 * apply the same lift and press transform, so the content and the face move together.
 */
#include "brand/choice-row.h"

#include <QPainter>

#include "brand/brand.h"
#include "brand/face-layer.h"
#include "brand/motion.h"
#include "brand/painting.h"
#include "brand/press-style.h"
#include "brand/row-line.h"
#include "brand/symbols.h"
#include "brand/theme.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr double iconSide = 48;
    static constexpr double iconRadius = 15;
    static constexpr double symbolSize = 20;
    static constexpr int symbolWeight = YPBrand::bold;
    static QFont titleFont() { return YPBrand::font(18, YPBrand::heavy); }
    static constexpr QColor titleColor = YPBrand::ink;
    static QFont subtitleFont() { return YPBrand::font(14, YPBrand::semibold); }
    static constexpr QColor subtitleColor = YPBrand::slate;
    static constexpr const char* chevron = "chevron.right";
    static constexpr double chevronSize = 14;
    static constexpr int chevronWeight = YPBrand::heavy;
    static QColor restChevron() { return ypOpacity(YPBrand::slate, 0.5); }
    static constexpr double radius = 22;
    static YPShadow hoverShadow() { return {ypOpacity(YPBrand::navy, 0.14), 16, 0, 8}; }
    // Under the pointer a border of the row's colour appears.
    static YPCardFace face(const QColor& color)
    {
        return {.radius = radius,
            .surface = GVTheme::card,
            .shadow = YPShadow{ypOpacity(YPBrand::navy, 0.07), 10, 0, 4},
            .hoverShadow = hoverShadow(),
            .hoverBorder = YPStroke{color, 2, 0.6}};
    }
    static constexpr double lift = 1;
    static constexpr YPEase hoverChange{YPEase::Curve::easeOut, 0.15};
};

} // namespace

GVChoiceRow::GVChoiceRow(QString icon, QString title, std::optional<QString> subtitle, QColor color, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(std::move(icon))
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
    , m_color(color)
    , m_hover(new YPHoverStyle(this, Style::hoverChange, [this] { repaintAll(); }))
    , m_press(new YPPressStyle(this, [this] { repaintAll(); }))
    , m_face(new YPFaceLayer(this, shadowMargins(), [this](QPainter& painter, const QRectF& row) { paintFace(painter, row); }))
{
    setObjectName(QStringLiteral("gvChoiceRow"));
    setText(m_title);
    // Screen readers also get the subtitle, joined to the title with a comma when there is one.
    setAccessibleName(m_subtitle ? m_title + QStringLiteral(", ") + *m_subtitle : m_title);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only, so a click leaves focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool GVChoiceRow::isHovered() const
{
    return m_hover->isHovered();
}

double GVChoiceRow::hoverProgress() const
{
    return m_hover->progress();
}

QMargins GVChoiceRow::shadowMargins()
{
    QMargins m = Style::hoverShadow().margins();
    // The layer must also fit the one-point lift above the row. Its top becomes the larger of the
    // shadow's top and the lift, plus the lift, so a top margin of 8 grows to 9.
    m.setTop(std::max(m.top(), static_cast<int>(Style::lift)) + static_cast<int>(Style::lift));
    return m;
}

void GVChoiceRow::repaintAll()
{
    // The face lives in a separate widget, so it needs its own update to follow hover and press.
    update();
    m_face->update();
}

YPRowLine GVChoiceRow::line() const
{
    // The chevron gets a square slot as wide as its symbol extent.
    const double chevron = ypSymbolExtent(Style::chevronSize);
    return {.badgeSide = Style::iconSide,
        .title = m_title,
        .titleFont = Style::titleFont(),
        .detail = m_subtitle,
        .detailFont = Style::subtitleFont(),
        .trailing = QSizeF(chevron, chevron)};
}

QSize GVChoiceRow::sizeHint() const
{
    const int width = 440;
    return QSize(width, heightForWidth(width));
}

QSize GVChoiceRow::minimumSizeHint() const
{
    const int width = line().minimumWidth();
    return QSize(width, heightForWidth(width));
}

int GVChoiceRow::heightForWidth(int width) const
{
    return static_cast<int>(line().height(width));
}

bool GVChoiceRow::hitButton(const QPoint& pos) const
{
    // Only points inside the rounded shape count as clicks, so the corners outside the curve do
    // not.
    return ypContinuousRoundedRect(QRectF(rect()), Style::radius).contains(pos);
}

void GVChoiceRow::paintFace(QPainter& painter, const QRectF& rest)
{
    if (!isEnabled())
        painter.setOpacity(0.5);
    // At full hover the face rises one point; halfway through, it rises half a point.
    const double h = m_hover->amount();
    const QRectF row = rest.translated(0, -Style::lift * h);
    m_press->apply(painter, row);
    // The hover amount is passed on so the face moves between its rest shadow and the hover shadow
    // and border.
    ypPaintCardFace(painter, row, Style::face(m_color), h);
}

void GVChoiceRow::paintEvent(QPaintEvent*)
{
    // The face, its lift and its shadow are the layer's; what stands on the
    // face lifts with it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled rows draw their content at half opacity, matching the face.
    if (!isEnabled())
        painter.setOpacity(0.5);
    const double h = m_hover->amount();
    // This is the same lift and press as in paintFace, so the content stays on the face.
    const QRectF row = QRectF(rect()).translated(0, -Style::lift * h);
    m_press->apply(painter, row);

    const YPRowLine line = this->line();
    const YPRowLine::Geometry g = line.place(row);
    ypPaintSymbolBadge(painter, g.badge, m_icon, Style::symbolSize, Style::symbolWeight, Qt::white, m_color,
        Style::iconRadius);
    ypDrawText(painter, g.title, m_title, Style::titleFont(), Style::titleColor, Qt::AlignLeft | Qt::AlignTop);
    if (m_subtitle)
        ypDrawText(painter, g.detail, *m_subtitle, Style::subtitleFont(), Style::subtitleColor,
            Qt::AlignLeft | Qt::AlignTop);
    // The chevron goes from half-opacity slate at rest to the row's colour as the hover comes in.
    ypPaintSymbol(painter, QString::fromLatin1(Style::chevron), g.trailing.center(), Style::chevronSize,
        Style::chevronWeight, ypMix(Style::restChevron(), m_color, h));
}

} // namespace gorvan
