/*
 * Measures and paints a capsule that holds a symbol and a wrapping text, both in the pill's
 * colour, over that colour at 13% opacity. textSizeFor is the shared measure: from a pill width it
 * takes away the padding, the symbol's extent and the gap, and lets the text wrap in what is left.
 * heightForWidth and paintEvent both go through it, so the painted text matches the height the
 * layout gave. sizeHint asks for the one-line width, while minimumSizeHint narrows the width but
 * keeps the one-line height.
 */
#include "brand/status-pill.h"

#include <QFontMetricsF>
#include <QPainter>

#include "brand/brand.h"
#include "brand/painting.h"
#include "brand/symbols.h"

namespace gorvan {

namespace {

struct Style {
    static QFont font() { return YPBrand::font(15, YPBrand::heavy); }
    static constexpr double symbolSize = 13;
    static constexpr int symbolWeight = YPBrand::bold;
    static constexpr double spacing = 6;
    static constexpr double paddingX = 12;
    static constexpr double paddingY = 6;
    static constexpr double fillOpacity = 0.13;
};

} // namespace

YPStatusPill::YPStatusPill(QString icon, QString text, QColor color, QWidget* parent)
    : QWidget(parent)
    , m_icon(std::move(icon))
    , m_text(std::move(text))
    , m_color(color)
{
    // Wrapped, it grows past its one-line minimum: layouts give it the
    // height for the width it gets.
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_text);
}

QSizeF YPStatusPill::textSizeFor(double width) const
{
    const double symbol = ypSymbolExtent(Style::symbolSize);
    // At least 1 point of room, so a pill narrower than its padding and symbol still measures. At
    // width 200 the 13-point symbol's extent is 14.95, so the room is 200 - 24 - 14.95 - 6 =
    // 155.05.
    const double room = std::max(1.0, width - 2 * Style::paddingX - symbol - Style::spacing);
    const double textWidth = std::min(room, ypTextWidth(m_text, Style::font()));
    return QSizeF(textWidth, ypTextHeight(m_text, Style::font(), textWidth));
}

QSize YPStatusPill::sizeHint() const
{
    const double symbol = ypSymbolExtent(Style::symbolSize);
    // The full one-line width: both paddings, the symbol, the gap and the unwrapped text.
    const double width = 2 * Style::paddingX + symbol + Style::spacing + ypTextWidth(m_text, Style::font());
    const int w = static_cast<int>(std::ceil(width));
    return QSize(w, heightForWidth(w));
}

QSize YPStatusPill::minimumSizeHint() const
{
    // Room for a short word beside the symbol, one line high: box layouts
    // keep a minimum height wherever the pill goes, also where it gets its
    // full width, so the narrowest wrap's height would leave a blank band.
    const double symbol = ypSymbolExtent(Style::symbolSize);
    // The text's share is capped at 60 points; a shorter text keeps its own width.
    const int w = static_cast<int>(std::ceil(2 * Style::paddingX + symbol + Style::spacing
        + std::min(ypTextWidth(m_text, Style::font()), 60.0)));
    // The height comes from sizeHint, which is one line high.
    return QSize(w, sizeHint().height());
}

int YPStatusPill::heightForWidth(int width) const
{
    const double symbol = ypSymbolExtent(Style::symbolSize);
    const QSizeF text = textSizeFor(width);
    // The taller of the symbol and the text, plus 6 points of padding above and below, so a single
    // line still fits the symbol.
    return static_cast<int>(std::ceil(2 * Style::paddingY + std::max(symbol, text.height())));
}

void YPStatusPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillPath(ypCapsule(area), ypOpacity(m_color, Style::fillOpacity));
    const double symbol = ypSymbolExtent(Style::symbolSize);
    const QSizeF text = textSizeFor(area.width());
    // The symbol, the gap and the text are centred as one group, so spare width splits evenly on
    // both sides.
    const double left = area.center().x() - (symbol + Style::spacing + text.width()) / 2;
    ypPaintSymbol(painter, m_icon, QPointF(left + symbol / 2, area.center().y()), Style::symbolSize,
        Style::symbolWeight, m_color);
    // The rectangle is one point wider than the measured text, so a line measured to fit is not
    // wrapped again when drawn.
    const QRectF textRect(left + symbol + Style::spacing, area.center().y() - text.height() / 2, text.width() + 1,
        text.height());
    ypDrawText(painter, textRect, m_text, Style::font(), m_color, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace gorvan
