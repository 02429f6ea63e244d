#include "screens/symbol-label.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "brand/painting.h"
#include "brand/symbols.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr double spacing = 6;
    static constexpr double minimumTextWidth = 40;
};

} // namespace

MacSymbolLabel::MacSymbolLabel(QString symbol, QString text, QFont font, int symbolWeight, QColor color,
    QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_text(std::move(text))
    , m_font(std::move(font))
    , m_symbolWeight(symbolWeight)
    , m_color(color)
{
    setAccessibleName(m_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

double MacSymbolLabel::symbolExtent() const
{
    return ypSymbolExtent(m_font.pixelSize());
}

double MacSymbolLabel::textWidth(int width) const
{
    return std::max(Style::minimumTextWidth, width - symbolExtent() - Style::spacing);
}

QSize MacSymbolLabel::sizeHint() const
{
    const int width = static_cast<int>(std::ceil(symbolExtent() + Style::spacing + ypTextWidth(m_text, m_font)));
    return QSize(width, heightForWidth(width));
}

QSize MacSymbolLabel::minimumSizeHint() const
{
    const int width = static_cast<int>(std::ceil(symbolExtent() + Style::spacing + Style::minimumTextWidth));
    return QSize(width, heightForWidth(width));
}

int MacSymbolLabel::heightForWidth(int width) const
{
    return static_cast<int>(std::ceil(std::max(ypTextHeight(m_text, m_font, textWidth(width)), symbolExtent())));
}

void MacSymbolLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double firstLine = QFontMetricsF(m_font).height();
    ypPaintSymbol(painter, m_symbol, QPointF(symbolExtent() / 2, firstLine / 2), m_font.pixelSize(), m_symbolWeight,
        m_color);
    const double left = symbolExtent() + Style::spacing;
    ypDrawText(painter, QRectF(left, 0, textWidth(width()), height()), m_text, m_font, m_color,
        Qt::AlignLeft | Qt::AlignTop);
}

} // namespace gorvan
