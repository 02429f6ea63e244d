/*
 * Paints a rounded surface either itself or, when the look has a visible shadow, through a face
 * layer made in the constructor. paintFace does the painting in both cases; paintEvent skips it
 * when a layer exists so the face is not drawn twice.
 */
#include "screens/rounded-surface.h"

#include <QLayout>
#include <QPainter>

#include "brand/face-layer.h"

namespace gorvan {

MacRoundedSurface::MacRoundedSurface(Look look, QLayout* layout, QMargins padding, QWidget* parent)
    : QWidget(parent)
    , m_look(std::move(look))
{
    layout->setContentsMargins(padding);
    setLayout(layout);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A fully transparent shadow colour counts as no shadow, and the surface then paints itself.
    if (m_look.shadow.color.alpha() > 0)
        m_face = new YPFaceLayer(this, m_look.shadow.margins(),
            [this](QPainter& painter, const QRectF& surface) { paintFace(painter, surface); });
}

QRectF MacRoundedSurface::surfaceRect() const
{
    return QRectF(rect());
}

void MacRoundedSurface::paintFace(QPainter& painter, const QRectF& surface) const
{
    const QPainterPath shape = ypContinuousRoundedRect(surface, m_look.radius);
    ypPaintShadow(painter, shape, QStringLiteral("rr:%1").arg(m_look.radius), m_look.shadow);
    painter.fillPath(shape, m_look.fill);
    if (m_look.border && m_look.borderWidth > 0) {
        // Inside the shape: the stroke's outer edge meets the shape's edge.
        const double inset = m_look.borderWidth / 2;
        QPen pen(*m_look.border, m_look.borderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(
            ypContinuousRoundedRect(surface.adjusted(inset, inset, -inset, -inset), m_look.radius - inset));
    }
}

void MacRoundedSurface::paintEvent(QPaintEvent*)
{
    // A shadowed face is the layer's.
    if (m_face)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFace(painter, surfaceRect());
}

} // namespace gorvan
