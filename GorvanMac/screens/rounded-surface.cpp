#include "screens/rounded-surface.h"

#include <QLayout>
#include <QPainter>

namespace gorvan {

MacRoundedSurface::MacRoundedSurface(Look look, QLayout* layout, QMargins padding, QWidget* parent)
    : QWidget(parent)
    , m_look(std::move(look))
{
    const QMargins room = m_look.shadow.margins();
    layout->setContentsMargins(room + padding);
    setLayout(layout);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QRectF MacRoundedSurface::surfaceRect() const
{
    const QMargins room = m_look.shadow.margins();
    return QRectF(rect()).adjusted(room.left(), room.top(), -room.right(), -room.bottom());
}

void MacRoundedSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = ypContinuousRoundedRect(surfaceRect(), m_look.radius);
    ypPaintShadow(painter, shape, QStringLiteral("rr:%1").arg(m_look.radius), m_look.shadow);
    painter.fillPath(shape, m_look.fill);
    if (m_look.border && m_look.borderWidth > 0) {
        // Inside the shape: the stroke's outer edge meets the shape's edge.
        const double inset = m_look.borderWidth / 2;
        QPen pen(*m_look.border, m_look.borderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ypContinuousRoundedRect(surfaceRect().adjusted(inset, inset, -inset, -inset),
            m_look.radius - inset));
    }
}

} // namespace gorvan
