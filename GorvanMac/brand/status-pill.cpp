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
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

QSize YPStatusPill::sizeHint() const
{
    const QFontMetricsF metrics(Style::font());
    const double symbol = ypSymbolExtent(Style::symbolSize);
    const double width = 2 * Style::paddingX + symbol + Style::spacing + ypTextWidth(m_text, Style::font());
    const double height = 2 * Style::paddingY + std::max(symbol, metrics.height());
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void YPStatusPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillPath(ypCapsule(area), ypOpacity(m_color, Style::fillOpacity));
    const double symbol = ypSymbolExtent(Style::symbolSize);
    const double textWidth = ypTextWidth(m_text, Style::font());
    const double left = area.center().x() - (symbol + Style::spacing + textWidth) / 2;
    ypPaintSymbol(painter, m_icon, QPointF(left + symbol / 2, area.center().y()), Style::symbolSize,
        Style::symbolWeight, m_color);
    ypDrawText(painter, QRectF(left + symbol + Style::spacing, area.top(), textWidth + 1, area.height()), m_text,
        Style::font(), m_color, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace gorvan
