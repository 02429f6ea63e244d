#include "brand/card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "brand/brand.h"
#include "brand/painting.h"
#include "brand/theme.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr int padding = 22;
    static constexpr double radius = 22;
    static constexpr QColor surface = GVTheme::card;
    static YPShadow shadow() { return {ypOpacity(YPBrand::navy, 0.08), 16, 0, 8}; }
};

} // namespace

GVCard::GVCard(double spacing, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    const QMargins m = Style::shadow().margins();
    m_layout->setContentsMargins(m.left() + Style::padding, m.top() + Style::padding, m.right() + Style::padding,
        m.bottom() + Style::padding);
    m_layout->setSpacing(static_cast<int>(std::lround(spacing)));
    m_layout->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void GVCard::addWidget(QWidget* widget)
{
    m_layout->addWidget(widget);
}

QRectF GVCard::cardRect() const
{
    const QMargins m = Style::shadow().margins();
    return QRectF(rect()).adjusted(m.left(), m.top(), -m.right(), -m.bottom());
}

void GVCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = ypContinuousRoundedRect(cardRect(), Style::radius);
    ypPaintShadow(painter, shape, QStringLiteral("rr:%1").arg(Style::radius), Style::shadow());
    painter.fillPath(shape, Style::surface);
}

} // namespace gorvan
