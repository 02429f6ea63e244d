/*
 * Draws a text link as an optional symbol followed by the title, both in the link's colour and
 * centred together in the widget. The size hint and the painting measure with the same font, so
 * they agree. The press style is applied to the painter before anything is drawn, and disabled
 * links draw at half opacity.
 */
#include "brand/link-button.h"

#include <QFontMetricsF>
#include <QPainter>

#include "brand/brand.h"
#include "brand/painting.h"
#include "brand/press-style.h"
#include "brand/symbols.h"

namespace gorvan {

namespace {

// Metrics shared by sizeHint and paintEvent; spacing is the gap between the symbol and the title.
struct Style {
    static constexpr double size = 16;
    static constexpr int weight = YPBrand::heavy;
    static QFont font() { return YPBrand::font(size, weight); }
    static constexpr double spacing = 6;
};

} // namespace

GVLinkButton::GVLinkButton(QString title, std::optional<QString> icon, QColor color, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(std::move(icon))
    , m_color(color)
    , m_press(new YPPressStyle(this))
{
    setObjectName(QStringLiteral("gvLinkButton"));
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only, so clicking a link does not take focus from other widgets.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GVLinkButton::sizeHint() const
{
    const QFontMetricsF metrics(Style::font());
    double width = ypTextWidth(text(), Style::font());
    if (m_icon)
        width += ypSymbolExtent(Style::size) + Style::spacing;
    return QSize(static_cast<int>(std::ceil(width)),
        static_cast<int>(std::ceil(std::max(metrics.height(), ypSymbolExtent(Style::size)))));
}

void GVLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF area = rect();
    m_press->apply(painter, area);
    const double symbol = ypSymbolExtent(Style::size);
    const double textWidth = ypTextWidth(text(), Style::font());
    // Centres the symbol and title as one group: a 60-point title with a 20-point symbol needs 86
    // points, so in a 100-point area it starts at 50 - 43 = 7.
    double x = area.center().x() - (textWidth + (m_icon ? symbol + Style::spacing : 0)) / 2;
    if (m_icon) {
        ypPaintSymbol(painter, *m_icon, QPointF(x + symbol / 2, area.center().y()), Style::size, Style::weight,
            m_color);
        x += symbol + Style::spacing;
    }
    // One spare point of width keeps the word-wrapping draw from breaking the title onto a second
    // line.
    ypDrawText(painter, QRectF(x, area.top(), textWidth + 1, area.height()), text(), Style::font(), m_color,
        Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace gorvan
