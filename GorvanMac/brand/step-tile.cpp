/*
 * Paints a numbered step tile in two layers. A YPFaceLayer created in the constructor paints the
 * white rounded face and its shadow under the widget. paintEvent then draws the coloured icon
 * square, the number badge over the icon's top-right corner, and the wrapped title below.
 * heightForWidth stacks padding, icon, gap and the title's wrapped height, and paintEvent places
 * the same pieces from the top, so the two must change together.
 */
#include "brand/step-tile.h"

#include <QPainter>

#include "brand/brand.h"
#include "brand/face-layer.h"
#include "brand/painting.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr double iconSide = 52;
    static constexpr double iconRadius = 16;
    static constexpr double symbolSize = 22;
    static constexpr int symbolWeight = YPBrand::bold;
    static constexpr double badgeSide = 22;
    static constexpr double badgeShift = 8;
    static QFont badgeFont() { return YPBrand::font(12, YPBrand::black); }
    static constexpr QColor badgeText = YPBrand::navy;
    static YPShadow badgeShadow() { return {ypOpacity(YPBrand::navy, 0.15), 3, 0, 1}; }
    static QFont titleFont() { return YPBrand::font(14, YPBrand::heavy); }
    static constexpr QColor titleColor = YPBrand::ink;
    static constexpr double spacing = 8;
    static constexpr double paddingY = 14;
    static constexpr double paddingX = 6;
    static constexpr double tileRadius = 20;
    static YPShadow tileShadow() { return {ypOpacity(YPBrand::navy, 0.07), 10, 0, 4}; }
};

} // namespace

YPStepTile::YPStepTile(int number, QString icon, QString title, QColor color, QWidget* parent)
    : QWidget(parent)
    , m_number(number)
    , m_icon(std::move(icon))
    , m_title(std::move(title))
    , m_color(color)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The accessible name reads the number, a space, then the title, so a reader hears the step's
    // position.
    setAccessibleName(QString::number(m_number) + QLatin1Char(' ') + m_title);
    // The layout places the tile itself; its face and shadow are painted
    // under it.
    new YPFaceLayer(this, Style::tileShadow().margins(), [](QPainter& painter, const QRectF& tile) {
        const QPainterPath shape = ypContinuousRoundedRect(tile, Style::tileRadius);
        ypPaintShadow(painter, shape, QStringLiteral("rr:%1").arg(Style::tileRadius), Style::tileShadow());
        painter.fillPath(shape, Qt::white);
    });
}

QSize YPStepTile::sizeHint() const
{
    const int width = 150;
    return QSize(width, heightForWidth(width));
}

QSize YPStepTile::minimumSizeHint() const
{
    // Room for the 52-point icon, the badge's 8-point overhang on both sides and 6 points of
    // padding on each side: 52 + 16 + 12 = 80 points.
    const int width = static_cast<int>(Style::iconSide + Style::badgeShift * 2 + 2 * Style::paddingX);
    return QSize(width, heightForWidth(width));
}

int YPStepTile::heightForWidth(int width) const
{
    // The title wraps within the tile less 6 points on each side; at 150 wide that is 138 points.
    const double inner = width - 2 * Style::paddingX;
    const double height = 2 * Style::paddingY + Style::iconSide + Style::spacing
        + ypTextHeight(m_title, Style::titleFont(), inner);
    return static_cast<int>(std::ceil(height));
}

void YPStepTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(rect());

    const QRectF icon(tile.center().x() - Style::iconSide / 2, tile.top() + Style::paddingY, Style::iconSide,
        Style::iconSide);
    ypPaintSymbolBadge(painter, icon, m_icon, Style::symbolSize, Style::symbolWeight, Qt::white, m_color,
        Style::iconRadius);

    // The badge's right edge sits 8 points right of the icon's and its top 8 points above it, so
    // the badge straddles the corner; with 14 points of top padding it stays inside the tile.
    const QRectF badge(icon.right() - Style::badgeSide + Style::badgeShift, icon.top() - Style::badgeShift,
        Style::badgeSide, Style::badgeSide);
    QPainterPath badgeShape;
    badgeShape.addEllipse(badge);
    ypPaintShadow(painter, badgeShape, QStringLiteral("circle"), Style::badgeShadow());
    painter.fillPath(badgeShape, Qt::white);
    ypDrawText(painter, badge, QString::number(m_number), Style::badgeFont(), Style::badgeText, Qt::AlignCenter);

    const QRectF title(tile.left() + Style::paddingX, icon.bottom() + Style::spacing,
        tile.width() - 2 * Style::paddingX, tile.bottom() - Style::paddingY - icon.bottom() - Style::spacing);
    ypDrawText(painter, title, m_title, Style::titleFont(), Style::titleColor, Qt::AlignHCenter | Qt::AlignTop);
}

} // namespace gorvan
