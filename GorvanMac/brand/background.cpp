/*
 * Paints the page background in one pass: a cream fill, then two radial gradients over the whole
 * widget. Each gradient fades a brand colour from its set opacity to fully transparent, one from
 * the top centre and one from the bottom-left corner.
 */
#include "brand/background.h"

#include <QPainter>
#include <QRadialGradient>

#include "brand/brand.h"
#include "brand/painting.h"

namespace gorvan {

namespace {

struct Style {
    struct Glow {
        QColor color;
        double opacity;
        double startRadius;
        double endRadius;
    };
    // Colour, peak opacity, and the radii in pixels where the fade starts and ends.
    static constexpr Glow top{YPBrand::teal, 0.18, 10, 560};
    static constexpr Glow bottom{YPBrand::amber, 0.14, 10, 520};
};

void paintGlow(QPainter& painter, const QRectF& rect, QPointF center, const Style::Glow& glow)
{
    // The focal circle takes stop 0 and the outer circle stop 1: full opacity within 10 pixels of
    // the centre, fading to transparent by endRadius.
    QRadialGradient gradient(center, glow.endRadius, center, glow.startRadius);
    gradient.setColorAt(0, ypOpacity(glow.color, glow.opacity));
    gradient.setColorAt(1, ypOpacity(glow.color, 0));
    painter.fillRect(rect, gradient);
}

} // namespace

YPBackground::YPBackground(QWidget* parent)
    : QWidget(parent)
{
    // The cream fill covers every pixel, so Qt need not clear the widget before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void YPBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF area = rect();
    painter.fillRect(area, YPBrand::cream);
    paintGlow(painter, area, QPointF(area.center().x(), area.top()), Style::top);
    paintGlow(painter, area, area.bottomLeft(), Style::bottom);
}

} // namespace gorvan
