/*
 * Paints a badge of a fixed, possibly fractional side. The constructor stores the symbol, its
 * size, weight and colour, the fill, the side and the corner radius. paintEvent hands all of them
 * to ypPaintSymbolBadge over a square of that side at the origin, with antialiasing on.
 */
#include "screens/symbol-badge.h"

#include <cmath>

#include <QPainter>

#include "brand/painting.h"

namespace gorvan {

MacSymbolBadge::MacSymbolBadge(QString symbol, double symbolSize, int symbolWeight, QColor symbolColor, QColor fill,
    double side, double cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_symbolSize(symbolSize)
    , m_symbolWeight(symbolWeight)
    , m_symbolColor(symbolColor)
    , m_fill(fill)
    , m_side(side)
    , m_cornerRadius(cornerRadius)
{
    // Fixed both ways, so a layout never stretches or squeezes the badge away from its side.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Decoration: the row's text says what it is about.
    setAccessibleName(QString());
}

QSize MacSymbolBadge::sizeHint() const
{
    // Rounded up so the painted square always fits: a side of 27.5 asks for 28 by 28.
    const int side = static_cast<int>(std::ceil(m_side));
    return QSize(side, side);
}

void MacSymbolBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ypPaintSymbolBadge(painter, QRectF(0, 0, m_side, m_side), m_symbol, m_symbolSize, m_symbolWeight, m_symbolColor,
        m_fill, m_cornerRadius);
}

} // namespace gorvan
