#include "brand/press-style.h"

#include <QAbstractButton>
#include <QPainter>

namespace gorvan {

YPPressStyle::YPPressStyle(QAbstractButton* button)
    : QObject(button)
    , m_scale(new YPAnimatedValue(this, 1.0, [button] { button->update(); }))
{
    auto follow = [this, button] { m_scale->animateTo(button->isDown() ? pressedScale : 1.0, spring); };
    connect(button, &QAbstractButton::pressed, this, follow);
    connect(button, &QAbstractButton::released, this, follow);
}

void YPPressStyle::apply(QPainter& painter, const QRectF& rect) const
{
    const double s = scale();
    if (s == 1.0)
        return;
    const QPointF c = rect.center();
    painter.translate(c);
    painter.scale(s, s);
    painter.translate(-c);
}

} // namespace gorvan
